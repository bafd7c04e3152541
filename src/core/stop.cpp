/*
 * Keeps the per-thread stop flag and the installed signal poll, which StopPoll::ask consults, the
 * flag first.
 */
#include "core/stop.hpp"

#include <atomic>

namespace qz {

constinit thread_local bool detail::stop_flag QZ_TLS_FAST = false;

namespace {
std::atomic<stop::SignalPoll> signal_poll{nullptr};
} // namespace

bool StopPoll::ask() noexcept {
    // The count restarts first, so that the next ask comes a whole interval later.
    done_ = 0;
    if (stop_requested()) return true;
    const stop::SignalPoll poll = signal_poll.load(std::memory_order_acquire);
    return poll != nullptr && poll();
}

void stop::install_signal_poll(SignalPoll poll) noexcept {
    signal_poll.store(poll, std::memory_order_release);
}

} // namespace qz
