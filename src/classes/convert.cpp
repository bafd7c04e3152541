/*
 * Reads the XML class definitions for `mode`, then saves them as a class database; a read error
 * returns before any save.
 */
#include "classes/convert.hpp"

#include "classes/cdb_writer.hpp"
#include "classes/class_defs.hpp"
#include "classes/xml_reader.hpp"

namespace qz {

Status convert_xml_to_cdb(const std::string& path, const std::string& output, Mode mode) {
    auto defs = read_xml_defs(path, mode);
    if (!defs) return std::move(defs).error();
    return save_cdb(**defs, output);
}

} // namespace qz
