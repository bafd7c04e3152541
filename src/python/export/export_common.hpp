#pragma once

// What the JSON and the XML export share: reading fields back from Python attributes, the
// conversions that may refuse a value without ending the export, the placeholders of the
// warnings, the bound on nesting and the plans made once per class. Every function that can
// fail returns nothing with the Python error set; that error is what the export raises.

#include "classes/class_defs.hpp"
#include "core/log.hpp"
#include "core/prefetch.hpp"
#include "core/stop.hpp"
#include "objects/field_traits.hpp"
#include "python/binding/dict_object.hpp"
#include "python/binding/native.hpp"
#include "python/binding/recursion_guard.hpp"
#include "python/binding/stop.hpp"
#include "python/classes/dynamic_class.hpp"
#include "python/classes/py_defs.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qz::py::exporting {

// What a call that must end returns from the export: false, with what stops it set.
inline bool stopped() noexcept {
    raise_stopped();
    return false;
}

// After a conversion that may refuse a value without ending the export: true when the export
// goes on, with the refusal's error cleared; false, with the error still set, when that error
// must end the call (KeyboardInterrupt, SystemExit, ...).
inline bool refusal_cleared() noexcept {
    if (!PyErr_Occurred()) return true;
    if (pending_stops_call()) return false;
    PyErr_Clear();
    return true;
}

} // namespace qz::py::exporting

// A warning of the exports: a record on the JSON target, after which the export goes on unless
// the call must end, because a log handler, or Python code run for the record's text, raised an
// exception that stops it. Used in functions that return whether the export goes on; each use
// is a message of its own for the bound on records.
#define QZ_EXPORT_WARN(message)                                                                    \
    do {                                                                                           \
        QZ_LOG(::qz::log::Level::Warn, ::qz::log::target::json, message);                          \
        if (::qz::stop_requested()) return ::qz::py::exporting::stopped();                         \
    } while (0)

namespace qz::py::exporting {

// A str as UTF-8, or nothing for anything else and for a str that does not encode (a lone
// surrogate); no error is left set but one that must end the call.
inline std::optional<std::string_view> as_text(PyObject* obj) {
    if (!Py_IS_TYPE(obj, &PyUnicode_Type) && !PyUnicode_Check(obj)) return std::nullopt;
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &size))
        return std::string_view(utf8, static_cast<std::size_t>(size));
    refusal_cleared();
    return std::nullopt;
}

class Nesting;

// A sequence other than a str whose items are all integers from 0 to 255, or nothing; no error
// is left set but one that must end the call.
std::optional<std::vector<std::uint8_t>> as_byte_list(PyObject* obj, Nesting& nesting);

// The items of a value that a list field converts as a whole: any sequence but a str.
class Sequence {
  public:
    // Nothing, with TypeError set, for a str or a value that is no sequence.
    static std::optional<Sequence> of(PyObject* obj);
    // The number of items to take. Python code run for an earlier item may have changed a
    // list: a shortened one ends where it now ends, a lengthened one at its first length.
    Py_ssize_t size() const noexcept {
        return PyList_Check(obj_) ? std::min(size_, PyList_Size(obj_)) : size_;
    }
    // Room to reserve for the items: a list or a tuple holds as many as it says, any other
    // sequence's length is only its word, which may be far beyond what it can give.
    std::size_t room() const noexcept {
        return static_cast<std::size_t>(kind_ == Kind::Other ? std::min<Py_ssize_t>(size(), 4096)
                                                             : size());
    }
    // The object, when it is exactly a list: then no item of it is read but where it holds one.
    PyObject* exact_list() const noexcept {
        return kind_ == Kind::List && Py_IS_TYPE(obj_, &PyList_Type) ? obj_ : nullptr;
    }
    // Item `i` (below `size()`) as a new reference; null with the error set when the sequence
    // cannot give it.
    Ref item(Py_ssize_t i) const;

  private:
    enum class Kind : std::uint8_t { List, Tuple, Other };
    Sequence(PyObject* obj, Py_ssize_t size, Kind kind) : obj_(obj), size_(size), kind_(kind) {}
    PyObject* obj_;
    Py_ssize_t size_;
    Kind kind_;
};

// The list that an Enum, BitFlags or Class list field needs (a list or an instance of a
// subclass); the conversion TypeError naming "PyList" for anything else.
bool require_list(PyObject* obj);
// Item `i` of a list, a new reference, or null once the list has become shorter.
inline Ref list_item(PyObject* list, Py_ssize_t i) {
    if (i >= PyList_Size(list)) return Ref();
    return Ref::borrow(PyList_GetItem(list, i));
}

// The objects of a list sit apart in memory, each with a dictionary of its own, and walking
// them waits on memory more than it computes: while item `i` is written, the head of the item
// two on and the dictionary of the next one are fetched ahead.
inline void fetch_ahead(PyObject* list, Py_ssize_t i) noexcept {
    const Py_ssize_t size = PyList_Size(list);
    if (i + 2 < size) prefetch(PyList_GetItem(list, i + 2));
    if (i + 1 >= size) return;
    PyObject* next = PyList_GetItem(list, i + 1);
    if (Py_IS_TYPE(next, dynamic_class_type()))
        if (PyObject* dict = instance_dict(next)) prefetch(dict);
}

// The placeholders of the warnings. Python code they run that raises an exception stopping the
// call keeps it as the call's stop, and the record that asked for the text is not written.
// `str()` of the value in debug form, "Ok('5')", or "Err(TypeError: ...)" when it raises.
std::string str_debug(PyObject* obj);
// "Ok('5')(Ok(\"<class 'int'>\"))": the value and its type, both in debug form.
std::string string_form(PyObject* obj);
// "Ok('1.5')(<class 'float'>)": the value in debug form, its type plain.
std::string value_form(PyObject* obj);

bool is_dynamic_object(PyObject* obj) noexcept;
bool is_unknown_class(PyObject* obj) noexcept;

// One object on the path from the root being exported. Objects nest at most
// `max_object_depth` deep, and an object met again on its own path fails at once with
// ValueError, since it contains itself. The same object elsewhere in the tree is no cycle and
// is exported again at each place.
class Nesting {
  public:
    // The root object of an export.
    Nesting(PyObject* obj, const char* where);
    // An object held by a field of `parent`'s object.
    Nesting(Nesting& parent, PyObject* obj, const char* where);
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    ~Nesting();

    // False with the error set when the object may not be exported here.
    bool entered() const noexcept { return access_.has_value(); }
    PyObject* held() const noexcept { return hold_.get(); }
    const DynamicClass& object() const noexcept { return *object_; }
    // How many objects hold this one: 0 for the root.
    std::size_t depth() const noexcept { return path_.size() - 1; }
    // Counts the work of a long export and tells when it must end: a signal's handler raised,
    // and that exception is set.
    bool stop(std::uint64_t work = 1) noexcept {
        if (!poll_.stop(work)) [[likely]]
            return false;
        raise_stopped();
        return true;
    }

  private:
    void enter(PyObject* obj);

    std::vector<PyObject*>& path_;
    StopPoll& poll_;
    std::vector<PyObject*> own_path_;
    StopPoll own_poll_;
    RecursionGuard recursion_;
    Ref hold_;
    std::optional<SharedAccess> access_;
    const DynamicClass* object_ = nullptr;
};

// A field as the exports walk it: its definition and its name, as the interned str that reads
// its attribute and as the UTF-8 text that is written.
struct FieldName {
    const FieldDef* def = nullptr;
    PyObject* str = nullptr;
    std::string_view text;
    // Whether the attribute's value is the instance dictionary's entry of that name, when the
    // dictionary holds one.
    bool in_dict = false;
};

// The names of a class, resolved once per definition set for all of its objects. Fields whose
// names do not resolve are left out: reading and creating objects set no attribute for them
// either. A class name that does not resolve is empty.
struct ClassNames {
    std::string_view class_name;
    std::vector<FieldName> fields;
};

// Reads the fields of one PyQZDynamicClass, in definition order, as new references. Objects as a
// rule hold their attributes in that order, so a read first looks at the dictionary entry after
// the one read last and takes it when its key is the field's name; anything else is an
// ordinary lookup. Python code run between two reads may change the dictionary: the key is
// checked on every read, so a changed one only costs the lookup.
class FieldReader {
  public:
    explicit FieldReader(PyObject* obj) : obj_(obj), dict_(instance_dict(obj)) {}
    Ref read(const FieldName& field) {
        // Python code may have given the object another dictionary since the last read.
        PyObject* dict = instance_dict(obj_);
        if (field.in_dict && dict == dict_ && dict != nullptr) [[likely]] {
            Py_ssize_t at = next_;
            PyObject *key = nullptr, *value = nullptr;
            if (PyDict_Next(dict, &at, &key, &value) && key == field.str) {
                next_ = at;
                return Ref::borrow(value);
            }
        }
        return read_elsewhere(field);
    }

  private:
    // Any read but that of the dictionary entry after the last one read.
    Ref read_elsewhere(const FieldName& field);

    PyObject* obj_;
    // The dictionary of the last read, compared and never followed: it may be gone.
    PyObject* dict_;
    Py_ssize_t next_ = 0;
};

bool resolve_class_name(const DynamicClass& object, ClassNames& names);
// Appends the field to `names` when its name resolves.
bool resolve_field(const DynamicClass& object, const FieldDef& field, ClassNames& names);

// The plan of each class met in an export; `Plan` has a member `ClassNames names`. The plans
// are kept with their definition set, in its slot `slot`, from one call to the next: a class's
// plan is made the first time one of its objects is exported. They hold what the set holds
// (names, definitions) without holding the set: an object being exported holds its own, and
// this holds the set of the plan it gave last.
template <class Plan, PyDefs::ExportSlot slot> class Plans {
  public:
    // The plan of the object's class, made the first time it is asked for by resolving its names
    // (only those of fields that `wanted` accepts) and then `complete(plan)`. Null with the
    // Python error set when it cannot be made: a name that is not valid UTF-8, for one. A plan
    // that could not be made is not kept, and is tried again next time.
    template <class Wanted, class Complete>
    Plan* of(const DynamicClass& object, Wanted&& wanted, Complete&& complete) {
        if (last_ != nullptr && object.class_def == last_class_ && object.defs == last_defs_)
            return last_;
        Kept& plans = kept(*object.defs);
        auto at = plans.find(object.class_def);
        if (at == plans.end()) {
            // Making a plan allocates Python objects, which may run the collector's finalizers,
            // which may export objects of the same classes: a plan is kept only once it is
            // whole.
            Plan plan;
            if (!(resolve(object, plan.names, wanted) && complete(plan))) return nullptr;
            at = plans.try_emplace(object.class_def, std::move(plan)).first;
        }
        last_class_ = object.class_def;
        if (object.defs != last_defs_) last_defs_ = object.defs;
        return last_ = &at->second;
    }

  private:
    // Node-based: a plan stays in place while others are added, by this export or by one that
    // Python code run by it starts.
    using Kept = std::unordered_map<const ClassDef*, Plan>;

    static Kept& kept(const PyDefs& defs) {
        std::shared_ptr<void>& cache = defs.export_cache(slot);
        if (!cache) cache = std::make_shared<Kept>();
        return *static_cast<Kept*>(cache.get());
    }

    template <class Wanted>
    static bool resolve(const DynamicClass& object, ClassNames& names, Wanted& wanted) {
        if (!resolve_class_name(object, names)) return false;
        for (const FieldDef& field : object.class_def->fields)
            if (wanted(field) && !resolve_field(object, field, names)) return false;
        return true;
    }

    const ClassDef* last_class_ = nullptr;
    std::shared_ptr<const PyDefs> last_defs_;
    Plan* last_ = nullptr;
};

} // namespace qz::py::exporting
