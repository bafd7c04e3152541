#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::json {

enum class Layout {
    // Two blanks of indentation per level, one member or element a line, ": " after keys.
    Pretty,
    // No blanks and no line breaks.
    Compact,
};

// Writes JSON text straight into a growing buffer, with no tree in between. The caller picks
// how each number is written: an f32 by the single-precision rule, a double by the double
// rule, 64-bit integers in full. Strings must be UTF-8; they are escaped, not checked.
//
// The caller keeps the structure well formed (a key before each member value, every container
// closed); the writer does not check it.
class Writer {
public:
    explicit Writer(Layout layout, std::size_t reserve = 128);

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // The key of the next member of the innermost object.
    void key(std::string_view name);

    void null();
    void boolean(bool v);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f32(float v);
    void f64(double v);
    void string(std::string_view text);

    std::string& text() noexcept { return out_; }
    std::string take() noexcept { return std::move(out_); }

private:
    void open(char bracket);
    void close(char bracket);
    // Places the separator, line break and indentation of an element or member.
    void next_item();
    void value_start() {
        if (after_key_) after_key_ = false;
        else if (!first_.empty()) next_item();
    }
    void indent();

    std::string out_;
    Layout layout_;
    // One flag a level: nothing written in it yet.
    std::vector<char> first_;
    bool after_key_ = false;
};

// A JSON string with the escapes of the writer, quotes included.
void append_string(std::string& out, std::string_view text);

} // namespace qz::json
