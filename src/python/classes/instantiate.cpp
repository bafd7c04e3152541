#include "python/classes/instantiate.hpp"

#include "core/limits.hpp"
#include "core/log.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"
#include "python/binding/dict_object.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/recursion_guard.hpp"
#include "python/binding/stop.hpp"
#include "python/classes/attribute_plan.hpp"
#include "python/classes/creation_plan.hpp"
#include "python/classes/default_objects.hpp"
#include "python/classes/dynamic_class.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace qz::py {

namespace {

// The most values (objects and their fields) that one creation makes. Classes that each hold
// several objects of the next ask for a tree that doubles with every level: a class database of
// a few hundred bytes could ask for more than any memory holds. Real classes make some thousands.
constexpr std::size_t max_created_values = std::size_t{1} << 20;

class Instantiator {
  public:
    explicit Instantiator(const std::shared_ptr<const PyDefs>& defs) : defs_(defs) {}

    Ref object(std::uint32_t class_id) {
        const ClassDef* def = defs_->defs().class_by_id(class_id);
        if (def == nullptr) {
            QZ_LOG(log::Level::Warn, log::target::python,
                   str_cat("Failed to find class with ", class_id));
            return Ref::borrow(Py_None);
        }
        const auto path = std::span(path_).first(depth_);
        if (std::find(path.begin(), path.end(), def) != path.end()) return Ref::borrow(Py_None);
        if (depth_ == max_object_depth) {
            raise_message(PyExc_RecursionError,
                          str_cat("objects nest deeper than ", max_object_depth,
                                  " levels while creating an object with its defaults"));
            return Ref();
        }
        // Classes that hold several objects of a class that holds several again make a tree
        // that grows with every level: a long call, which a signal must be able to end.
        const std::size_t values = 1 + def->fields.size();
        if (poll_.stop(values)) return Ref(raise_stopped());
        made_ += values;
        if (made_ > max_created_values) {
            raise_message(PyExc_MemoryError,
                          str_cat("an object with its defaults would hold more than ",
                                  max_created_values, " values"));
            return Ref();
        }
        RecursionGuard guard(" while creating an object with its defaults");
        if (!guard) return Ref();
        path_[depth_++] = def;
        Ref obj = create(*def);
        --depth_;
        return obj;
    }

  private:
    Ref create(const ClassDef& def) {
        const CreationPlan* plan = defs_->creation_plans().plan_of(defs_, def);
        if (plan == nullptr) {
            if (PyErr_Occurred()) return Ref();
            Ref obj = create_dynamic_class_object(defs_, &def);
            return obj ? assign_one_by_one(def, std::move(obj)) : Ref();
        }
        // The object comes first, as when assigning one by one, so that failing to make it
        // makes none of its values.
        Ref obj = create_dynamic_class_object(defs_, &def, Ref(PyDict_Copy(plan->shared.get())));
        if (!obj) return obj;
        for (std::uint32_t i : plan->fresh) {
            Ref value = field_value(def.fields[i]);
            if (!value) return Ref();
            // Making the value may run Python code (a log handler) that gives the object
            // another dictionary and drops the one it had: the one of this moment is held.
            const Ref dict = Ref::borrow(instance_dict(obj.get()));
            if (PyDict_SetItem(dict.get(), plan->names[i], value.get()) != 0) return Ref();
        }
        return obj;
    }

    Ref assign_one_by_one(const ClassDef& def, Ref obj) {
        for (const FieldDef& field : def.fields) {
            PyObject* name = attribute_name(*defs_, field, AttributeNaming::Created);
            if (name == nullptr) {
                if (PyErr_Occurred()) return Ref();
                continue; // a field without a name has no attribute to set
            }
            Ref value = field_value(field);
            if (!value || !set_attribute(obj.get(), name, value.get())) return Ref();
        }
        return obj;
    }

    Ref field_value(const FieldDef& field) {
        return holds_object(field) ? object(field.field_type.first) : default_object(*defs_, field);
    }

    const std::shared_ptr<const PyDefs>& defs_;
    // The classes being created, from the root down to the current one.
    std::array<const ClassDef*, max_object_depth> path_;
    std::size_t depth_ = 0;
    // The values counted against `max_created_values` so far.
    std::size_t made_ = 0;
    StopPoll poll_;
};

} // namespace

Ref instantiate_class(const std::shared_ptr<const PyDefs>& defs, std::uint32_t class_id) {
    return Instantiator(defs).object(class_id);
}

} // namespace qz::py
