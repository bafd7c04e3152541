#include "classes/xml/option_lists.hpp"

#include "core/decimal.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

#include <optional>

namespace qz::xml {

namespace {

// One option from its start tag's attributes. `number_of` reads a Value text as the list's
// kind of number; a text that is none names another option of the list.
template <class NumberOf>
Result<EnumOption> read_option(const std::vector<Attribute>& attributes, ClassDefs& defs,
                               NumberOf& number_of) {
    EnumOption option;
    for (const Attribute& attribute : attributes) {
        if (attribute.local_name == "Name") {
            option.name = defs.intern(attribute.value);
        } else if (attribute.local_name == "Value") {
            Result<std::optional<EnumInt>> number = number_of(attribute.value);
            if (!number) return std::move(number).error();
            if (*number)
                option.value = **number;
            else
                option.value = defs.intern(attribute.value);
        }
    }
    return option;
}

// Takes events up to the end of the list, appending an option for each Option start tag.
template <class NumberOf>
Result<ListEnd> read_options(PullReader& reader, ClassDefs& defs, std::vector<EnumOption>& options,
                             NumberOf&& number_of) {
    while (true) {
        switch (reader.next()) {
        case Event::StartElement:
            if (reader.local_name() == "Option") {
                auto option = read_option(reader.attributes(), defs, number_of);
                if (!option) return std::move(option).error();
                options.push_back(*option);
            }
            break;
        case Event::EndElement:
            // Depth is not counted: the first Enum end tag closes the list.
            if (reader.local_name() == "Enum") return ListEnd::Closed;
            break;
        case Event::EndDocument:
            return ListEnd::Document;
        case Event::Error:
            QZ_LOG(log::Level::Error, log::target::classes_xml, reader.error().debug());
            return ListEnd::Document;
        }
    }
}

template <class T> std::optional<EnumInt> enum_number(std::string_view text, EnumInt (*make)(T)) {
    if (auto n = parse_decimal<T>(text)) return make(*n);
    return std::nullopt;
}

// A bit-flags option value read as the field's kind; none when the text is no such number.
Result<std::optional<EnumInt>> bitflags_value(FieldTag tag, std::string_view text,
                                              const ClassDraft& owner, const ClassDefs& defs) {
    switch (tag) {
    case FieldTag::U8:
        return enum_number<std::uint8_t>(text, &EnumInt::u8);
    case FieldTag::I8:
        return enum_number<std::int8_t>(text, &EnumInt::i8);
    case FieldTag::U16:
        return enum_number<std::uint16_t>(text, &EnumInt::u16);
    case FieldTag::I16:
        return enum_number<std::int16_t>(text, &EnumInt::i16);
    case FieldTag::I32:
        return enum_number<std::int32_t>(text, &EnumInt::i32);
    case FieldTag::U32:
        if (auto n = enum_number<std::uint32_t>(text, &EnumInt::u32)) return n;
        // The files write the all-bits mask of an unsigned field as the signed minimum.
        if (text == "-2147483648") return std::optional(EnumInt::u32(0xFFFFFFFF));
        return std::optional<EnumInt>{};
    default:
        break;
    }
    const auto class_name = defs.name_of(owner.name);
    return IoError::invalid_data(str_cat("Invalid enum type? on ", text, " on class ",
                                         class_name.value_or("Unknown Class")));
}

} // namespace

ListEnd read_enum_options(PullReader& reader, ClassDefs& defs) {
    EnumDraft def;
    for (const Attribute& attribute : reader.attributes()) {
        if (attribute.local_name != "Name") continue;
        const std::uint32_t id = mode_hash(defs.mode(), attribute.value);
        // The first definition of a name wins.
        if (defs.has_enum(id)) return ListEnd::Closed;
        def.enum_id = id;
        def.name = defs.intern(attribute.value);
    }
    auto ended = read_options(reader, defs, def.options,
                              [](std::string_view text) -> Result<std::optional<EnumInt>> {
                                  return enum_number<std::int32_t>(text, &EnumInt::i32);
                              });
    defs.insert_enum(std::move(def));
    // Enum option values never fail: a text that is no number is a reference.
    return ended.ok() ? *ended : ListEnd::Document;
}

Result<ListEnd> read_bitflags_options(PullReader& reader, FieldDef& field, const ClassDraft& owner,
                                      ClassDefs& defs) {
    BitFlagsDraft def;
    auto ended = read_options(reader, defs, def.options, [&](std::string_view text) {
        return bitflags_value(field.field_type.tag, text, owner, defs);
    });
    if (!ended) return std::move(ended).error();
    field.field_type = FieldType::bit_flags(defs.add_bit_flags(std::move(def)));
    return *ended;
}

} // namespace qz::xml
