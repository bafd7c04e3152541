#pragma once

#include "core/stop.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::log {

enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

// The four sources that write records, each an index into the fixed tables below.
enum class Target : std::uint8_t { ClassesXml, PythonWrappers, Json, Deserialize };
inline constexpr std::size_t target_count = 4;

namespace target {
inline constexpr Target classes_xml = Target::ClassesXml;
inline constexpr Target python = Target::PythonWrappers;
inline constexpr Target json = Target::Json;
inline constexpr Target deserialize = Target::Deserialize;
} // namespace target

// "qzclass::classes::xml", ...: the name a record carries.
constexpr std::string_view target_name(Target target) noexcept {
    constexpr std::array<std::string_view, target_count> names = {
        "qzclass::classes::xml", "qzclass::python_wrappers", "qzclass::json",
        "qzclass::bin_xml::deserialize"};
    return names[static_cast<std::size_t>(target)];
}

// A set of levels, one bit per level.
using LevelSet = std::uint8_t;
constexpr LevelSet level_bit(Level level) noexcept {
    return static_cast<LevelSet>(1u << (static_cast<unsigned>(level) - 1));
}

// Receives the records.
class Sink {
  public:
    virtual ~Sink() = default;
    // The levels a target keeps, asked at its first record and kept for the life of the
    // process; none when the sink cannot tell yet, which drops the record and asks again at
    // the next one.
    virtual std::optional<LevelSet> levels(Target target) noexcept = 0;
    // Only records of levels the target keeps arrive here.
    virtual void write(Level level, Target target, std::string_view message, const char* file,
                       int line) noexcept = 0;
};

// Installed once by the embedding layer; without a sink every record is dropped.
void install(Sink* sink) noexcept;
Sink* sink() noexcept;

namespace detail {
// Per target, the levels it keeps once they are known, with `known` set; 0 before.
inline constexpr LevelSet known = 0x80;
extern std::array<std::atomic<LevelSet>, target_count> kept;
// A target's first record: asks the sink and fills its entry.
bool first_record(Level level, Target target) noexcept;
} // namespace detail

// Asked before a message is formatted, so that the core never formats one nobody reads; after
// a target's first record the answer is one load.
inline bool enabled(Level level, Target target) noexcept {
    const LevelSet levels =
        detail::kept[static_cast<std::size_t>(target)].load(std::memory_order_acquire);
    if (levels & detail::known) return (levels & level_bit(level)) != 0;
    return detail::first_record(level, target);
}

// Where records come from: one place per QZ_LOG in the code. Records of one place are
// records of one message, whatever their texts: those vary with offsets and names.
struct Site {
    const char* file;
    int line;
};

// One call into the core, as the embedding layer sees it. Within a call, the records of one
// message at info level and above are bounded: the first `records_per_message` pass, and at
// the end of the call one more record says how many were left out. A small input must not
// turn into millions of lines, while one with a handful of warnings logs them all. Debug and
// trace records, which a user asks for to follow each step, are not bounded, except for
// repeats. Calls nest (a log handler may make one): each counts apart, and the outer one's
// counts are back when the inner one ends. Outside any call, only repeats are bounded.
inline constexpr std::uint32_t records_per_message = 100;

namespace detail {
struct MessageCount {
    const Site* site;
    Level level;
    Target target;
    std::uint64_t written = 0, left_out = 0;
    std::string last; // the text of the last record written, once the bound is reached
};
struct CallLog {
    std::vector<MessageCount> counts;
};
// The call running on this thread, if any.
extern constinit thread_local CallLog* current_call QZ_TLS_FAST;
} // namespace detail

// Entering and leaving a call cost a few loads and stores: every entry point has one.
class CallScope {
  public:
    CallScope() noexcept : outer_(detail::current_call) { detail::current_call = &own_; }
    ~CallScope() { detail::current_call = outer_; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // Writes the closing records of the messages that were cut short, unless the call is
    // stopping. Called once, when the call's work is done.
    void close() noexcept {
        if (!own_.counts.empty()) write_closing_records();
    }

  private:
    void write_closing_records() noexcept;

    detail::CallLog own_;
    detail::CallLog* outer_;
};

namespace detail {

// How many of `count` records of `site` may be written now, the rest counted as left out:
// a gate to write them through. None at all while the call is stopping.
class Gate {
  public:
    Gate(const Site& site, Level level, Target target, std::uint64_t count, bool repeated) noexcept;
    explicit operator bool() const noexcept { return pass_ != 0; }
    // Writes the admitted records, each with this text, as long as the call is not stopped.
    void write(std::string_view message) noexcept;

  private:
    const Site* site_;
    Level level_;
    Target target_;
    std::uint64_t pass_ = 0;
    CallLog* call_ = nullptr;
    std::size_t index_ = 0;
};

} // namespace detail

} // namespace qz::log

// The message expression is evaluated only when the record would be kept, and not when the
// bound of its message leaves it out.
#define QZ_LOG(level, target, message)                                                             \
    do {                                                                                           \
        static constexpr ::qz::log::Site qz_log_site{__FILE__, __LINE__};                          \
        if (::qz::log::enabled((level), (target)))                                                 \
            if (::qz::log::detail::Gate qz_log_gate{qz_log_site, (level), (target), 1, false})     \
                qz_log_gate.write((message));                                                      \
    } while (0)

// The same record `count` times, for items that all do the same thing: as many as the bound
// lets through are written, and the rest are counted, at a cost that does not grow with
// `count`. The message expression is evaluated once at most.
#define QZ_LOG_REPEATED(level, target, message, count)                                             \
    do {                                                                                           \
        static constexpr ::qz::log::Site qz_log_site{__FILE__, __LINE__};                          \
        if (::qz::log::enabled((level), (target)))                                                 \
            if (::qz::log::detail::Gate qz_log_gate{qz_log_site, (level), (target), (count),       \
                                                    true})                                         \
                qz_log_gate.write((message));                                                      \
    } while (0)
