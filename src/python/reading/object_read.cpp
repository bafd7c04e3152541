#include "python/reading/object_read.hpp"

#include "objects/default_values.hpp"
#include "objects/record_decoder.hpp"
#include "python/binding/collector_pause.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/stop.hpp"
#include "python/classes/attribute_plan.hpp"
#include "python/classes/dynamic_class.hpp"
#include "python/classes/enum_value.hpp"
#include "python/classes/unknown_class.hpp"
#include "python/reading/read_convert.hpp"

#include <utility>
#include <vector>

#if defined(__GNUC__)
#define QZ_MADE_INLINE [[gnu::always_inline]] inline
#else
#define QZ_MADE_INLINE inline
#endif

namespace qz::py {

namespace {

// A Python value the builder made, or the Python exception that making it raised. A failure is
// not raised at once: a decoding error anywhere further on in the file wins over it, and a later
// record of the same field may replace the value before anything needs it. It is raised only
// when the object holding it is finished, in the order in which a conversion of the whole
// decoded tree would meet it: an object fails at its first field (in definition order) whose
// value failed or whose assignment Python refused, a list at its first item that failed.
// One is made for every value of a file, so its moves are kept to a few inlined instructions.
class Made {
  public:
    QZ_MADE_INLINE Made() noexcept = default;
    QZ_MADE_INLINE Made(Made&& other) noexcept
        : p_(std::exchange(other.p_, nullptr)), failed_(other.failed_) {}
    QZ_MADE_INLINE Made& operator=(Made&& other) noexcept {
        PyObject* old = std::exchange(p_, std::exchange(other.p_, nullptr));
        failed_ = other.failed_;
        Py_XDECREF(old);
        return *this;
    }
    QZ_MADE_INLINE ~Made() { Py_XDECREF(p_); }

    // A new object, or the failure to make it: the pending exception.
    QZ_MADE_INLINE static Made of(Ref object) {
        return object ? Made(object.release(), false) : failure();
    }
    // Takes the pending exception. One that must end the call is kept for the call's boundary,
    // and the decoder stops at its next question.
    static Made failure() {
        if (pending_stops_call() && keep_stop()) return Made(Ref::borrow(Py_None).release(), true);
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        if (value == nullptr) {
            PyErr_SetString(PyExc_SystemError, "a value of the object read could not be made");
            return failure();
        }
        if (traceback != nullptr) PyException_SetTraceback(value, traceback);
        Py_XDECREF(type);
        Py_XDECREF(traceback);
        return Made(value, true);
    }

    // A field that has no value yet.
    bool empty() const noexcept { return p_ == nullptr; }
    bool failed() const noexcept { return failed_; }
    PyObject* object() const noexcept { return p_; }
    Ref take() noexcept { return Ref(std::exchange(p_, nullptr)); }
    // Sets the exception again.
    void raise() const {
        Py_INCREF(p_);
        PyErr_Restore(PyObject_Type(p_), p_, PyException_GetTraceback(p_));
    }

  private:
    Made(PyObject* owned, bool failed) noexcept : p_(owned), failed_(failed) {}

    // The value, or for a failure the exception, normalised, with its traceback on it: all
    // that raising it again needs.
    PyObject* p_ = nullptr;
    bool failed_ = false;
};

// Builds Python objects straight from the decoder's findings. The values of an object under
// construction wait in a stack of slots, one per field, until the object is finished; then
// the object is made and its attributes are assigned in definition order.
class PythonBuilder {
  public:
    using Value = Made;

    class Object {
      public:
        Object(PythonBuilder& builder, const ClassDef& class_def)
            : builder_(&builder), class_def_(&class_def), base_(builder.slots_.size()) {
            builder.slots_.resize(base_ + class_def.fields.size());
        }
        Object(Object&& other) noexcept
            : builder_(std::exchange(other.builder_, nullptr)), class_def_(other.class_def_),
              base_(other.base_), unknown_(std::move(other.unknown_)) {}
        Object& operator=(Object&&) = delete;
        // An object, finished or not, releases what its fields still hold.
        ~Object() {
            if (builder_ != nullptr) builder_->release_from(base_);
        }

      private:
        friend class PythonBuilder;
        PythonBuilder* builder_;
        const ClassDef* class_def_;
        std::size_t base_;
        Made unknown_; // the dict of unknown fields, made at the first one
    };

    PythonBuilder(const std::shared_ptr<const PyDefs>& defs, CollectorPause& pause)
        : defs_(defs), pause_(pause) {}
    PythonBuilder(const PythonBuilder&) = delete;
    PythonBuilder& operator=(const PythonBuilder&) = delete;

    Object begin(const ClassDef& class_def) { return Object(*this, class_def); }

    Made finish(Object&& object) {
        const ClassDef& class_def = *object.class_def_;
        Made result = Made::of(create_dynamic_class_object(defs_, &class_def));
        if (result.failed()) return result;
        // Without a plan (a name that cannot be made), each name is made as it is needed.
        const AttributePlan* plan = plans_.plan_of(defs_, class_def);
        if (plan == nullptr && !drop_ordinary_error()) return Made::failure();
        if (plan != nullptr && plan->keys) {
            Ref dict(PyDict_Copy(plan->keys.get()));
            if (!dict) return Made::failure();
            Made failed = fill(object, plan, [&](PyObject* name, PyObject* value) {
                return PyDict_SetItem(dict.get(), name, value) == 0;
            });
            if (failed.failed()) return failed;
            replace_instance_dict(result.object(), std::move(dict));
            return result;
        }
        Made failed = fill(object, plan, [&](PyObject* name, PyObject* value) {
            return set_attribute(result.object(), name, value);
        });
        return failed.failed() ? std::move(failed) : std::move(result);
    }

    QZ_MADE_INLINE void set(Object& object, std::size_t field, Made&& value) {
        slots_[object.base_ + field] = std::move(value);
    }
    void append(Object& object, std::size_t field, Made&& value) {
        Made& list = slots_[object.base_ + field];
        if (list.failed()) return; // an earlier item failed: the list fails there
        if (value.failed()) {
            list = std::move(value);
            return;
        }
        if (list.empty() && (list = Made::of(Ref(PyList_New(0)))).failed()) return;
        if (PyList_Append(list.object(), value.object()) != 0) list = Made::failure();
    }
    void reserve(Object&, std::size_t, std::size_t) noexcept {}
    void unknown_field(Object& object, std::uint32_t hash, std::span<const std::uint8_t> data) {
        Made& dict = object.unknown_;
        if (dict.failed()) return;
        if (dict.empty() && (dict = Made::of(Ref(PyDict_New()))).failed()) return;
        Ref key(PyLong_FromUnsignedLong(hash));
        Ref value = bytes_object(data);
        // A hash met again keeps its first place and takes the later data, as a dict does.
        if (!key || !value || PyDict_SetItem(dict.object(), key.get(), value.get()) != 0)
            dict = Made::failure();
    }

    template <ValueKind K> Made number(const ObjectValue::Type<K>& v) {
        return Made::of(python_value(v));
    }
    Made text(ValueKind, std::string_view text) {
        // ASCII, text made from UTF-16, or a name checked to be UTF-8; only a default's text
        // can be anything else.
        return Made::of(
            Ref(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr)));
    }
    Made bytes(std::span<const std::uint8_t> data) { return Made::of(bytes_object(data)); }
    Made option_value(EnumInt value, const EnumDef& def) {
        return Made::of(py::option_value(*defs_, def, value));
    }
    Made option_value(EnumInt value, const BitFlagsDef& def) {
        return Made::of(py::option_value(*defs_, def, value));
    }
    Made unknown_class(std::span<const std::uint8_t> data, std::uint32_t class_id) {
        return Made::of(
            create_unknown_class_object(UnknownClass{{data.begin(), data.end()}, class_id}));
    }
    Made null() { return Made::of(Ref::borrow(Py_None)); }
    Made default_object(const ClassDef& class_def) { return finish(begin(class_def)); }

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
    static Ref bytes_object(std::span<const std::uint8_t> data) {
        return Ref(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                             static_cast<Py_ssize_t>(data.size())));
    }

    // Hands each attribute of `object` to `assign` in definition order, "__unknownfields__"
    // last, and gives the failure that ends it, if any.
    template <class Assign> Made fill(Object& object, const AttributePlan* plan, Assign&& assign) {
        const auto& fields = object.class_def_->fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            Made value = std::move(slots_[object.base_ + i]);
            PyObject* name = plan != nullptr ? plan->names[i] : defs_->name(fields[i].name);
            if (name == nullptr) {
                if (PyErr_Occurred()) return Made::failure();
                continue; // a nameless field has no attribute, and its value is never made
            }
            if (value.empty()) value = starting(fields[i]);
            if (value.failed()) return value;
            if (!assign(name, value.object())) return Made::failure();
        }
        PyObject* name = plan != nullptr ? plan->trailing : unknown_fields_name();
        if (name == nullptr) return Made::failure();
        Made unknown =
            object.unknown_.empty() ? Made::of(Ref(PyDict_New())) : std::move(object.unknown_);
        if (unknown.failed()) return unknown;
        if (!assign(name, unknown.object())) return Made::failure();
        return {};
    }

    // The value of a field whose record the object did not have.
    Made starting(const FieldDef& field) {
        if (field.container != Container::Static) return Made::of(Ref(PyList_New(0)));
        return starting_value(*this, field, defs_->defs());
    }

    QZ_MADE_INLINE void release_from(std::size_t base) noexcept { slots_.resize(base); }

    const std::shared_ptr<const PyDefs>& defs_;
    CollectorPause& pause_;
    // An empty slot is a field without a value yet.
    std::vector<Made> slots_;
    AttributePlans plans_{AttributeNaming::Read};
};

} // namespace

Ref read_python_object(const std::shared_ptr<const PyDefs>& defs, const ObjectSource& source) {
    if (!source.has_object()) return Ref::borrow(Py_None);
    // Building a large tree of new objects, the collector would walk it again and again and
    // free nothing; it runs only while a log handler runs.
    CollectorPause pause;
    PythonBuilder builder(defs, pause);
    BitReader reader = source.reader();
    bool length_fixup = false;
    StopPoll poll;
    RecordDecoder<PythonBuilder> decoder(builder, defs->defs(), reader, source.flags(),
                                         length_fixup, poll);
    Made value;
    RecordKind kind = RecordKind::None;
    if (!decoder.root(value, kind)) return Ref(raise_io(decoder.error()));
    if (stop_kept()) return Ref(raise_stopped());
    if (kind == RecordKind::None) return Ref::borrow(Py_None);
    if (value.failed()) {
        value.raise();
        return Ref();
    }
    return value.take();
}

} // namespace qz::py
