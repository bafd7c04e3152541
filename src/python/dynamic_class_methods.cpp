#include "python/dynamic_class_methods.hpp"

#include "python/export_methods.hpp"

namespace qz::py {

std::vector<PyType_Slot> dynamic_class_slots() {
    static PyMethodDef methods[] = {
        to_json_method(), to_xml_method(), {nullptr, nullptr, 0, nullptr}};
    return {{Py_tp_methods, methods}};
}

} // namespace qz::py
