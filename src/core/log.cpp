/*
 * Routes log records to one installed sink and keeps floods in check. Each target's level set is
 * asked of the sink once, on the first record, and is cached in detail::kept. Inside a call, Gate
 * counts records by site, level and target in the thread's current CallLog and passes at most
 * records_per_message of each. CallScope then writes one closing record for each entry that had
 * records left out.
 */
#include "core/log.hpp"

#include "core/text.hpp"

#include <algorithm>

namespace qz::log {

namespace {
// Release on store and acquire on load let a thread that sees the pointer also see the sink's
// setup done before install.
std::atomic<Sink*> installed{nullptr};
} // namespace

// Holds one level set per target, ORed with known once the sink has answered.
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
    // A sink that gives no answer leaves the entry unset, so the next record asks again.
    const std::optional<LevelSet> levels = s->levels(target);
    if (!levels) return false;
    // Racing threads store the same answer: the sink asks each target once.
    kept[static_cast<std::size_t>(target)].store(*levels | known, std::memory_order_release);
    return (*levels & level_bit(level)) != 0;
}

} // namespace qz::log

namespace qz::log {

constinit thread_local detail::CallLog* detail::current_call QZ_TLS_FAST = nullptr;

void CallScope::write_closing_records() noexcept {
    Sink* s = sink();
    for (const detail::MessageCount& count : own_.counts) {
        if (count.left_out == 0) continue;
        // With no sink, or once the call is stopped, the entries still to come get no closing
        // record either.
        if (s == nullptr || stop_requested()) return;
        try {
            const std::string text =
                str_cat("Left out ", count.left_out, " more records like this one: ", count.last);
            s->write(count.level, count.target, text, count.site->file, count.site->line);
        } catch (...) {
            // Without memory for its text, the closing record is the one left out.
        }
    }
}

detail::Gate::Gate(const Site& site, Level level, Target target, std::uint64_t count,
                   bool repeated) noexcept
    : site_(&site), level_(level), target_(target) {
    if (count == 0 || stop_requested()) return;
    // A single record at a level past Info passes whole and uncounted, even inside a call.
    if (!repeated && level > Level::Info) {
        pass_ = count;
        return;
    }
    CallLog* call = current_call;
    if (call == nullptr) {
        // Outside any call nothing is counted: a repeated record is capped at records_per_message
        // per use, and a single one passes in full.
        pass_ = repeated ? std::min<std::uint64_t>(count, records_per_message) : count;
        return;
    }
    std::size_t at = 0;
    // Finds the entry matching site, level and target by a linear search.
    while (at < call->counts.size() &&
           (call->counts[at].site != &site || call->counts[at].level != level ||
            call->counts[at].target != target))
        ++at;
    if (at == call->counts.size()) {
        try {
            call->counts.push_back({&site, level, target, 0, 0, {}});
        } catch (...) {
            return; // a record that cannot be counted is not written
        }
    }
    MessageCount& entry = call->counts[at];
    // For example, with a cap of 10 and 8 already written, a count of 5 passes 2 and adds 3 to
    // left_out. The written count never passes the cap.
    pass_ = std::min<std::uint64_t>(count, records_per_message - entry.written);
    entry.written += pass_;
    entry.left_out += count - pass_;
    call_ = call;
    index_ = at;
}

void detail::Gate::write(std::string_view message) noexcept {
    Sink* s = sink();
    if (s == nullptr) return;
    for (std::uint64_t i = 0; i < pass_; ++i) {
        // A handler that stops the call stops the repeats too.
        if (i > 0 && stop_requested()) return;
        s->write(level_, target_, message, site_->file, site_->line);
    }
    if (call_ == nullptr) return;
    MessageCount& entry = call_->counts[index_];
    // The message is kept only once the entry is at its cap, so the closing record quotes the last
    // text written; a failed copy leaves the older text in place.
    if (entry.written == records_per_message) {
        try {
            entry.last.assign(message);
        } catch (...) {
        }
    }
}

} // namespace qz::log
