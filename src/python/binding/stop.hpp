#pragma once

#include "core/log.hpp"
#include "core/stop.hpp"
#include "python/binding/errors.hpp"

#include <cstddef>
#include <utility>

namespace qz::py {

// What stops a call: an exception that is not an `Exception` (KeyboardInterrupt, SystemExit,
// ...), raised by Python code that the call ran, or any exception raised by a signal handler.
// It is kept for the thread until the call's boundary raises it, in place of whatever the call
// made of the rest of its work; the core sees only `stop_requested()`.

// Whether the pending exception stops the running call rather than being one of its results.
bool pending_stops_call() noexcept;

// Takes the pending exception as what stops the running call of this thread, its traceback
// kept. A call stopped already keeps its first reason and drops this one. Outside any call
// there is nothing to stop: false, with the exception still pending.
bool keep_stop() noexcept;

// True while a stop is kept for this thread's call.
bool stop_kept() noexcept;

// Puts the kept exception in the error indicator, for Python-layer code that saw a stop and
// returns its failure: `return raise_stopped();`.
std::nullptr_t raise_stopped() noexcept;

// Lets long loops of the core ask for pending signals; installed once, with the module.
void install_signal_poll() noexcept;

// The life of one call into the module, from its entry point to its return. Each call starts
// unstopped with log counts of its own (a call made by a log handler of another one included)
// and gives the outer call its state back at its end.
class CallBoundary;
namespace detail {
// The innermost call running on this thread; null between calls.
extern constinit thread_local CallBoundary* this_call QZ_TLS_FAST;
} // namespace detail

// Entering and leaving cost a few loads and stores: every entry point has one.
class CallBoundary {
  public:
    CallBoundary() noexcept : outer_(detail::this_call) {
        detail::this_call = this;
        stop::set_requested(false);
    }
    ~CallBoundary() {
        detail::this_call = outer_;
        stop::set_requested(outer_ != nullptr && outer_->value_);
    }
    CallBoundary(const CallBoundary&) = delete;
    CallBoundary& operator=(const CallBoundary&) = delete;

    // The call's result as the interpreter gets it: after the call's closing log records
    // (whose handlers may stop the call still), the kept stop in place of what the call
    // returned, if the call was stopped.
    PyObject* finish(PyObject* result) noexcept {
        log_.close();
        return value_ ? stopped(result) : result;
    }

  private:
    friend bool keep_stop() noexcept;
    friend bool stop_kept() noexcept;
    friend std::nullptr_t raise_stopped() noexcept;

    PyObject* stopped(PyObject* result) noexcept;

    CallBoundary* outer_;
    // The exception that stopped this call, with its traceback.
    Ref type_, value_, traceback_;
    log::CallScope log_;
};

// Runs the body of an entry point within its boundary; a C++ exception that escapes becomes
// the internal-error exception.
template <class F> PyObject* entry_call(F&& body) noexcept {
    CallBoundary call;
    return call.finish(guard<PyObject*>(nullptr, std::forward<F>(body)));
}

} // namespace qz::py
