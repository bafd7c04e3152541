#include "python/classes/creation_plan.hpp"

#include "python/binding/errors.hpp"
#include "python/classes/default_objects.hpp"
#include "python/classes/py_defs.hpp"

#include <algorithm>
#include <optional>

namespace qz::py {

namespace {

bool names_collide(std::vector<PyObject*> names) {
    std::erase(names, nullptr);
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// Null when the objects must be assigned one by one; nothing when the plan could not be made.
std::optional<std::unique_ptr<const CreationPlan>>
make_plan(const std::shared_ptr<const PyDefs>& defs, const ClassDef& class_def,
          const AttributePlan& attributes) {
    if (!attributes.keys || names_collide(attributes.names)) return nullptr;
    auto plan = std::make_unique<CreationPlan>();
    plan->names = attributes.names;
    plan->shared = Ref(PyDict_Copy(attributes.keys.get()));
    if (!plan->shared) return std::nullopt;
    const auto& fields = class_def.fields;
    for (std::uint32_t i = 0; i < fields.size(); ++i) {
        PyObject* name = plan->names[i];
        if (name == nullptr) continue;
        if (default_is_shared(fields[i])) {
            Ref value = default_object(*defs, fields[i]);
            if (value && PyDict_SetItem(plan->shared.get(), name, value.get()) == 0) continue;
            // Made for each object instead, which then fails at this field as it should.
            if (!drop_ordinary_error()) return std::nullopt;
        }
        plan->fresh.push_back(i);
    }
    return plan;
}

} // namespace

const CreationPlan* CreationPlans::plan_of(const std::shared_ptr<const PyDefs>& defs,
                                           const ClassDef& class_def) {
    if (auto it = plans_.find(&class_def); it != plans_.end()) return it->second.get();
    AttributePlan attributes;
    auto plan = make_attribute_plan(defs, class_def, AttributeNaming::Created, attributes)
                    ? make_plan(defs, class_def, attributes)
                    : std::nullopt;
    if (!plan) {
        // Assigning one by one meets the same failure in its place among the fields.
        drop_ordinary_error();
        return nullptr;
    }
    // Made in full before it is filed: whatever ran meanwhile may have filed one already.
    return plans_.try_emplace(&class_def, std::move(*plan)).first->second.get();
}

} // namespace qz::py
