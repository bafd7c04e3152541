/*
 * Turns an enum or bit-flags number into its Python value, the name of a matching option or else
 * an int. Both overloads share one template over their option lists.
 */
#include "python/classes/enum_value.hpp"

#include <variant>

namespace qz::py {

namespace {

template <class Options>
Ref matching_option(const PyDefs& defs, const Options& options, EnumInt value) {
    for (const EnumOption& option : options) {
        // Options whose value holds another alternative of the variant never match.
        const EnumInt* number = std::get_if<EnumInt>(&option.value);
        if (number == nullptr || *number != value) continue;
        // The name belongs to the PyDefs cache, so a new reference is taken for the caller.
        if (PyObject* name = defs.name(option.name)) return Ref::borrow(name);
        if (PyErr_Occurred()) return Ref();
        // An option without a resolvable name is passed over; a later one may have one.
    }
    // Reached when no option matches or none of the matches has a resolvable name.
    return enum_int_object(value);
}

} // namespace

Ref option_value(const PyDefs& defs, const EnumDef& def, EnumInt value) {
    return matching_option(defs, def.options, value);
}

Ref option_value(const PyDefs& defs, const BitFlagsDef& def, EnumInt value) {
    return matching_option(defs, def.options, value);
}

Ref enum_int_object(EnumInt value) {
    return Ref(PyLong_FromLongLong(value.value()));
}

} // namespace qz::py
