#include "python/reading/object_read.hpp"

#include "objects/default_values.hpp"
#include "objects/object_reader.hpp"
#include "objects/record_decoder.hpp"
#include "python/binding/collector_pause.hpp"
#include "python/binding/errors.hpp"
#include "python/classes/attribute_plan.hpp"
#include "python/classes/dynamic_class.hpp"
#include "python/classes/enum_value.hpp"
#include "python/classes/unknown_class.hpp"
#include "python/reading/read_convert.hpp"

#include <utility>
#include <vector>

namespace qz::py {

namespace {

using V = ValueKind;

// Builds Python objects straight from the decoder's findings. The values of an object under
// construction wait in a stack of slots, one per field, until the object is finished; then
// the object is made and its attributes are assigned in definition order, as a conversion of
// the whole decoded tree would assign them.
class PythonBuilder {
  public:
    using Value = Ref;

    class Object {
      public:
        Object(PythonBuilder& builder, const ClassDef& class_def)
            : builder_(&builder), class_def_(&class_def), base_(builder.slots_.size()) {
            builder.slots_.resize(base_ + class_def.fields.size(), nullptr);
        }
        Object(Object&& other) noexcept
            : builder_(std::exchange(other.builder_, nullptr)), class_def_(other.class_def_),
              base_(other.base_), unknown_(std::move(other.unknown_)) {}
        Object& operator=(Object&&) = delete;
        // An object dropped unfinished releases what its fields held.
        ~Object() {
            if (builder_ != nullptr) builder_->release_from(base_);
        }

      private:
        friend class PythonBuilder;
        PythonBuilder* builder_;
        const ClassDef* class_def_;
        std::size_t base_;
        Ref unknown_;
    };

    PythonBuilder(const std::shared_ptr<const PyDefs>& defs, CollectorPause& pause)
        : defs_(defs), pause_(pause) {}
    PythonBuilder(const PythonBuilder&) = delete;
    PythonBuilder& operator=(const PythonBuilder&) = delete;
    ~PythonBuilder() { release_from(0); }

    Object begin(const ClassDef& class_def) { return Object(*this, class_def); }

    bool finish(Object&& object, Value& out) {
        const AttributePlan* plan = plans_.plan_of(defs_, *object.class_def_);
        if (plan == nullptr) return false;
        Ref result = create_dynamic_class_object(defs_, object.class_def_);
        if (!result) return false;
        if (plan->keys) {
            Ref dict(PyDict_Copy(plan->keys.get()));
            if (!dict || !fill(object, *plan, [&](PyObject* name, PyObject* value) {
                    return PyDict_SetItem(dict.get(), name, value) == 0;
                }))
                return false;
            replace_instance_dict(result.get(), std::move(dict));
        } else if (!fill(object, *plan, [&](PyObject* name, PyObject* value) {
                       return set_attribute(result.get(), name, value);
                   })) {
            return false;
        }
        out = std::move(result);
        return true;
    }

    bool set(Object& object, std::size_t field, Value&& value) {
        Ref old(std::exchange(slots_[object.base_ + field], value.release()));
        return true;
    }
    bool append(Object& object, std::size_t field, Value&& value) {
        PyObject*& list = slots_[object.base_ + field];
        if (list == nullptr && (list = PyList_New(0)) == nullptr) return false;
        return PyList_Append(list, value.get()) == 0;
    }
    void reserve(Object&, std::size_t, std::size_t) noexcept {}
    bool unknown_field(Object& object, std::uint32_t hash, std::span<const std::uint8_t> data) {
        if (!object.unknown_ && !(object.unknown_ = Ref(PyDict_New()))) return false;
        Ref key(PyLong_FromUnsignedLong(hash));
        Ref value = bytes(data);
        // A hash met again keeps its first place and takes the later data, as a dict does.
        return key && value && PyDict_SetItem(object.unknown_.get(), key.get(), value.get()) == 0;
    }

    template <ValueKind K> Value number(ObjectValue::Type<K> v) { return scalar_object<K>(v); }
    Value text(ValueKind, std::string_view text) {
        // ASCII, text made from UTF-16, or a name checked to be UTF-8.
        return Ref(
            PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
    }
    Value bytes(std::span<const std::uint8_t> data) {
        return Ref(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                             static_cast<Py_ssize_t>(data.size())));
    }
    Value enum_value(EnumInt value, const EnumDef& def) { return option_value(*defs_, def, value); }
    Value bit_flags_value(EnumInt value, const BitFlagsDef& def) {
        return option_value(*defs_, def, value);
    }
    Value unknown_class(std::span<const std::uint8_t> data, std::uint32_t class_id) {
        return create_unknown_class_object(UnknownClass{{data.begin(), data.end()}, class_id});
    }
    Value null() { return Ref::borrow(Py_None); }
    Value default_object(const ClassDef& class_def) {
        Ref out;
        finish(begin(class_def), out);
        return out;
    }
    bool ok(const Value& v) const noexcept { return static_cast<bool>(v); }

    // A log handler is Python code: the collector runs as usual while it does.
    class Resumed {
      public:
        explicit Resumed(CollectorPause& pause) : pause_(pause) { pause_.resume(); }
        Resumed(const Resumed&) = delete;
        Resumed& operator=(const Resumed&) = delete;
        ~Resumed() { pause_.pause_again(); }

      private:
        CollectorPause& pause_;
    };
    Resumed foreign_code() { return Resumed(pause_); }

  private:
    // Hands each attribute of `object` to `assign` in definition order, "__unknownfields__"
    // last.
    template <class Assign> bool fill(Object& object, const AttributePlan& plan, Assign&& assign) {
        const auto& fields = object.class_def_->fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            Ref value(std::exchange(slots_[object.base_ + i], nullptr));
            if (plan.names[i] == nullptr) continue; // a nameless field has no attribute
            if (!value) value = starting(fields[i]);
            if (!value || !assign(plan.names[i], value.get())) return false;
        }
        Ref unknown = object.unknown_ ? std::move(object.unknown_) : Ref(PyDict_New());
        return unknown && assign(plan.trailing, unknown.get());
    }

    // The value of a field whose record the object did not have.
    Ref starting(const FieldDef& field) {
        if (field.container != Container::Static) return Ref(PyList_New(0));
        ObjectValue value = starting_value(field, defs_->defs());
        return convert_value(defs_, value);
    }

    void release_from(std::size_t base) noexcept {
        for (std::size_t i = base; i < slots_.size(); ++i)
            Py_XDECREF(slots_[i]);
        slots_.resize(base);
    }

    const std::shared_ptr<const PyDefs>& defs_;
    CollectorPause& pause_;
    // Owned references, or null for a field without a value yet.
    std::vector<PyObject*> slots_;
    AttributePlans plans_{AttributeNaming::Read};
};

Ref python_value(RecordKind kind, Ref value) {
    return kind == RecordKind::None ? Ref::borrow(Py_None) : std::move(value);
}

} // namespace

Ref read_python_object(const std::shared_ptr<const PyDefs>& defs, const ObjectSource& source) {
    if (!source.has_object()) return Ref::borrow(Py_None);
    const ClassDefs& class_defs = defs->defs();
    std::uint64_t written_warnings = 0;
    {
        // Building a large tree of new objects, the collector would walk it again and again
        // and free nothing; it runs only while a log handler runs.
        CollectorPause pause;
        PythonBuilder builder(defs, pause);
        BitReader reader = source.reader();
        bool length_fixup = false;
        RecordDecoder<PythonBuilder> decoder(builder, class_defs, reader, source.flags(),
                                             length_fixup);
        Ref value;
        RecordKind kind = RecordKind::None;
        if (decoder.root(value, kind)) return python_value(kind, std::move(value));
        if (decoder.error()) return Ref(raise_io(*decoder.error()));
        written_warnings = decoder.warnings();
    }
    // Python refused something. A read of the whole tree first would have met any decoding
    // error further on before that, and its conversion may meet another refusal first: decode
    // again, writing only the warnings not yet written, and convert the whole tree.
    PyErr_Clear();
    BitReader reader = source.reader();
    bool length_fixup = false;
    auto tree = read_object(class_defs, reader, source.flags(), length_fixup, written_warnings);
    if (!tree) return Ref(raise_io(tree.error()));
    return convert_read_result(defs, std::move(tree).value());
}

} // namespace qz::py
