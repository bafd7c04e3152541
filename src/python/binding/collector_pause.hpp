#pragma once

#include "python/binding/python.hpp"

namespace qz::py {

// Holds off the cycle collector for a scope, and restores its state after. A collection that
// starts while a large tree of new objects is being built walks every object made so far and
// frees nothing, again and again as the tree grows. Pause it only where no Python code runs,
// and resume it around any that may, so that no Python code ever sees it paused.
class CollectorPause {
  public:
    CollectorPause() noexcept : paused_(PyGC_Disable() != 0) {}
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;
    ~CollectorPause() {
        if (paused_) PyGC_Enable();
    }

    void resume() noexcept {
        if (paused_) PyGC_Enable();
    }
    void pause_again() noexcept {
        // Code that ran in between and turned the collector off itself keeps it off.
        if (paused_ && PyGC_Disable() == 0) paused_ = false;
    }

  private:
    bool paused_;
};

} // namespace qz::py
