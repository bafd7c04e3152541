#pragma once

#include "classes/class_defs.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/py_defs.hpp"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qz::py {

// Which attributes the objects of a class carry. A read object has one per field under the
// field's own name and "__unknownfields__" last; a created object names the fields that hold a
// full 64-bit id without their ".m_full" part and has nothing after its fields.
enum class AttributeNaming : std::uint8_t { Read, Created };

// The attribute name of `field` under `naming`, borrowed from `defs`; null as `PyDefs::name`
// gives it.
PyObject* attribute_name(const PyDefs& defs, const FieldDef& field, AttributeNaming naming);

// How the objects of one class get their attributes: the name of each field (null for one
// that does not resolve), the name assigned after the fields, if any, and, when every name is
// a plain entry of the instance dictionary, that dictionary with every key in place, which
// each object copies so that its attributes fill existing keys in the order ordinary
// assignment gives them.
struct AttributePlan {
    std::vector<PyObject*> names; // borrowed from the definition set's names
    PyObject* trailing = nullptr; // borrowed; null when nothing follows the fields
    Ref keys;                     // the dictionary to copy, or null: assign one by one
};

// Works out the plan of `class_def`, a class of `defs`. False with the Python error set when a
// name cannot be made or the probe object cannot be created; an assignment that Python refuses
// is no failure but leaves `keys` null.
bool make_attribute_plan(const std::shared_ptr<const PyDefs>& defs, const ClassDef& class_def,
                         AttributeNaming naming, AttributePlan& plan);

// The plans of the classes of one definition set, each made the first time it is asked for.
// A plan that could not be made is not kept, so the next request tries again.
class AttributePlans {
  public:
    explicit AttributePlans(AttributeNaming naming) noexcept : naming_(naming) {}
    AttributePlans(const AttributePlans&) = delete;
    AttributePlans& operator=(const AttributePlans&) = delete;

    // The plan of `class_def`, a class of `defs` (always the same set for one cache); null
    // with the Python error set when it cannot be made.
    const AttributePlan* plan_of(const std::shared_ptr<const PyDefs>& defs,
                                 const ClassDef& class_def);

  private:
    AttributeNaming naming_;
    std::unordered_map<const ClassDef*, AttributePlan> plans_;
    const ClassDef* last_class_ = nullptr;
    const AttributePlan* last_plan_ = nullptr;
};

// Puts `dict` in place of the instance dictionary of `obj`, a PyQZDynamicClass, and releases
// the one it had.
void replace_instance_dict(PyObject* obj, Ref dict) noexcept;

} // namespace qz::py
