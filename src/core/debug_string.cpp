#include "core/debug_string.hpp"

#include "core/escape_table.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

#include <algorithm>

namespace qz {

namespace {

bool escaped_code(std::uint32_t cp) {
    const CodeRange* end = escaped_code_ranges + escaped_code_range_count;
    const CodeRange* it =
        std::upper_bound(escaped_code_ranges, end, cp,
                         [](std::uint32_t c, const CodeRange& r) { return c < r.first; });
    return it != escaped_code_ranges && cp <= (it - 1)->last;
}

// Decodes one code point of valid UTF-8 at `i` and advances past it.
std::uint32_t next_code(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
    std::uint32_t cp = extra == 3   ? b0 & 0x07
                       : extra == 2 ? b0 & 0x0F
                       : extra == 1 ? b0 & 0x1F
                                    : b0;
    ++i;
    for (; extra > 0; --extra, ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

void append_escaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const std::size_t start = i;
        const std::uint32_t cp = next_code(text, i);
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
