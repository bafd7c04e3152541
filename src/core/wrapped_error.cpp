/*
 * Renders an error message with its list of causes, indenting each cause's continuation lines so
 * that multi-line causes stay aligned under their first line.
 */
#include "core/wrapped_error.hpp"

#include <string_view>

namespace qz {

namespace {
// Copies text, adding indent blanks after each newline, e.g. "a\nb" with 4 gives "a\n    b". It
// adds nothing before the first line or after the end.
void append_indented(std::string& out, std::string_view text, std::size_t indent) {
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        out.append(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
        if (nl == std::string_view::npos) return;
        out.push_back('\n');
        out.append(indent, ' ');
        start = nl + 1;
    }
}
} // namespace

std::string WrappedError::render() const {
    std::string out = message;
    if (causes.empty()) return out;
    out.append("\n\nCaused by:");
    if (causes.size() == 1) {
        out.append("\n    ");
        // The single cause starts after the same four blanks used for its continuation lines.
        append_indented(out, causes.front(), 4);
        return out;
    }
    for (std::size_t i = 0; i < causes.size(); ++i) {
        const std::string number = std::to_string(i);
        out.push_back('\n');
        // Right-aligns the index in five columns; together with ": " that makes 7, the
        // continuation indent. Indexes of five or more digits are not padded.
        out.append(number.size() < 5 ? 5 - number.size() : 0, ' ');
        out.append(number);
        out.append(": ");
        append_indented(out, causes[i], 7);
    }
    return out;
}

} // namespace qz
