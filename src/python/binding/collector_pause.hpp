#pragma once

#include "python/binding/python.hpp"

namespace qz::py {

// Holds off the cycle collector for a scope, and restores its state after. A collection that
// starts while a large tree of new objects is being built walks every object made so far and
// frees nothing, again and again as the tree grows. Use it only around work that runs no
// Python code, so that nothing can tell the collector was paused.
class CollectorPause {
  public:
    CollectorPause() noexcept : was_enabled_(PyGC_Disable() != 0) {}
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;
    ~CollectorPause() {
        if (was_enabled_) PyGC_Enable();
    }

  private:
    bool was_enabled_;
};

} // namespace qz::py
