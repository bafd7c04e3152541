/*
 * Installs a log sink that turns on every level for every target and aborts on a record with no
 * source file or line, an empty message, or a message that is not UTF-8.
 */
#include "log_sink.hpp"

#include "check.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"

namespace qz::fuzz {

namespace {

class CheckingSink final : public log::Sink {
  public:
    std::optional<log::LevelSet> levels(log::Target) noexcept override { return 0x1F; }
    void write(log::Level, log::Target, std::string_view message, const char* file,
               int line) noexcept override {
        FUZZ_CHECK(file != nullptr && line > 0, "a record without a source");
        FUZZ_CHECK(!message.empty(), "an empty log message");
        FUZZ_CHECK(!check_utf8(message), "a log message that is not UTF-8");
    }
};

} // namespace

void install_checking_sink() {
    // The sink is a function-local static, so every call installs the same object, which lives
    // until the process ends.
    static CheckingSink sink;
    log::install(&sink);
}

} // namespace qz::fuzz
