#include "core/log.hpp"

#include <atomic>

namespace qz::log {

namespace {
std::atomic<Sink*> installed{nullptr};
}

void install(Sink* s) noexcept {
    installed.store(s, std::memory_order_release);
}
Sink* sink() noexcept {
    return installed.load(std::memory_order_acquire);
}

} // namespace qz::log
