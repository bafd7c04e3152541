#pragma once

#include "classes/class_defs.hpp"
#include "core/result.hpp"

#include <memory>
#include <string>

namespace qz {

// One set from a client and a server set of the same mode. The client wins: the server adds
// only the classes, fields, enums and bit-flags definitions the client lacks, and the classes
// and fields it adds are marked server-only. The client's string table takes in the names of
// the server fields its classes gain; the server set is left as it is.
Result<std::shared_ptr<ClassDefs>> merge_defs(ClassDefs& client, const ClassDefs& server);

// Reads the two class databases, merges them and writes the result as a new database at
// `output_path`; on any error no file is written.
Status merge_cdb_defs(const std::string& client_defs_path, const std::string& server_defs_path,
                      const std::string& output_path);

} // namespace qz
