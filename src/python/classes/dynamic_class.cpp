#include "python/classes/dynamic_class.hpp"

#include "python/binding/dict_object.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/once.hpp"
#include "python/binding/type_builder.hpp"
#include "python/classes/dynamic_class_methods.hpp"

namespace qz::py {

namespace {

Ref make_dynamic_class_type() {
    std::vector<PyType_Slot> slots = instance_dict_slots();
    std::vector<PyType_Slot> own = dynamic_class_slots();
    slots.insert(slots.end(), own.begin(), own.end());
    slots.push_back(
        {Py_tp_dealloc, reinterpret_cast<void*>(destroy_native_with_dict<DynamicClass>)});
    // Immutable, so that what the type's dictionary holds, and with it what set_attribute
    // relies on, stays as it was made.
    return make_type({"builtins.PyQZDynamicClass", sizeof(NativeWithDict<DynamicClass>),
                      std::move(slots), nullptr, Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE});
}

// The names that a data descriptor somewhere in the type's bases claims: assigning one of
// them runs the descriptor instead of storing into the instance dictionary.
Ref collect_data_descriptor_names(PyTypeObject* type) {
    Ref names(PySet_New(nullptr));
    Ref mro(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__mro__"));
    if (!names || !mro) return Ref();
    const Py_ssize_t count = PyTuple_Size(mro.get());
    for (Py_ssize_t i = 0; i < count; ++i) {
        Ref members(PyObject_GetAttrString(PyTuple_GetItem(mro.get(), i), "__dict__"));
        Ref items(members ? PyMapping_Items(members.get()) : nullptr);
        if (!items) return Ref();
        const Py_ssize_t n = PyList_Size(items.get());
        for (Py_ssize_t k = 0; k < n; ++k) {
            PyObject* item = PyList_GetItem(items.get(), k);
            PyObject* value_type = reinterpret_cast<PyObject*>(Py_TYPE(PyTuple_GetItem(item, 1)));
            if ((PyObject_HasAttrString(value_type, "__set__") ||
                 PyObject_HasAttrString(value_type, "__delete__")) &&
                PySet_Add(names.get(), PyTuple_GetItem(item, 0)) != 0)
                return Ref();
        }
    }
    return names;
}

PyObject* data_descriptor_names() {
    static constinit OnceMade names;
    return names.get_or_make([] {
        PyTypeObject* type = dynamic_class_type();
        return type != nullptr ? collect_data_descriptor_names(type) : Ref();
    });
}

} // namespace

PyTypeObject* dynamic_class_type() {
    return lazy_type<make_dynamic_class_type>();
}

Ref create_dynamic_class_object(std::shared_ptr<const PyDefs> defs, const ClassDef* class_def,
                                Ref dict) {
    return create_native_with_dict(dynamic_class_type(), DynamicClass{std::move(defs), class_def},
                                   std::move(dict));
}

const DynamicClass& dynamic_class_of(PyObject* obj) noexcept {
    return native_with_dict_cast<DynamicClass>(obj)->value;
}

PyObject* unknown_fields_name() {
    static constinit OnceMade name;
    return name.get_or_make([] { return Ref(PyUnicode_InternFromString("__unknownfields__")); });
}

bool set_attribute(PyObject* obj, PyObject* name, PyObject* value) {
    // Held: a key of the dictionary may compare as Python code that gives the object another
    // one while the value is stored.
    const Ref dict =
        Ref::borrow(Py_TYPE(obj) == dynamic_class_type() ? instance_dict(obj) : nullptr);
    if (dict) {
        PyObject* claimed = data_descriptor_names();
        if (claimed == nullptr) return false;
        const int found = PySet_Contains(claimed, name);
        if (found < 0) return false;
        if (found == 0) return PyDict_SetItem(dict.get(), name, value) == 0;
    }
    return PyObject_SetAttr(obj, name, value) == 0;
}

std::optional<bool> reads_from_dict(PyObject* name) {
    PyObject* claimed = data_descriptor_names();
    const int found = claimed != nullptr ? PySet_Contains(claimed, name) : -1;
    if (found < 0) return std::nullopt;
    return found == 0;
}

} // namespace qz::py
