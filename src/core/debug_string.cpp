#include "core/debug_string.hpp"

#include "core/escape_table.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

#include <algorithm>

namespace qz {

namespace {

// upper_bound finds the first range starting past cp, so the range just before it is the only one
// that can hold cp; cp is escaped when that range exists and ends at or after cp. This needs the
// table sorted by first code point.
bool escaped_code(std::uint32_t cp) {
    const CodeRange* end = escaped_code_ranges + escaped_code_range_count;
    const CodeRange* it =
        std::upper_bound(escaped_code_ranges, end, cp,
                         [](std::uint32_t c, const CodeRange& r) { return c < r.first; });
    return it != escaped_code_ranges && cp <= (it - 1)->last;
}

void append_escaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Quote and backslash leave the fast path here so that they reach the escapes below.
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t len;
        const std::uint32_t cp = decode_utf8_at(text, i, len);
        i += len;
        switch (cp) {
        case '"':
            out.append("\\\"");
            continue;
        case '\\':
            out.append("\\\\");
            continue;
        case '\t':
            out.append("\\t");
            continue;
        case '\r':
            out.append("\\r");
            continue;
        case '\n':
            out.append("\\n");
            continue;
        case 0:
            out.append("\\0");
            continue;
        default:
            break;
        }
        if (escaped_code(cp)) {
            out.append("\\u{");
            out.append(hex_lower(cp));
            out.push_back('}');
        } else {
            // Not escaped: the code point's bytes, from start to i, go out unchanged.
            out.append(text.substr(start, i - start));
        }
    }
}

} // namespace

void append_debug_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    if (check_utf8(text))
        append_escaped(out, utf8_lossy(text));
    else
        append_escaped(out, text);
    out.push_back('"');
}

void append_debug_name(std::string& out, std::optional<std::string_view> name) {
    if (!name) {
        out.append("None");
        return;
    }
    out.append("Some(");
    append_debug_quoted(out, *name);
    out.push_back(')');
}

std::string debug_name(std::optional<std::string_view> name) {
    std::string out;
    append_debug_name(out, name);
    return out;
}

} // namespace qz
