/*
 * Works out, for each class, how its objects get their attributes. A plan holds the name of each
 * field under a naming scheme and an optional trailing name. When assignment simply stores every
 * name into the instance dictionary, it also holds a ready dictionary to copy. make_attribute_plan
 * finds this by assigning None to each name on a probe object through set_attribute, then checking
 * the dictionary that results. AttributePlans caches plans by ClassDef pointer and keeps a
 * one-entry shortcut for the last class asked for.
 */
#include "python/classes/attribute_plan.hpp"

#include "python/binding/dict_object.hpp"
#include "python/classes/dynamic_class.hpp"

#include <algorithm>
#include <utility>

namespace qz::py {

namespace {

// Fields that hold a full 64-bit id.
bool is_id_field(const FieldDef& field) {
    // Only a single (Static) field is renamed; a container of ids keeps its name.
    return field.container == Container::Static &&
           (field.field_type.tag == FieldTag::U64 || field.field_type.tag == FieldTag::Gid);
}

} // namespace

PyObject* attribute_name(const PyDefs& defs, const FieldDef& field, AttributeNaming naming) {
    // Only the Created naming renames id fields; Read always keeps the field's own name.
    if (naming == AttributeNaming::Created && is_id_field(field))
        return defs.id_field_name(field.name);
    return defs.name(field.name);
}

bool make_attribute_plan(const std::shared_ptr<const PyDefs>& defs, const ClassDef& class_def,
                         AttributeNaming naming, AttributePlan& plan) {
    // Sets and checks the trailing name in one step; a null from unknown_fields_name means its
    // error is already set.
    if (naming == AttributeNaming::Read && (plan.trailing = unknown_fields_name()) == nullptr)
        return false;
    plan.names.reserve(class_def.fields.size());
    for (const FieldDef& field : class_def.fields) {
        plan.names.push_back(attribute_name(*defs, field, naming));
        // A null name with no error pending is a field that does not resolve, kept as null; a null
        // with an error stops the plan.
        if (plan.names.back() == nullptr && PyErr_Occurred()) return false;
    }
    // Assigning None through the ordinary setter shows what assignment does with each name;
    // the copy is used only when the outcome is a dictionary holding exactly these names in
    // this order.
    Ref probe = create_dynamic_class_object(defs, &class_def);
    if (!probe) return false;
    // `order` records each name once, at its first assignment, which is where a dict places the
    // key. For example, names a, b, a give the order a, b.
    std::vector<PyObject*> order;
    auto place = [&](PyObject* name) {
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
        return set_attribute(probe.get(), name, Py_None);
    };
    // A refusal means no copy; an exception that must end the call ends it.
    for (PyObject* name : plan.names)
        if (name != nullptr && !place(name)) return drop_ordinary_error();
    if (plan.trailing != nullptr && !place(plan.trailing)) return drop_ordinary_error();
    PyObject* dict = instance_dict(probe.get());
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    std::size_t k = 0;
    // The dictionary is walked in insertion order. An extra key, a key out of place, or a value
    // other than None (for example one a setter stored) means copying would not reproduce
    // assignment. The plan then keeps null keys and still succeeds.
    while (dict != nullptr && PyDict_Next(dict, &pos, &key, &value))
        if (k >= order.size() || key != order[k++] || value != Py_None) return true;
    // Fewer entries than names also rules out copying; for example, order a, b with only a stored
    // gives k equal to 1.
    if (dict == nullptr || k != order.size()) return true;
    // borrow takes its own reference, so the dictionary outlives the probe when `probe` is
    // released.
    plan.keys = Ref::borrow(dict);
    return true;
}

const AttributePlan* AttributePlans::plan_of(const std::shared_ptr<const PyDefs>& defs,
                                             const ClassDef& class_def) {
    // Repeated requests for the same class skip the map lookup.
    if (last_class_ == &class_def) return last_plan_;
    // An existing entry is returned as it is; only a newly inserted, empty plan is filled.
    auto [it, added] = plans_.try_emplace(&class_def);
    if (added && !make_attribute_plan(defs, class_def, naming_, it->second)) {
        // Erasing the failed entry lets the next request try again. The last_* shortcut is left
        // untouched, so it still points at a kept plan.
        plans_.erase(it);
        return nullptr;
    }
    last_class_ = &class_def;
    return last_plan_ = &it->second;
}

void replace_instance_dict(PyObject* obj, Ref dict) noexcept {
    auto* head = reinterpret_cast<DictObjectHead*>(obj);
    // The new dictionary is in place before the old one is released, so any code run by that
    // decref already sees the new one.
    PyObject* old = std::exchange(head->dict, dict.release());
    Py_XDECREF(old);
}

} // namespace qz::py
