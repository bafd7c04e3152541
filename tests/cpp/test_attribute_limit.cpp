// The watch for start tags with too many attributes finds the same tag wherever the pieces of
// a document end, in UTF-8 and in UTF-16 of either byte order, a piece ending inside a
// character included; the bytes of a wide character are no markup.

#include "classes/xml/attribute_limit.hpp"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using qz::xml::AttributeLimit;

constexpr std::size_t limit = 4;

enum class Encoding { Utf8, Utf16Le, Utf16Be };

// `text` in the encoding; its characters are ASCII but for U+3C3D, whose bytes in either order
// are those of "<" and "=". UTF-16 text begins with a byte order mark when `mark`.
std::string encoded(const std::u16string& text, Encoding encoding, bool mark) {
    std::string out;
    const std::u16string all = mark ? u"\uFEFF" + text : text;
    for (const char16_t c : all) {
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        if (encoding == Encoding::Utf8) {
            if (c == u'\u3C3D')
                out += "\xE3\xB0\xBD";
            else if (c != u'\uFEFF')
                out += low;
        } else if (encoding == Encoding::Utf16Le) {
            out += {low, high};
        } else {
            out += {high, low};
        }
    }
    return out;
}

// Where in `document` the watch, fed pieces of `piece` bytes, finds a tag over the limit: the
// offset of its "<", or the start of the piece that shows it when the tag began before.
std::optional<std::size_t> found_at(const std::string& document, std::size_t piece) {
    AttributeLimit watch(limit);
    for (std::size_t start = 0; start < document.size(); start += piece) {
        const std::string_view bytes =
            std::string_view(document).substr(start, std::min(piece, document.size() - start));
        if (auto over = watch.scan_document(bytes)) return start + *over;
    }
    return std::nullopt;
}

struct Case {
    Encoding encoding;
    bool mark;
};

class AttributeLimitPieces : public ::testing::TestWithParam<Case> {};

TEST_P(AttributeLimitPieces, FindsTheSameTagWhereverPiecesEnd) {
    const auto [encoding, mark] = GetParam();
    const std::u16string before = u"<?xml version=\"1.0\"?><D><!-- ====== --><C a='=====' b='1'/>"
                                  u"<C>\u3C3D\u3C3D\u3C3D\u3C3D\u3C3D\u3C3D</C>";
    const std::u16string wide = u"<C a='1' b='2' c='3' d='4' e='5'/>";
    const std::string fine = encoded(before + u"</D>", encoding, mark);
    const std::string over = encoded(before + wide + u"</D>", encoding, mark);
    // Where the wide tag begins, and where its fifth "=" ends.
    const std::size_t tag = encoded(before, encoding, mark).size();
    const std::size_t shown = encoded(before + wide.substr(0, 29), encoding, mark).size();
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{8192}}) {
        EXPECT_EQ(found_at(fine, piece), std::nullopt) << piece;
        const std::size_t piece_start = (shown - 1) / piece * piece;
        EXPECT_EQ(found_at(over, piece), std::max(tag, piece_start)) << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, AttributeLimitPieces,
                         ::testing::Values(Case{Encoding::Utf8, false},
                                           Case{Encoding::Utf16Le, true},
                                           Case{Encoding::Utf16Le, false},
                                           Case{Encoding::Utf16Be, true},
                                           Case{Encoding::Utf16Be, false}));

} // namespace
