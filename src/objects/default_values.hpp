#pragma once

#include "classes/class_defs.hpp"
#include "objects/field_traits.hpp"
#include "objects/object_builder.hpp"

#include <string_view>

namespace qz {

// The value a static field of a decoded object holds before its record is read, made by
// `builder`: the field's own default where it is of the kind that belongs to the field's type,
// else zero or empty; for enum and bit-flags fields the definition's starting value, whatever
// default the field carries, or I32 0 when the set lacks the definition; null for class fields
// and the types that hold no value. A list field starts as an empty list, which is the
// builder's to make.
template <ObjectBuilder B>
typename B::Value starting_value(B& builder, const FieldDef& field, const ClassDefs& defs) {
    return visit_field_tag(field.field_type.tag, [&](auto row) -> typename B::Value {
        using Row = decltype(row);
        if constexpr (Row::category == FieldCategory::Option) {
            const auto* def = Row::find(defs, field.field_type);
            if (def == nullptr) return builder.template number<ValueKind::I32>(0);
            return builder.option_value(def->inner_type, *def);
        } else if constexpr (Row::default_kind.has_value()) {
            constexpr DefaultKind kind = *Row::default_kind;
            const auto* given =
                field.default_value ? field.default_value->template get<kind>() : nullptr;
            if constexpr (Row::category == FieldCategory::String ||
                          Row::category == FieldCategory::WString)
                return builder.text(Row::value_kind, given ? std::string_view(*given) : "");
            else
                return builder.template number<Row::value_kind>(given ? *given
                                                                      : DefaultValue::Type<kind>{});
        } else {
            return builder.null();
        }
    });
}

} // namespace qz
