#include "core/log.hpp"

namespace qz::log {

namespace {
std::atomic<Sink*> installed{nullptr};
} // namespace

std::array<std::atomic<LevelSet>, target_count> detail::kept{};

void install(Sink* s) noexcept {
    installed.store(s, std::memory_order_release);
}
Sink* sink() noexcept {
    return installed.load(std::memory_order_acquire);
}

bool detail::first_record(Level level, Target target) noexcept {
    Sink* s = sink();
    if (s == nullptr) return false;
    const std::optional<LevelSet> levels = s->levels(target);
    if (!levels) return false;
    // Racing threads store the same answer: the sink asks each target once.
    kept[static_cast<std::size_t>(target)].store(*levels | known, std::memory_order_release);
    return (*levels & level_bit(level)) != 0;
}

} // namespace qz::log
