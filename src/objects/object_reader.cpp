/*
 * Builds a tree of ObjectValue from an object record. TreeBuilder meets the ObjectBuilder concept,
 * and read_object runs a RecordDecoder with it over the reader. The decoder drives begin, set,
 * append and finish while TreeBuilder stores the values. read_object then unwraps the root value,
 * chosen by its RecordKind, into a ReadResult.
 */
#include "objects/object_reader.hpp"

#include "objects/default_values.hpp"
#include "objects/record_decoder.hpp"

#include <algorithm>

namespace qz {

namespace {

using V = ValueKind;

// Builds the decoded tree of ObjectValues.
class TreeBuilder {
  public:
    using Value = ObjectValue;
    using Object = std::unique_ptr<DynamicObject>;

    explicit TreeBuilder(const ClassDefs& defs) : defs_(defs) {}

    // Each field gets its slot in definition order: a static field gets its starting value and a
    // list field an empty List. This is why set and append can index values by field position, and
    // why append may assume a list.
    Object begin(const ClassDef& class_def) {
        auto object = std::make_unique<DynamicObject>();
        object->class_def = &class_def;
        object->values.reserve(class_def.fields.size());
        for (const FieldDef& field : class_def.fields)
            object->values.push_back(field.container == Container::Static
                                         ? starting_value(*this, field, defs_)
                                         : Value::make<V::List>());
        return object;
    }
    Value finish(Object&& object) { return Value::make<V::Object>(std::move(object)); }
    void set(Object& object, std::size_t field, Value&& value) {
        object->values[field] = std::move(value);
    }
    void append(Object& object, std::size_t field, Value&& value) {
        object->values[field].get<V::List>()->push_back(std::move(value));
    }
    // Worked case: size 10, capacity 12 and 5 more items leaves 2 free, which is less than 5, so
    // it reserves max(15, 24) = 24.
    void reserve(Object& object, std::size_t field, std::size_t items) {
        auto& list = *object->values[field].get<V::List>();
        // Records that add to a list one after another still make it grow geometrically.
        if (list.capacity() - list.size() < items)
            list.reserve(std::max(list.size() + items, list.capacity() * 2));
    }
    void unknown_field(Object& object, std::uint32_t hash, std::span<const std::uint8_t> data) {
        // A run of records of one hash (the zero tail of a short stream is such a run) keeps
        // one entry with the last data: the place of the first and the data of the last are
        // all that the unknown fields of an object ever show.
        auto& fields = object->unknown_fields;
        if (!fields.empty() && fields.back().hash == hash)
            fields.back().data.assign(data.begin(), data.end());
        else
            fields.push_back({hash, {data.begin(), data.end()}});
    }

    template <ValueKind K> Value number(const ObjectValue::Type<K>& v) { return Value::make<K>(v); }
    // The decoder passes WString for UTF-8 text converted from UTF-16 and String for ASCII, so
    // kind picks the alternative of the same std::string type.
    Value text(ValueKind kind, std::string_view text) {
        return kind == V::WString ? Value::make<V::WString>(text) : Value::make<V::String>(text);
    }
    Value bytes(std::span<const std::uint8_t> data) {
        return Value::make<V::Bytes>(data.begin(), data.end());
    }
    Value option_value(EnumInt value, const EnumDef& def) {
        return Value::make<V::Enum>(EnumValue{value, &def});
    }
    Value option_value(EnumInt value, const BitFlagsDef& def) {
        return Value::make<V::BitFlags>(BitFlagsValue{value, &def});
    }
    Value unknown_class(std::span<const std::uint8_t> data, std::uint32_t class_id) {
        return Value::make<V::UnknownClass>(UnknownClass{{data.begin(), data.end()}, class_id});
    }
    // A default ObjectValue holds monostate, which is the Null kind.
    Value null() { return {}; }
    // Same as a stored object with no records: every field keeps its starting value.
    Value default_object(const ClassDef& class_def) { return finish(begin(class_def)); }
    struct NoScope {};
    // The tree runs no embedding code, so there is nothing to hold while a log record is written.
    NoScope foreign_code() const noexcept { return {}; }

  private:
    const ClassDefs& defs_;
};

} // namespace

Result<ReadResult> read_object(const ClassDefs& defs, BitReader& reader, std::uint32_t flags,
                               bool& length_fixup) {
    TreeBuilder builder(defs);
    StopPoll poll;
    RecordDecoder<TreeBuilder> decoder(builder, defs, reader, flags, length_fixup, poll);
    ObjectValue root;
    RecordKind kind = RecordKind::None;
    // On failure the partly built objects are destroyed together with the decoder's values, and
    // only the error is returned.
    if (!decoder.root(root, kind)) return std::move(decoder.error());
    switch (kind) {
    case RecordKind::Object:
        // An Object kind means the root holds the Object alternative; its unique_ptr is moved out
        // into the result.
        return ReadResult(std::move(*root.get<V::Object>()));
    case RecordKind::UnknownClass:
        return ReadResult(std::move(*root.get<V::UnknownClass>()));
    // A class hash of 0 holds no object and yields an empty ReadResult.
    case RecordKind::None:
        break;
    }
    return ReadResult();
}

} // namespace qz
