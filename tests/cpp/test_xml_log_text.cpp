// The XML library quotes the document in some of its messages, cut at a byte count that can
// fall inside a character. What reaches the log is valid UTF-8 all the same.

#include "classes/xml_reader.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class Collecting final : public qz::log::Sink {
  public:
    std::optional<qz::log::LevelSet> levels(qz::log::Target) noexcept override { return 0x1F; }
    void write(qz::log::Level, qz::log::Target, std::string_view message, const char*,
               int) noexcept override {
        messages.emplace_back(message);
    }
    std::vector<std::string> messages;
};

// An unterminated comment whose quoted start ends in the first byte of a two-byte character.
constexpr char document[] = "<?xv rlemsio\"ding=\"utf-9\"?>\n<!--der De</DefiS\xd1\xb3Qnit[ions>\n"
                            "  <Pr\"er=\"Static* Degau <ECOpe=\"afiS\xd1\xb3Qniiti ns>\n";

} // namespace

TEST(XmlReaderMessages, QuotedDocumentTextIsValidUtf8) {
    const std::string path = ::testing::TempDir() + "qz_xml_log_text.xml";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(document, f);
        std::fclose(f);
    }
    Collecting sink;
    qz::log::install(&sink);
    const auto defs = qz::read_xml_defs(path, qz::Mode::Orvane);
    qz::log::install(nullptr);
    std::remove(path.c_str());
    ASSERT_TRUE(defs.ok());
    ASSERT_EQ(sink.messages.size(), 1u);
    const std::string& message = sink.messages[0];
    EXPECT_FALSE(qz::check_utf8(message)) << message;
    EXPECT_EQ(message.rfind("Error: 4:1 Comment not terminated", 0), 0u) << message;
    EXPECT_EQ(message.substr(message.size() - 3), "\xef\xbf\xbd") << message;
}
