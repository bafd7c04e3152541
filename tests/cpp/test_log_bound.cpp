// One call writes a bounded number of records of one message, then one that says how many
// were left out; repeats cost the work of one.

#include "core/log.hpp"
#include "core/stop.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using qz::log::Level;
constexpr auto target = qz::log::target::json;
// The first test's expected text assumes 100 here: 250 records less 100 written leaves 150, and
// the last one written is w99.
constexpr auto bound = qz::log::records_per_message;

class Collecting final : public qz::log::Sink {
  public:
    std::optional<qz::log::LevelSet> levels(qz::log::Target) noexcept override { return 0x1F; }
    void write(Level, qz::log::Target, std::string_view message, const char*,
               int) noexcept override {
        messages.emplace_back(message);
        // Stop is requested from inside the write of record stop_after, so the call sees it before
        // anything further is logged.
        if (messages.size() == stop_after) qz::stop::set_requested(true);
    }
    std::vector<std::string> messages;
    std::size_t stop_after = 0; // the record whose handler stops the call; 0 for none
};

class LogBound : public ::testing::Test {
  protected:
    void SetUp() override { qz::log::install(&sink); }
    void TearDown() override {
        // Uninstalling and clearing the stop flag keep one test's sink and stop from reaching the
        // next.
        qz::log::install(nullptr);
        qz::stop::set_requested(false);
    }
    // The records from `from` on.
    std::vector<std::string> since(std::size_t from) const {
        return {sink.messages.begin() + static_cast<std::ptrdiff_t>(from), sink.messages.end()};
    }
    Collecting sink;
};

// Every record of one message comes from this one place.
void warn(const std::string& text) {
    // Records with different texts still count as one message because they share this site; the
    // closing record names the last one written.
    QZ_LOG(Level::Warn, target, text);
}

std::string named(const char* prefix, std::uint32_t i) {
    std::string text = prefix;
    text += std::to_string(i);
    return text;
}

std::vector<std::string> numbered(const char* prefix, std::uint32_t count) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < count; ++i)
        out.push_back(named(prefix, i));
    return out;
}

TEST_F(LogBound, RecordsOfOneMessageAreBoundedWithinACall) {
    for (int round = 0; round < 2; ++round) { // each call counts afresh
        const std::size_t from = sink.messages.size();
        qz::log::CallScope call;
        for (std::uint32_t i = 0; i < 250; ++i)
            warn(named("w", i));
        // A second site is counted on its own and, being under the bound, is written in full
        // before the closing record that close adds.
        for (int i = 0; i < 3; ++i)
            QZ_LOG(Level::Error, target, "another message");
        call.close();
        std::vector<std::string> expected = numbered("w", bound);
        expected.insert(expected.end(), 3, "another message");
        expected.push_back("Left out 150 more records like this one: w99");
        EXPECT_EQ(since(from), expected);
    }
}

TEST_F(LogBound, AMessageWithinTheBoundGetsNoClosingRecord) {
    qz::log::CallScope call;
    for (std::uint32_t i = 0; i < bound; ++i)
        warn(named("w", i));
    call.close();
    EXPECT_EQ(sink.messages, numbered("w", bound));
}

TEST_F(LogBound, RepeatsAreFormattedOnceAndCountedWithoutBeingWritten) {
    int formatted = 0;
    const auto text = [&] {
        ++formatted;
        return std::string("Unknown type, skipping");
    };
    qz::log::CallScope call;
    for (int i = 0; i < 2; ++i) // the second run adds only to what was left out
        QZ_LOG_REPEATED(Level::Warn, target, text(), std::uint64_t{1} << 40);
    call.close();
    EXPECT_EQ(formatted, 1);
    std::vector<std::string> expected(bound, "Unknown type, skipping");
    expected.push_back("Left out 2199023255452 more records like this one: Unknown type, skipping");
    EXPECT_EQ(sink.messages, expected);
}

// The outer call is already at the bound when the inner one opens, yet all inner records appear;
// the one warn after it is the single record left out.
TEST_F(LogBound, ANestedCallCountsApartFromItsCaller) {
    qz::log::CallScope outer;
    for (std::uint32_t i = 0; i < bound; ++i)
        warn("outer");
    {
        qz::log::CallScope inner;
        for (int i = 0; i < 5; ++i)
            warn("inner");
        inner.close();
    }
    // Same site as "outer", so it counts against outer's bound though its text differs, and the
    // closing record still names "outer".
    warn("outer left out");
    outer.close();
    std::vector<std::string> expected(bound, "outer");
    expected.insert(expected.end(), 5, "inner");
    expected.push_back("Left out 1 more records like this one: outer");
    EXPECT_EQ(sink.messages, expected);
}

TEST_F(LogBound, DebugRecordsAndRecordsOutsideACallAreNotBounded) {
    {
        qz::log::CallScope call;
        for (std::uint32_t i = 0; i < 2 * bound; ++i)
            QZ_LOG(Level::Debug, target, "step");
        call.close();
    }
    for (std::uint32_t i = 0; i < 2 * bound; ++i)
        warn("outside");
    // Debug records within the call and warnings outside any call are all written, 2 * bound of
    // each.
    EXPECT_EQ(sink.messages.size(), 4 * bound);
    // Repeats are bounded everywhere, as nothing counts what they leave out outside a call.
    QZ_LOG_REPEATED(Level::Debug, target, "repeat", 1000);
    EXPECT_EQ(sink.messages.size(), 5 * bound);
}

TEST_F(LogBound, AStoppingCallWritesNoMoreRecords) {
    qz::log::CallScope call;
    sink.stop_after = 3;
    // Stop comes at the third of 50 repeats, and no further copies are written.
    QZ_LOG_REPEATED(Level::Warn, target, "repeat", 50);
    EXPECT_EQ(sink.messages.size(), 3u);
    bool formatted = false;
    // The comma expression records whether the message argument was evaluated; after a stop it is
    // not.
    QZ_LOG(Level::Error, target, (formatted = true, "never"));
    EXPECT_FALSE(formatted);
    for (std::uint32_t i = 0; i < 2 * bound; ++i)
        warn("w");
    call.close(); // no closing record either
    EXPECT_EQ(sink.messages.size(), 3u);
}

} // namespace
