#pragma once

#include "classes/class_defs.hpp"
#include "python/binding/native.hpp"
#include "python/binding/recursion_guard.hpp"
#include "python/dynamic_class.hpp"

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the JSON and the XML export share: reading fields back from Python attributes, the
// conversions to the fields' native types, the texts of their warnings and the bound on the
// nesting of objects. Every function that can fail returns nothing with the Python error set;
// that error is what the export raises.
namespace qz::py::exporting {

// The value of attribute `name` of `obj`, a new reference.
inline Ref read_attribute(PyObject* obj, PyObject* name) {
    return Ref(PyObject_GetAttr(obj, name));
}

// An int, a bool or an object with `__index__`, within the range of T. Beyond the range of
// the 64-bit types the interpreter's own OverflowError stands; within it, a value outside T's
// range fails with "out of range integral type conversion attempted".
template <std::integral T> std::optional<T> to_integer(PyObject* obj);

// A Python bool; anything else, an int included, fails with the conversion TypeError.
std::optional<bool> to_bool(PyObject* obj);
// Whatever the interpreter converts to a double.
std::optional<double> to_double(PyObject* obj);
// (A str as UTF-8, failing for any other type, is the binding layer's `to_text`.)
// A str as UTF-8 without an error: none for anything but a str that encodes.
std::optional<std::string_view> as_text(PyObject* obj);
// A sequence other than a str whose items are all integers from 0 to 255; no error is left.
std::optional<std::vector<std::uint8_t>> as_byte_list(PyObject* obj);

// The items of a value that a list field converts as a whole: any sequence but a str.
class Sequence {
  public:
    // Nothing, with TypeError set, for a str or a value that is no sequence.
    static std::optional<Sequence> of(PyObject* obj);
    Py_ssize_t size() const noexcept { return size_; }
    // Item `i` as a new reference.
    Ref item(Py_ssize_t i) const;

  private:
    Sequence(PyObject* obj, Py_ssize_t size) : obj_(obj), size_(size) {}
    PyObject* obj_;
    Py_ssize_t size_;
};

// The list that an Enum, BitFlags or Class list field needs (a list or an instance of a
// subclass); the conversion TypeError naming "PyList" for anything else.
bool require_list(PyObject* obj);
// Item `i` of a list, a new reference, or null once the list has become shorter: Python code
// run for an earlier item may have changed it.
Ref list_item(PyObject* list, Py_ssize_t i);

// The placeholders of the warnings. `str()` of the value in debug form, "Ok('5')", or
// "Err(TypeError: ...)" when it raises.
std::string str_debug(PyObject* obj);
// The plain `str()` of the value's type, "<class 'int'>".
std::string type_text(PyObject* obj);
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
    explicit Nesting(PyObject* obj, const char* where);
    // An object held by a field of `parent`'s object.
    Nesting(Nesting& parent, PyObject* obj, const char* where);
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    ~Nesting();

    // False with the error set when the object may not be exported here.
    bool entered() const noexcept { return access_.has_value(); }
    PyObject* held() const noexcept { return hold_.get(); }
    const DynamicClass& object() const noexcept { return *object_; }

  private:
    void enter(PyObject* obj);

    std::vector<PyObject*>& path_;
    std::vector<PyObject*> own_path_;
    RecursionGuard recursion_;
    Ref hold_;
    std::optional<SharedAccess> access_;
    const DynamicClass* object_ = nullptr;
};

// A name of the object's definitions, as the interned str that reads its attribute and as the
// UTF-8 text that is written. `str` is null when the reference does not resolve.
struct Name {
    PyObject* str = nullptr;
    std::string_view text;
};
// False with ValueError set when the name is not valid UTF-8.
bool resolve_name(const PyDefs& defs, StringPtr ref, Name& out);

} // namespace qz::py::exporting
