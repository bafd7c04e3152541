#pragma once

#include "classes/class_defs.hpp"

#include <optional>
#include <string_view>

namespace qz::xml {

// The default a field's Default text gives for the type the field has when the text is read.
// Never fails: a text that does not read as its type gives that type's zero.
std::optional<DefaultValue> parse_default_value(FieldType type, std::string_view text);

// Enum and bit-flags fields store their default as an enum number: integer defaults of the six
// enum kinds become one, anything else is dropped with a warning. Other fields keep theirs.
void convert_flagged_default(FieldDef& field, const ClassDraft& owner, const ClassDefs& defs);

} // namespace qz::xml
