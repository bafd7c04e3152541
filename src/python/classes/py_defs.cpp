/*
 * Implements the PyDefs caches. Names are made lazily per string-table position, checked as UTF-8
 * and interned. Id field names are derived from them, and creation plans are allocated on first
 * request. Each cache is filled once and reused for as long as the record lives.
 */
#include "python/classes/py_defs.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "python/binding/errors.hpp"
#include "python/classes/creation_plan.hpp"

#include <string_view>

namespace qz::py {

namespace {

constexpr std::string_view full_id_suffix = ".m_full";

Ref interned(std::string_view text) {
    PyObject* s = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (s != nullptr) PyUnicode_InternInPlace(&s);
    return Ref(s);
}

} // namespace

PyDefs::PyDefs(std::shared_ptr<const ClassDefs> defs)
    : defs_(std::move(defs)), names_(defs_->strings().size()) {}

PyDefs::~PyDefs() = default;

CreationPlans& PyDefs::creation_plans() const {
    if (!creation_plans_) creation_plans_ = std::make_unique<CreationPlans>();
    return *creation_plans_;
}

PyObject* PyDefs::name(StringPtr ref) const {
    const auto text = defs_->name_of(ref);
    if (!text) return nullptr;
    // References are 1-based (0 does not resolve), so index 1 uses slot 0.
    Ref& slot = names_[ref.index - 1];
    if (slot) return slot.get();
    // A failed name is never cached, so every later call checks it again and raises again.
    if (auto bad = check_utf8(*text)) {
        raise_message(PyExc_ValueError, str_cat("the name at string table position ", ref.index - 1,
                                                " is not valid UTF-8: ", bad->text()));
        return nullptr;
    }
    slot = interned(*text);
    return slot.get();
}

PyObject* PyDefs::id_field_name(StringPtr ref) const {
    PyObject* full = name(ref);
    if (full == nullptr) return nullptr;
    const std::string_view text = *defs_->name_of(ref);
    if (!text.ends_with(full_id_suffix)) return full;
    // Sized only when a first id field name is needed.
    if (id_field_names_.empty()) id_field_names_.resize(names_.size());
    Ref& slot = id_field_names_[ref.index - 1];
    // Cut at the first ".", so "a.b.m_full" gives "a".
    if (!slot) slot = interned(text.substr(0, text.find('.')));
    return slot.get();
}

} // namespace qz::py
