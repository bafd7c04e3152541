/*
 * Implements the helpers that the JSON and XML exports share: taking byte lists and sequences from
 * Python values, the debug-form placeholder texts, the Nesting guard on each exported object, the
 * field reader's slower lookups and the resolving of class and field names. Conversions signal
 * failure with an empty optional and the Python error set, or clear that error through
 * refusal_cleared when the export may go on. Placeholder text is had by running str(); an
 * exception raised there that must end the call is kept as the export's stop instead of being
 * cleared.
 */
#include "python/export/export_common.hpp"

#include "core/limits.hpp"
#include "core/text.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/dict_object.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/quote.hpp"
#include "python/classes/unknown_class.hpp"

#include <algorithm>

namespace qz::py::exporting {

namespace {

std::optional<std::string_view> utf8_of(PyObject* str) {
    Py_ssize_t size = 0;
    // On a str that does not encode, this gives null with the encoding error set.
    const char* utf8 = PyUnicode_AsUTF8AndSize(str, &size);
    if (utf8 == nullptr) return std::nullopt;
    return std::string_view(utf8, static_cast<std::size_t>(size));
}

// A placeholder's text could not be had: an exception that stops the call becomes its stop,
// so that the record is not written and the export ends after it.
bool kept_as_stop() {
    return pending_stops_call() && keep_stop();
}

// "TypeError: text", or the type's name alone when the text is empty or cannot be had.
std::string describe_pending_exception() {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    // The pending error is fetched so that str() can run. Normalising makes `value` an exception
    // instance, and the fetched error is dropped when these Refs go.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref t(type), v(value), tb(traceback);
    // No exception value at all gives "unknown error".
    if (!v) return "unknown error";
    std::string out = type_name(v.get());
    Ref text(PyObject_Str(v.get()));
    std::optional<std::string_view> utf8 = text ? utf8_of(text.get()) : std::nullopt;
    if (utf8 && !utf8->empty()) out.append(": ").append(*utf8);
    // Only an error raised while getting the text is still pending here; it is cleared unless it
    // must stop the call.
    if (!kept_as_stop()) PyErr_Clear();
    return out;
}

// The plain `str()` of the value's type, "<class 'int'>".
std::string type_text(PyObject* obj) {
    Ref text(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(obj))));
    std::optional<std::string_view> utf8 = text ? utf8_of(text.get()) : std::nullopt;
    if (!utf8) {
        if (!kept_as_stop()) PyErr_Clear();
        return "<unprintable object>";
    }
    return std::string(*utf8);
}

} // namespace

std::optional<std::vector<std::uint8_t>> as_byte_list(PyObject* obj, Nesting& nesting) {
    std::vector<std::uint8_t> bytes;
    // A bytes object is copied directly: b"\x01\x02" gives {1, 2}.
    if (PyBytes_Check(obj)) {
        const char* data = PyBytes_AsString(obj);
        bytes.assign(data, data + PyBytes_Size(obj));
        return bytes;
    }
    auto items = Sequence::of(obj);
    if (!items) {
        refusal_cleared();
        return std::nullopt;
    }
    bytes.reserve(items->room());
    for (Py_ssize_t i = 0; i < items->size(); ++i) {
        // The nesting's stop poll is checked on every item, so a long sequence can be interrupted.
        if (nesting.stop()) return std::nullopt;
        Ref item = items->item(i);
        // A missing item, or an integer outside 0 to 255, refuses the whole value.
        auto byte = item ? to_integer<std::uint8_t>(item.get()) : std::nullopt;
        if (!byte) {
            refusal_cleared();
            return std::nullopt;
        }
        bytes.push_back(*byte);
    }
    return bytes;
}

std::optional<Sequence> Sequence::of(PyObject* obj) {
    // Exact lists and tuples are recognised first. A str is refused even though it is a sequence.
    if (Py_IS_TYPE(obj, &PyList_Type)) return Sequence(obj, PyList_Size(obj), Kind::List);
    if (Py_IS_TYPE(obj, &PyTuple_Type)) return Sequence(obj, PyTuple_Size(obj), Kind::Tuple);
    if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
        raise_conversion(obj, "Sequence");
        return std::nullopt;
    }
    const Py_ssize_t size = PySequence_Size(obj);
    // A negative size means PySequence_Size failed with its error set.
    if (size < 0) return std::nullopt;
    // Subclasses of list and tuple give their items as the base classes hold them.
    const Kind kind = PyList_Check(obj)    ? Kind::List
                      : PyTuple_Check(obj) ? Kind::Tuple
                                           : Kind::Other;
    return Sequence(obj, size, kind);
}

Ref Sequence::item(Py_ssize_t i) const {
    switch (kind_) {
    case Kind::List:
        // List and tuple items are borrowed and turned into new references. `i` must be below
        // size().
        return Ref::borrow(PyList_GetItem(obj_, i));
    case Kind::Tuple:
        return Ref::borrow(PyTuple_GetItem(obj_, i));
    default:
        return Ref(PySequence_GetItem(obj_, i));
    }
}

bool require_list(PyObject* obj) {
    if (PyList_Check(obj)) return true;
    raise_conversion(obj, "PyList");
    return false;
}

std::string str_debug(PyObject* obj) {
    Ref text(PyObject_Str(obj));
    std::string out = "Ok(";
    if (text && append_repr(out, text.get())) {
        out.push_back(')');
        return out;
    }
    // When the failure's exception must stop the call it is kept, and the text is just "Err()".
    if (kept_as_stop()) return "Err()";
    return str_cat("Err(", describe_pending_exception(), ")");
}

std::string string_form(PyObject* obj) {
    // The type is also passed through str_debug, so it appears as "Ok(\"<class 'int'>\")".
    return str_cat(str_debug(obj), "(", str_debug(reinterpret_cast<PyObject*>(Py_TYPE(obj))), ")");
}

std::string value_form(PyObject* obj) {
    return str_cat(str_debug(obj), "(", type_text(obj), ")");
}

bool is_dynamic_object(PyObject* obj) noexcept {
    return is_instance(obj, dynamic_class_type());
}

bool is_unknown_class(PyObject* obj) noexcept {
    return is_instance(obj, unknown_class_type());
}

Nesting::Nesting(PyObject* obj, const char* where)
    : path_(own_path_), poll_(own_poll_), recursion_(where) {
    own_path_.reserve(16);
    enter(obj);
}

// A child refers to its parent's path and poll, which must outlive it.
Nesting::Nesting(Nesting& parent, PyObject* obj, const char* where)
    : path_(parent.path_), poll_(parent.poll_), recursion_(where) {
    enter(obj);
}

void Nesting::enter(PyObject* obj) {
    // Without the recursion guard, nothing is entered and entered() stays false.
    if (!recursion_) return;
    const DynamicClass& object = dynamic_class_of(obj);
    // A linear search of the path from the root: an object already on it is a cycle.
    if (std::find(path_.begin(), path_.end(), obj) != path_.end()) {
        const auto name = object.defs->defs().name_of(object.class_def->name);
        raise_message(PyExc_ValueError,
                      str_cat("an object of class ", name.value_or(""), " contains itself"));
        return;
    }
    if (path_.size() >= max_object_depth) {
        raise_message(PyExc_ValueError, nested_too_deep_text());
        return;
    }
    // The shared access is held for the life of this Nesting, and hold_ keeps the object alive.
    auto access = SharedAccess::take(obj);
    if (!access) return;
    access_.emplace(std::move(*access));
    hold_ = Ref::borrow(obj);
    object_ = &object;
    path_.push_back(obj);
}

Nesting::~Nesting() {
    // Only an entered Nesting pushed its object. pop_back relies on children being destroyed
    // before their parent.
    if (access_) path_.pop_back();
}

Ref FieldReader::read_elsewhere(const FieldName& field) {
    PyObject* dict = instance_dict(obj_);
    // The dictionary changed since the last read, so the ordered scan restarts at entry 0. read()
    // is tried once more, and this time its dictionary check holds.
    if (dict != dict_) {
        dict_ = dict;
        next_ = 0;
        if (field.in_dict && dict != nullptr) return read(field);
    }
    if (field.in_dict && dict != nullptr) {
        // A key's comparison runs Python code, which may give the object another dictionary:
        // the one searched is held until the lookup ends.
        const Ref searched = Ref::borrow(dict);
        // A borrowed entry. Null without an error means the key is absent, and the attribute
        // lookup below runs.
        if (PyObject* value = PyDict_GetItemWithError(dict, field.str)) return Ref::borrow(value);
        if (PyErr_Occurred()) return Ref();
    }
    return Ref(PyObject_GetAttr(obj_, field.str));
}

bool resolve_class_name(const DynamicClass& object, ClassNames& names) {
    const PyDefs& defs = *object.defs;
    // A class name that resolves to null leaves class_name empty; the call fails only when an
    // error is set.
    if (defs.name(object.class_def->name) != nullptr)
        names.class_name = *defs.defs().name_of(object.class_def->name);
    return !PyErr_Occurred();
}

bool resolve_field(const DynamicClass& object, const FieldDef& field, ClassNames& names) {
    const PyDefs& defs = *object.defs;
    PyObject* str = defs.name(field.name);
    // A field whose name does not resolve is skipped without failing, unless an error is set.
    if (str == nullptr) return !PyErr_Occurred();
    const auto in_dict = reads_from_dict(str);
    // An empty result from reads_from_dict means failure with the error set.
    if (!in_dict) return false;
    names.fields.push_back({&field, str, *defs.defs().name_of(field.name), *in_dict});
    return true;
}

} // namespace qz::py::exporting
