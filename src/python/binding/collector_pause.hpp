#pragma once

#include "python/binding/python.hpp"

#include <utility>

namespace qz::py {

// Holds off the cycle collector for a scope, and restores its state after. A collection that
// starts while a large tree of new objects is being built walks every object made so far and
// frees nothing, again and again as the tree grows. Pause it only where no Python code runs,
// and resume it around any that may, so that no Python code ever sees it paused.
class CollectorPause {
  public:
    CollectorPause() noexcept
        : paused_(PyGC_Disable() != 0), holding_(paused_), outer_(std::exchange(current_, this)) {}
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;
    ~CollectorPause() {
        current_ = outer_;
        if (holding_) PyGC_Enable();
    }

    void resume() noexcept {
        if (holding_) PyGC_Enable();
        holding_ = false;
    }
    void pause_again() noexcept {
        // Code that ran in between and turned the collector off itself keeps it off.
        if (paused_ && PyGC_Disable() == 0) paused_ = false;
        holding_ = paused_;
    }

    // Lifts the pause this thread holds, if any, while Python code that the pause cannot see
    // coming runs: the handlers of pending signals, which a long loop runs when it asks
    // whether to stop.
    class Lifted {
      public:
        Lifted() noexcept : pause_(current_ != nullptr && current_->holding_ ? current_ : nullptr) {
            if (pause_ != nullptr) pause_->resume();
        }
        Lifted(const Lifted&) = delete;
        Lifted& operator=(const Lifted&) = delete;
        ~Lifted() {
            if (pause_ != nullptr) pause_->pause_again();
        }

      private:
        CollectorPause* pause_;
    };

  private:
    // Whether this pause turned the collector off, and whether it holds it off now.
    bool paused_;
    bool holding_;
    CollectorPause* outer_;
    // The innermost pause of this thread.
    static inline thread_local CollectorPause* current_ = nullptr;
};

} // namespace qz::py
