#pragma once

#include "classes/class_defs.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/attribute_plan.hpp"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qz::py {

class PyDefs;

// How the objects of one class are created with their defaults, worked out once per definition
// set: a dictionary holding every attribute, in the order assignment gives them, with the
// values that all objects share already in place, which each object copies; and the fields
// whose values each object makes anew, which it then puts in.
struct CreationPlan {
    // The attribute of each field, null for a field without a name.
    std::vector<PyObject*> names; // borrowed from the definition set's names
    Ref shared;                   // the dictionary to copy
    // The fields made anew, in definition order: lists, dicts, value objects, nested objects,
    // and any value that could not be made ahead.
    std::vector<std::uint32_t> fresh;
};

// The creation plans of the classes of one definition set, each made the first time it is
// asked for.
class CreationPlans {
  public:
    CreationPlans() = default;
    CreationPlans(const CreationPlans&) = delete;
    CreationPlans& operator=(const CreationPlans&) = delete;

    // The plan of `class_def`, a class of `defs`; null, with no Python error, when its objects
    // must have their attributes assigned one by one: when two fields give the same name, when
    // a name is one that assignment does not simply store, or when the plan could not be made
    // (it is then tried again next time). Null with the Python error set when an exception
    // that stops the call was met.
    const CreationPlan* plan_of(const std::shared_ptr<const PyDefs>& defs,
                                const ClassDef& class_def);

  private:
    // Null for a class whose objects are assigned one by one.
    std::unordered_map<const ClassDef*, std::unique_ptr<const CreationPlan>> plans_;
};

} // namespace qz::py
