#include "python/classes/base_iterator.hpp"

#include "python/binding/errors.hpp"
#include "python/binding/native.hpp"
#include "python/binding/type_builder.hpp"

#include <unordered_set>

namespace qz::py {

namespace {

struct BaseIteration {
    std::shared_ptr<const PyDefs> defs;
    const ClassDef* current = nullptr;
    // Every class the walk has stood on, the start included. Definitions may make a class its
    // own ancestor; the walk ends where it would return to one of these, instead of cycling.
    std::unordered_set<const ClassDef*> visited;
};

PyObject* next(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        auto access = ExclusiveAccess::take(self);
        if (!access) return nullptr;
        BaseIteration& it = native_cast<BaseIteration>(self)->value;
        const std::uint32_t base_id = it.current->base_id;
        const ClassDef* base = base_id != 0 ? it.defs->defs().class_by_id(base_id) : nullptr;
        if (base == nullptr || !it.visited.insert(base).second) return nullptr;
        it.current = base;
        // A nameless base ends this step only; the next one goes on from it.
        return Ref::borrow(it.defs->name(base->name)).release();
    });
}

Ref make_base_iterator_type() {
    return make_type({
        "builtins.BaseIterator",
        sizeof(Native<BaseIteration>),
        {
            {Py_tp_dealloc, reinterpret_cast<void*>(destroy_native<BaseIteration>)},
            {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
            {Py_tp_iternext, reinterpret_cast<void*>(next)},
        },
    });
}

} // namespace

PyTypeObject* base_iterator_type() {
    return lazy_type<make_base_iterator_type>();
}

Ref create_base_iterator(std::shared_ptr<const PyDefs> defs, const ClassDef* start) {
    BaseIteration it{std::move(defs), start, {start}};
    return create_native(base_iterator_type(), std::move(it));
}

} // namespace qz::py
