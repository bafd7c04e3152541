#pragma once

#include "classes/class_defs.hpp"
#include "python/binding/ref.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qz::py {

class CreationPlans;

// A loaded definition set as Python sees it: the set itself, and the interned Python str of
// each of its names, made the first time it is needed. One record per loaded set, shared by
// its table, every reader and every object made through them, so no object and no attribute
// assignment ever builds a name of its own.
//
// It holds Python references, so it must be released with the interpreter lock held. It is:
// only Python objects own it, and they release it from their deallocators.
class PyDefs {
  public:
    explicit PyDefs(std::shared_ptr<const ClassDefs> defs);
    ~PyDefs();
    PyDefs(const PyDefs&) = delete;
    PyDefs& operator=(const PyDefs&) = delete;

    const ClassDefs& defs() const noexcept { return *defs_; }
    const std::shared_ptr<const ClassDefs>& shared() const noexcept { return defs_; }

    // The interned str of the name `ref` names, borrowed: it lives as long as this record.
    // Null without a Python error when `ref` does not resolve (index 0 or past the table);
    // null with ValueError naming the table position when its bytes are not valid UTF-8.
    PyObject* name(StringPtr ref) const;

    // The attribute name of a field that holds a full 64-bit id: a name ending in ".m_full"
    // is cut before its first "."; any other name is `name(ref)` itself. Borrowed, like it.
    PyObject* id_field_name(StringPtr ref) const;

    // How objects of the set's classes are created with their defaults, class by class.
    CreationPlans& creation_plans() const;

    // What an export keeps of the set's classes from one call to the next, one slot per kind of
    // export: made, filled and read by the exports alone. What they keep holds neither Python
    // references nor this record.
    enum class ExportSlot : std::uint8_t { Json, JsonStructs, Xml };
    static constexpr std::size_t export_slots = 3;
    std::shared_ptr<void>& export_cache(ExportSlot slot) const {
        return export_caches_[static_cast<std::size_t>(slot)];
    }

  private:
    std::shared_ptr<const ClassDefs> defs_;
    // By table position; filled on first use, under the interpreter lock.
    mutable std::vector<Ref> names_;
    mutable std::vector<Ref> id_field_names_;
    mutable std::unique_ptr<CreationPlans> creation_plans_;
    mutable std::shared_ptr<void> export_caches_[export_slots];
};

} // namespace qz::py
