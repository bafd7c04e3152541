/*
 * Writes each warning of the object decoder at warn level to the deserialize target, with one
 * function per message.
 */
#include "objects/decode_log.hpp"

#include "core/log.hpp"
#include "core/text.hpp"

namespace qz::decode_log {

using log::Level;
namespace target = log::target;

void unknown_field_type(const ClassDefs& defs, StringPtr name) {
    QZ_LOG(Level::Warn, target::deserialize,
           str_cat("Found a unknown field type with name: ", debug_name(defs, name)));
}

void unknown_type_items(std::uint64_t items) {
    // Logged once with the item count through the repeated-message macro, rather than once for
    // each item.
    QZ_LOG_REPEATED(Level::Warn, target::deserialize, "Unknown type, skipping", items);
}

void option_not_found() {
    QZ_LOG(Level::Warn, target::deserialize, "Failed to find enum value");
}

void unknown_declared_class() {
    QZ_LOG(Level::Warn, target::deserialize,
           "Found a class field with a unknown class id? I presumed this to be impossible.");
}

} // namespace qz::decode_log
