/*
 * Validates, repairs, decodes, encodes and trims UTF-8. One shared classifier, step, measures the
 * sequence at a position. check_utf8 uses it to report the first fault, and utf8_lossy uses it to
 * copy good sequences and replace bad ones. decode_utf8_at assumes valid input; trim_unicode_space
 * uses it from both ends of the text.
 */
#include "core/utf8.hpp"

#include "core/text.hpp"

#include <cstdint>

namespace qz {

namespace {

// Result of classifying the bytes at one position; for an invalid sequence, len is how many bytes
// to skip before trying again.
struct Step {
    std::size_t len; // bytes of the valid character, or of the invalid subpart
    bool valid;
    bool truncated; // the input ended inside a sequence that was valid so far
};

// Reads at most need bytes and never past avail. The lead byte sets the length, and narrowed
// bounds on the second byte shut out overlong forms, surrogates and values above U+10FFFF.
Step step(const unsigned char* p, std::size_t avail) noexcept {
    const unsigned b0 = p[0];
    // ASCII is a full character by itself.
    if (b0 < 0x80) return {1, true, false};
    std::size_t need;
    // Bounds for the next continuation byte; only the second byte can get narrower ones.
    unsigned lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        need = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        // Covers 0x80 to 0xC1 (stray continuations and overlong two-byte leads) and 0xF5 to 0xFF;
        // each counts as a one-byte fault.
        return {1, false, false};
    }
    for (std::size_t k = 1; k < need; ++k) {
        // Input ran out after k bytes that were all acceptable, e.g. a final "\xE2\x82" gives {2,
        // false, true}.
        if (k >= avail) return {k, false, true};
        const unsigned b = p[k];
        // The faulty byte is not counted, so with "\xE2\x41" only the lead is skipped and 'A' is
        // read next.
        if (b < lo || b > hi) return {k, false, false};
        lo = 0x80;
        hi = 0xBF;
    }
    return {need, true, false};
}

} // namespace

std::string Utf8Error::text() const {
    // Without error_len the input ended mid-sequence, which is the second message form.
    if (error_len)
        return str_cat("invalid utf-8 sequence of ", *error_len, " bytes from index ", valid_up_to);
    return str_cat("incomplete utf-8 byte sequence from index ", valid_up_to);
}

std::optional<Utf8Error> check_utf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII runs are the common case.
        while (i + 8 <= n) {
            std::uint64_t w;
            // The 8 bytes are copied rather than read through a cast, so any alignment of the
            // input works.
            __builtin_memcpy(&w, p + i, 8);
            // The mask picks each byte's high bit; any set bit means a non-ASCII byte, which step
            // then handles one character at a time.
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const Step s = step(p + i, n - i);
        if (!s.valid) {
            Utf8Error e;
            // valid_up_to is the byte offset where the bad sequence starts, which is also the
            // length of the valid prefix.
            e.valid_up_to = i;
            // error_len stays empty for a truncated tail, so callers can tell "needs more bytes"
            // from "wrong bytes".
            if (!s.truncated) e.error_len = s.len;
            return e;
        }
        i += s.len;
    }
    return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const Step s = step(p + i, n - i);
        // Each invalid subpart, whatever its length, becomes one U+FFFD, and the output does not
        // grow by more than that.
        if (s.valid)
            out.append(bytes.substr(i, s.len));
        else
            out.append("\xEF\xBF\xBD");
        i += s.len;
    }
    return out;
}

namespace {

// The code points listed are the ones with the Unicode White_Space property, including the ASCII
// controls 0x09 to 0x0D.
bool is_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace

char32_t decode_utf8_at(std::string_view s, std::size_t i, std::size_t& len) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        len = 1;
        return b0;
    }
    // The length comes from the lead byte alone, so the input must be valid UTF-8 for it to be
    // right.
    len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    // 0x7F >> len keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07
    // for four. For example, C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = b0 & (0x7F >> len);
    // The bound on s.size() stops a cut-off sequence from reading past the view, though the value
    // is then incomplete.
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // For example, U+00E9 becomes C3 A9; U+20AC in the next branch becomes E2 82 AC.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string_view trim_unicode_space(std::string_view text) noexcept {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t len;
        if (!is_space(decode_utf8_at(text, start, len))) break;
        start += len;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t begin = end - 1;
        // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character,
        // never crossing start.
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
            --begin;
        std::size_t len;
        if (!is_space(decode_utf8_at(text, begin, len))) break;
        end = begin;
    }
    // The result is a view into text, so it must not outlive the caller's buffer.
    return text.substr(start, end - start);
}

} // namespace qz
