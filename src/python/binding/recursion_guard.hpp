#pragma once

#include "python/binding/python.hpp"

namespace qz::py {

// One level of a walk that Python data can make deep. While it is entered it counts against
// the interpreter's recursion limit, so a walk started near that limit, or from a thread with a
// small stack, ends with RecursionError instead of exhausting the stack. Each guard that
// entered leaves on destruction, so entering and leaving always pair up.
class RecursionGuard {
  public:
    // `where` completes "maximum recursion depth exceeded": " while ...". Static text.
    explicit RecursionGuard(const char* where) noexcept
        : entered_(Py_EnterRecursiveCall(where) == 0) {}
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
    ~RecursionGuard() {
        if (entered_) Py_LeaveRecursiveCall();
    }

    // False with RecursionError set when the limit was reached.
    explicit operator bool() const noexcept { return entered_; }

  private:
    bool entered_;
};

} // namespace qz::py
