#pragma once

#include <cstdint>
#include <exception>

// Ending a call early. The embedding layer decides what ends one (an interrupt from the user, an
// exception raised by code that the call ran, such as a log handler); the core only asks, and
// when told to stop, leaves the way it leaves on an error, with nothing half-built kept.

#if defined(__GNUC__)
// One load from the thread pointer, also inside a shared library.
#define QZ_TLS_FAST __attribute__((tls_model("initial-exec")))
#else
#define QZ_TLS_FAST
#endif

namespace qz {

namespace detail {
extern constinit thread_local bool stop_flag QZ_TLS_FAST;
} // namespace detail

// True once the running call of this thread must end. Cheap: asked after every log record
// where the work could go on.
inline bool stop_requested() noexcept {
    return detail::stop_flag;
}

// Spreads the question "must the call end?" over a long loop: asks the embedding layer for
// pending signals once every `interval` units of work, and is otherwise a counter. One unit is
// about one item, record or element of the input, anything up to about a microsecond of work;
// heavier steps count more. Make one per call and hand it down, so that nested loops share its
// count: a fresh one asks first only after a whole interval.
class StopPoll {
  public:
    static constexpr std::uint64_t interval = 4096;

    // True when the call must end; the work counted so far is what was done before asking.
    bool stop(std::uint64_t work = 1) noexcept {
        done_ += work;
        if (done_ < interval) [[likely]]
            return false;
        return ask();
    }

    // Asks at once, for a step long enough to count as a whole interval by itself: a wait
    // that a signal broke, a MiB read or inflated.
    static bool now() noexcept {
        StopPoll poll;
        return poll.ask();
    }

  private:
    bool ask() noexcept;
    std::uint64_t done_ = 0;
};

// Thrown where the end of a call cannot be returned as an error: from under a reader that asks a
// source for more bytes, which may take long to make. The decoder that owns the reader catches it
// and ends with IoError::stopped().
struct CallStopped final : std::exception {
    const char* what() const noexcept override { return "the call was stopped"; }
};

// What the embedding layer provides and uses.
namespace stop {

// Asks whether a pending signal ends the call: true when it does, after recording it with
// `request`. Runs on the thread of the call.
using SignalPoll = bool (*)() noexcept;
// Installed once; without one, only `request` ends a call.
void install_signal_poll(SignalPoll poll) noexcept;

// Marks the running call of this thread as one that must end, or, with false, as one that
// runs on (at the start and the end of each call, around nested calls too).
inline void set_requested(bool requested) noexcept {
    detail::stop_flag = requested;
}

} // namespace stop

} // namespace qz
