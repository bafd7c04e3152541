/*
 * Walks a decoded object tree and fails the fuzz run where the tree breaks a rule of the
 * definition set, or where a decode error is of an unexpected kind. check_decoded handles error
 * results itself and hands a successful result to a fresh TreeCheck. TreeCheck descends from the
 * root object through each field's value or list items, and recurses into nested objects with a
 * depth one greater. The only state shared across the walk is the running count of list items.
 * That count is held against the bit count of the input, so the bound applies to the whole tree
 * rather than to each list.
 */
#include "object_check.hpp"

#include "check.hpp"
#include "core/limits.hpp"
#include "core/utf8.hpp"
#include "objects/field_traits.hpp"

#include <algorithm>
#include <string_view>

namespace qz::fuzz {

namespace {

using V = ValueKind;

class TreeCheck {
  public:
    // bits_ is the input's size in bits, so an input of 3 bytes allows at most 24 list items in
    // the whole tree.
    TreeCheck(const ClassDefs& defs, std::size_t size) : defs_(defs), bits_(size * 8) {}

    // A result that holds neither an unknown class nor an object passes unchecked, and the root
    // object counts as depth 1.
    void result(const ReadResult& result) {
        if (const auto* unknown = std::get_if<UnknownClass>(&result))
            unknown_class(*unknown);
        else if (const auto* object = std::get_if<std::unique_ptr<DynamicObject>>(&result))
            this->object(**object, 1);
    }

  private:
    void unknown_class(const UnknownClass& unknown) {
        // An unknown class id is accepted only when the set truly has no class under that id.
        FUZZ_CHECK(defs_.class_by_id(unknown.class_id) == nullptr,
                   "a defined class decoded as unknown");
    }

    void object(const DynamicObject& object, std::size_t depth) {
        // Depth 1 is the root, so a bound of N allows N levels in all.
        FUZZ_CHECK(depth <= max_object_depth, "objects nested deeper than the bound");
        const ClassDef* def = object.class_def;
        // Pointers are compared, not ids, so the object must point at the set's own record and not
        // at an equal copy of it.
        FUZZ_CHECK(def != nullptr && defs_.class_by_id(def->class_id) == def,
                   "an object of a class that is not the set's");
        FUZZ_CHECK(object.values.size() == def->fields.size(), "not one value per field");
        for (std::size_t i = 0; i < def->fields.size(); ++i) {
            const FieldDef& field = def->fields[i];
            const ObjectValue& value = object.values[i];
            // A static field's value is itself the item, while every other container must hold a
            // list whose items are each checked as values of that field.
            if (field.container == Container::Static) {
                item(field, value, depth);
                continue;
            }
            const auto* list = value.get<V::List>();
            FUZZ_CHECK(list != nullptr, "a list field that holds no list");
            // items_ is never reset between lists. For example, two lists of 10 items each in a
            // 2-byte input add up to 20, which is more than 16, and the check fails.
            items_ += list->size();
            FUZZ_CHECK(items_ <= bits_, "more list items than the data has bits");
            for (const ObjectValue& each : *list)
                item(field, each, depth);
        }
    }

    // One value of a field, as decoded or as it starts out.
    void item(const FieldDef& field, const ObjectValue& value, std::size_t depth) {
        const V kind = value.kind();
        const FieldType& type = field.field_type;
        switch (field_category(type.tag)) {
        case FieldCategory::Integer:
            FUZZ_CHECK(kind == value_kind_of(type.tag), "a value of the wrong kind");
            // Widths of 64 or more are skipped, since shifting a 64-bit value by 64 is undefined.
            // With 5 bits, 31 passes and 32 fails.
            if (type.tag == FieldTag::BitInt && type.bits < 64)
                FUZZ_CHECK(*value.get<V::U64>() >> type.bits == 0,
                           "a bit integer wider than its bits");
            return;
        case FieldCategory::String:
            // Text must be ASCII throughout. Anything else must arrive as bytes holding at least
            // one byte of 0x80 or above, so each value has only one accepted form.
            if (const auto* text = value.get<V::String>()) {
                FUZZ_CHECK(std::all_of(text->begin(), text->end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; }),
                           "a string that is not ASCII");
                return;
            }
            FUZZ_CHECK(kind == V::Bytes, "a string field holds neither text nor bytes");
            FUZZ_CHECK(std::any_of(value.get<V::Bytes>()->begin(), value.get<V::Bytes>()->end(),
                                   [](std::uint8_t b) { return b >= 0x80; }),
                       "ASCII bytes not given as text");
            return;
        case FieldCategory::WString:
            // The check passes only where check_utf8 finds nothing to report on the decoded text.
            FUZZ_CHECK(kind == V::WString && !check_utf8(*value.get<V::WString>()),
                       "a wide string that is not UTF-8 text");
            return;
        case FieldCategory::Option:
            // Enum fields look up their definition by id and bit-flags fields by index into the
            // set's list; either lookup may give null.
            if (type.tag == FieldTag::Enum)
                enumerated<V::Enum>(value, defs_.enum_by_id(type.first));
            else
                enumerated<V::BitFlags>(value, defs_.bit_flags_by_index(type.first));
            return;
        case FieldCategory::Object:
            if (const auto* nested = value.get<V::Object>()) {
                object(**nested, depth + 1);
            } else if (const auto* unknown = value.get<V::UnknownClass>()) {
                unknown_class(*unknown);
            } else {
                // Null stands for an absent object only where the field holds a pointer, or
                // before a static field's record is read.
                FUZZ_CHECK(kind == V::Null && (field.storage != Storage::Plain ||
                                               field.container == Container::Static),
                           "a class field with a value of another kind");
            }
            return;
        case FieldCategory::Unknown:
        case FieldCategory::Skipped:
            // Fields of an unknown or skipped type must still hold Null after decoding.
            FUZZ_CHECK(kind == V::Null, "a skipped field holds a value");
            return;
        case FieldCategory::Float:
        case FieldCategory::Bool:
        case FieldCategory::Struct:
            FUZZ_CHECK(kind == value_kind_of(type.tag), "a value of the wrong kind");
            return;
        }
    }

    // A number with its definition, or, where no definition or option fits, the stored name
    // (as text) or number (as I32).
    template <V K, class Def> void enumerated(const ObjectValue& value, const Def* def) {
        // A decoded number must carry this exact definition, and its inner value must be of the
        // same kind as the definition's inner type.
        if (const auto* number = value.template get<K>()) {
            FUZZ_CHECK(def != nullptr && number->def == def &&
                           number->value.kind() == def->inner_type.kind(),
                       "an enum value of another definition or kind");
            return;
        }
        // A name given as text is accepted whatever the definition, as long as it passes the UTF-8
        // check.
        if (const auto* name = value.get<V::String>()) {
            FUZZ_CHECK(!check_utf8(*name), "an option name that is not UTF-8");
            return;
        }
        // A bare I32 is allowed only where no definition was found.
        FUZZ_CHECK(def == nullptr && value.kind() == V::I32, "an enum field of another kind");
    }

    // Looks up the row for the field tag and returns the value kind that row gives.
    static V value_kind_of(FieldTag tag) {
        return visit_field_tag(tag, [](auto row) { return row.value_kind; });
    }

    const ClassDefs& defs_;
    const std::size_t bits_;
    std::size_t items_ = 0;
};

} // namespace

// A failed decode is accepted only as a short read with the exact fill message, any invalid-data
// error, or an Other error from deflate decompression. In that case the tree is not examined.
void check_decoded(const ClassDefs& defs, const Result<ReadResult>& result, std::size_t size) {
    if (!result) {
        const IoError& error = result.error();
        const ErrorKind kind = error.kind();
        FUZZ_CHECK(
            (kind == ErrorKind::UnexpectedEof && error.text() == "failed to fill whole buffer") ||
                kind == ErrorKind::InvalidData ||
                (kind == ErrorKind::Other &&
                 error.text().starts_with("deflate decompression error")),
            "a decoding error of a wrong kind");
        return;
    }
    // A new TreeCheck for each input starts the item count at zero.
    TreeCheck(defs, size).result(*result);
}

} // namespace qz::fuzz
