#include "log_sink.hpp"

#include "check.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"

namespace qz::fuzz {

namespace {

class CheckingSink final : public log::Sink {
  public:
    bool enabled(log::Level, std::string_view) override { return true; }
    void write(log::Level, std::string_view target, std::string_view message, const char* file,
               int line) override {
        FUZZ_CHECK(!target.empty() && file != nullptr && line > 0, "a record without a source");
        FUZZ_CHECK(!message.empty(), "an empty log message");
        FUZZ_CHECK(!check_utf8(message), "a log message that is not UTF-8");
    }
};

} // namespace

void install_checking_sink() {
    static CheckingSink sink;
    log::install(&sink);
}

} // namespace qz::fuzz
