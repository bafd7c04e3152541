#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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

} // namespace qz::log

// The message expression is evaluated only when the record would be kept.
#define QZ_LOG(level, target, message)                                                             \
    do {                                                                                           \
        if (::qz::log::enabled((level), (target)))                                                 \
            ::qz::log::sink()->write((level), (target), (message), __FILE__, __LINE__);            \
    } while (0)
