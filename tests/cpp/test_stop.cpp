// Long loops of the class-definition readers and writers, of the map-file readers and texts and
// of the inflate of object payloads end with the stopped error once the embedding layer says so,
// and ask it only once per interval of work.

#include "classes/cdb_reader.hpp"
#include "classes/cdb_writer.hpp"
#include "classes/merge.hpp"
#include "classes/xml_reader.hpp"
#include "core/hash.hpp"
#include "core/sized_inflate.hpp"
#include "core/stop.hpp"
#include "mapdata/nav_file.hpp"
#include "mapdata/poi_file.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

int asked = 0;
int stop_at = -1; // the ask that answers "stop"; -1 for never

bool counting_poll() noexcept {
    ++asked;
    if (asked != stop_at) return false;
    qz::stop::set_requested(true);
    return true;
}

class Stop : public ::testing::Test {
  protected:
    void SetUp() override {
        asked = 0;
        stop_at = -1;
        qz::stop::install_signal_poll(counting_poll);
    }
    void TearDown() override {
        qz::stop::install_signal_poll(nullptr);
        qz::stop::set_requested(false);
    }
};

TEST_F(Stop, PollAsksOncePerIntervalOfWork) {
    qz::StopPoll poll;
    for (std::uint64_t i = 1; i < qz::StopPoll::interval; ++i)
        ASSERT_FALSE(poll.stop());
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(poll.stop());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(poll.stop(qz::StopPoll::interval)); // heavy work asks at once
    EXPECT_EQ(asked, 2);
    stop_at = 3;
    EXPECT_TRUE(poll.stop(qz::StopPoll::interval));
    EXPECT_TRUE(qz::stop_requested());
}

TEST_F(Stop, ARequestMadeMeanwhileIsSeenWithoutAsking) {
    qz::StopPoll poll;
    qz::stop::set_requested(true);
    EXPECT_TRUE(qz::stop_requested());
    EXPECT_TRUE(poll.stop(qz::StopPoll::interval));
    EXPECT_EQ(asked, 0);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A database of `classes` classes of one U32 field each, every class and field named.
std::vector<std::uint8_t> database(std::uint32_t classes) {
    std::vector<std::uint8_t> out = {'q', 'z', 'c', 'd', 'b', 0};
    put_u32(out, classes);
    for (std::uint32_t i = 0; i < classes; ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'c');
        out.push_back(static_cast<std::uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
    }
    put_u32(out, classes);
    for (std::uint32_t i = 0; i < classes; ++i) {
        put_u32(out, i + 1);                    // class id
        put_u32(out, i);                        // name
        put_u32(out, 0);                        // base
        out.push_back(0);                       // server only
        out.push_back(1);                       // fields
        put_u32(out, 7);                        // field id
        put_u32(out, i);                        // name
        put_u32(out, 0);                        // flags
        out.insert(out.end(), {0, 5, 0, 0, 0}); // server only, U32, Static, Plain, no default
    }
    put_u32(out, 0);
    put_u32(out, 0);
    return out;
}

bool stopped(const qz::IoError& error) {
    return error.is_stopped() && error.kind() == qz::ErrorKind::Interrupted;
}

TEST_F(Stop, ClassDatabaseReaderWriterAndMergeEndStopped) {
    const std::vector<std::uint8_t> bytes = database(20000);
    auto client = qz::read_cdb(bytes);
    auto server = qz::read_cdb(bytes);
    ASSERT_TRUE(client.ok() && server.ok());
    ASSERT_GT(asked, 2); // the reads asked as they went

    for (int call = 0; call < 3; ++call) {
        asked = 0;
        stop_at = 2;
        qz::stop::set_requested(false);
        if (call == 0) {
            auto read = qz::read_cdb(bytes);
            ASSERT_FALSE(read.ok());
            EXPECT_TRUE(stopped(read.error()));
        } else if (call == 1) {
            auto written = qz::write_cdb(**client);
            ASSERT_FALSE(written.ok());
            EXPECT_TRUE(stopped(written.error()));
        } else {
            auto merged = qz::merge_defs(**client, **server);
            ASSERT_FALSE(merged.ok());
            EXPECT_TRUE(stopped(merged.error()));
        }
        EXPECT_EQ(asked, 2) << "call " << call; // it ended at the answer, asking no more
    }
}

TEST_F(Stop, XmlReaderEndsStopped) {
    const std::string path = ::testing::TempDir() + "qz_stop_test.xml";
    {
        std::ofstream xml(path);
        xml << "<Definitions>";
        for (int i = 0; i < 20000; ++i)
            xml << "<Class Name=\"C" << i << "\"><Property Name=\"a\" Type=\"int\"/></Class>";
        xml << "</Definitions>";
    }
    auto whole = qz::read_xml_defs(path, qz::Mode::Orvane);
    ASSERT_TRUE(whole.ok());
    ASSERT_GT(asked, 2);
    asked = 0;
    stop_at = 2;
    auto read = qz::read_xml_defs(path, qz::Mode::Orvane);
    std::remove(path.c_str());
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(stopped(read.error()));
    EXPECT_EQ(asked, 2);
}

// A points-of-interest file of `goals` goals and no other record.
std::vector<std::uint8_t> poi_data(std::uint32_t goals) {
    std::vector<std::uint8_t> out;
    put_u32(out, 0); // zone names
    put_u32(out, goals);
    for (std::uint32_t i = 0; i < goals; ++i) {
        put_u32(out, i);
        put_u32(out, 0);                  // goal id
        out.insert(out.end(), {0, 1, 0}); // no quest helper, zone id
        put_u32(out, i);
        put_u32(out, 0); // template id
        for (std::uint32_t c = 0; c < 3; ++c)
            put_u32(out, 0x3FC00000); // 1.5
        out.insert(out.end(), {1, 0});
    }
    for (int list = 0; list < 4; ++list)
        put_u32(out, 0);
    return out;
}

// A graph of positions of `count` nodes and as many edges, as inflated data.
std::vector<std::uint8_t> nav_data(std::uint16_t count) {
    std::vector<std::uint8_t> out = {
        1, 0, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8), 0, 0};
    for (std::uint16_t i = 0; i < count; ++i) {
        for (std::uint32_t c = 0; c < 3; ++c)
            put_u32(out, 0x3FC00000);
        out.insert(out.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
    }
    put_u32(out, count);
    for (std::uint16_t i = 0; i < count; ++i)
        put_u32(out, i);
    return out;
}

std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

// Runs `call` once to the end, then again told to stop at the second ask: `stopped_ok` tells
// whether that run's result is the stopped one, and it must have asked no more after it.
template <class Call> void ends_at_second_ask(Call call) {
    asked = 0;
    stop_at = -1;
    qz::stop::set_requested(false);
    ASSERT_TRUE(call(false));
    ASSERT_GT(asked, 2); // it asked as it went
    asked = 0;
    stop_at = 2;
    EXPECT_TRUE(call(true));
    EXPECT_EQ(asked, 2);
}

TEST_F(Stop, MapFileReadersAndTextsEndStopped) {
    const std::vector<std::uint8_t> poi = poi_data(30000);
    const std::vector<std::uint8_t> nav = nav_data(60000);
    const std::vector<std::uint8_t> nav_stream = deflated(nav);
    // A small stream that inflates to far more than it holds, every byte of it looked at.
    const std::vector<std::uint8_t> zeros = deflated(std::vector<std::uint8_t>(32 << 20));
    qz::json::Buffer buffer;
    auto poi_file = qz::parse_poi_data(poi);
    auto nav_file = qz::parse_nav_data(nav);
    ASSERT_TRUE(poi_file.ok() && nav_file.ok());

    ends_at_second_ask([&](bool stopping) {
        auto read = qz::parse_poi_data(poi);
        return stopping ? !read.ok() && stopped(read.error()) : read.ok();
    });
    ends_at_second_ask([&](bool stopping) {
        auto read = qz::parse_nav_data(nav);
        return stopping ? !read.ok() && stopped(read.error()) : read.ok();
    });
    for (const auto* stream : {&nav_stream, &zeros})
        ends_at_second_ask([&](bool stopping) {
            auto read = qz::parse_nav_stream(*stream);
            return stopping ? !read.ok() && stopped(read.error()) : read.ok();
        });

    ends_at_second_ask(
        [&](bool stopping) { return qz::poi_to_json(*poi_file, buffer).has_value() != stopping; });
    ends_at_second_ask(
        [&](bool stopping) { return qz::nav_to_json(*nav_file, buffer).has_value() != stopping; });
}

// The payload of an object file is judged whole before it is read, a MiB of output or of input
// at a time: a small stream may inflate to gigabytes, or pass over as much input that gives
// none.
TEST_F(Stop, ObjectPayloadInflateEndsStopped) {
    const std::vector<std::uint8_t> zeros = deflated(std::vector<std::uint8_t>(32 << 20));
    // An empty stored block, not the last, repeated: 8 MiB of input, no output.
    std::vector<std::uint8_t> empty_blocks = {0x78, 0x01};
    for (int i = 0; i < (8 << 20) / 5; ++i)
        empty_blocks.insert(empty_blocks.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
    for (const std::vector<std::uint8_t>* stream : {&zeros, &std::as_const(empty_blocks)})
        ends_at_second_ask([&](bool stopping) {
            auto inflated = qz::inflate_to_size(*stream, 32 << 20);
            return stopping ? !inflated.ok() && stopped(inflated.error()) : inflated.ok();
        });
}

// A payload that is not held whole is inflated again as a reader goes through it: a reader that
// jumps far ahead makes it inflate all that lies between, asking as it goes.
TEST_F(Stop, ReadingAPayloadNotHeldWholeEndsStopped) {
    const std::vector<std::uint8_t> zeros = deflated(std::vector<std::uint8_t>(64 << 20));
    auto inflated = qz::inflate_to_size(zeros, 64 << 20);
    ASSERT_TRUE(inflated.ok());
    auto read_at_end = [&] {
        qz::BitReader reader = inflated->reader();
        return reader.read(8).has_value() && reader.skip(std::uint64_t{63} << 23) &&
               reader.read(8).has_value();
    };
    asked = 0;
    ASSERT_TRUE(read_at_end());
    ASSERT_GT(asked, 2);
    asked = 0;
    stop_at = 2;
    EXPECT_THROW(read_at_end(), qz::CallStopped);
    EXPECT_EQ(asked, 2);
}

// A points-of-interest file whose one zone name, of a MiB, every record of the other lists
// names, `records` of each: its text is far longer than the file.
std::vector<std::uint8_t> poi_of_one_long_name(std::uint32_t records) {
    const std::string name(1 << 20, 'x');
    const std::uint32_t key = qz::orv_hash(name);
    std::vector<std::uint8_t> out;
    put_u32(out, 1);
    put_u32(out, static_cast<std::uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    put_u32(out, records); // goals of zone 0
    out.insert(out.end(), records * std::size_t{33}, 0);
    for (int keyed = 0; keyed < 2; ++keyed) { // interactive goals, teleporter groups
        put_u32(out, records);
        for (std::uint32_t i = 0; i < records; ++i) {
            put_u32(out, key);
            put_u32(out, 0);
        }
    }
    put_u32(out, 0); // goal adjectives
    put_u32(out, records);
    for (std::uint32_t i = 0; i < records; ++i) {
        put_u32(out, key);
        put_u32(out, 0); // an empty mob_nif
    }
    return out;
}

// A graph of zones whose `count` names are a MiB each, as inflated data.
std::vector<std::uint8_t> zone_map_of_long_names(std::uint16_t count) {
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(count), 0,
                                     static_cast<std::uint8_t>(count), 0};
    out.insert(out.end(), count * std::size_t{14}, 1);
    out.insert(out.end(), {1, 1, 0, 0, 1, 1, 1, 1, 1, 1}); // no edges
    for (std::uint16_t i = 0; i < count; ++i) {
        put_u32(out, 1 << 20);
        out.insert(out.end(), std::size_t{1} << 20, 'a');
    }
    return out;
}

// What a text writes counts too, not only the records it writes: a few records may name a
// long text again and again.
TEST_F(Stop, MapFileTextsCountWhatTheyWrite) {
    auto poi_file = qz::parse_poi_data(poi_of_one_long_name(6));
    auto nav_file = qz::parse_nav_data(zone_map_of_long_names(24));
    ASSERT_TRUE(poi_file.ok() && nav_file.ok());
    qz::json::Buffer buffer;
    ends_at_second_ask(
        [&](bool stopping) { return qz::poi_to_json(*poi_file, buffer).has_value() != stopping; });
    ends_at_second_ask(
        [&](bool stopping) { return qz::nav_to_json(*nav_file, buffer).has_value() != stopping; });
}

} // namespace
