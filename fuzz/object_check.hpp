#pragma once

#include "classes/class_defs.hpp"
#include "core/result.hpp"
#include "objects/object_value.hpp"

#include <cstddef>

namespace qz::fuzz {

// What a decoding of `size` bytes must give: an error of one of the decoder's kinds, or a
// tree whose every value is of a kind its field's type allows, whose every class and enum is
// a record of `defs`, that nests no deeper than the bound, and whose lists hold no more items
// than the data has bits.
void check_decoded(const ClassDefs& defs, const Result<ReadResult>& result, std::size_t size);

} // namespace qz::fuzz
