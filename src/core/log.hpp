#pragma once

#include <cstdint>
#include <string_view>

namespace qz::log {

enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

// The four sources that write records.
namespace target {
inline constexpr std::string_view classes_xml = "qzclass::classes::xml";
inline constexpr std::string_view python = "qzclass::python_wrappers";
inline constexpr std::string_view json = "qzclass::json";
inline constexpr std::string_view deserialize = "qzclass::bin_xml::deserialize";
} // namespace target

// Receives the records. The core asks enabled() first so that it never formats a message
// that nobody reads.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual bool enabled(Level level, std::string_view target) = 0;
    virtual void write(Level level, std::string_view target, std::string_view message,
                       const char* file, int line) = 0;
};

// Installed once by the embedding layer; without a sink every record is dropped.
void install(Sink* sink) noexcept;
Sink* sink() noexcept;

inline bool enabled(Level level, std::string_view target) {
    Sink* s = sink();
    return s != nullptr && s->enabled(level, target);
}

} // namespace qz::log

// The message expression is evaluated only when the record would be kept.
#define QZ_LOG(level, target, message)                                                             \
    do {                                                                                           \
        if (::qz::log::enabled((level), (target)))                                                 \
            ::qz::log::sink()->write((level), (target), (message), __FILE__, __LINE__);            \
    } while (0)
