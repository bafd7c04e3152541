#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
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

// Finished JSON text.
class Text {
  public:
    std::string_view view() const noexcept { return {data_.get(), size_}; }
    std::string str() const { return std::string(view()); }

  private:
    friend class Writer;
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// Writes JSON text straight into a growing buffer, with no tree in between. The caller picks
// how each number is written: an f32 by the single-precision rule, a double by the double
// rule, 64-bit integers in full. Strings must be UTF-8; they are escaped, not checked.
//
// The caller keeps the structure well formed (a key before each member value, every container
// closed); the writer does not check it.
class Writer {
  public:
    // `reserve` is a first guess at the size. Address space reserved and never written costs
    // next to nothing, so a generous guess beats a second buffer and a copy.
    explicit Writer(Layout layout, std::size_t reserve = 128);

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // The key of the next member of the innermost object.
    void key(std::string_view name);
    // What `key(name)` writes after the separator, for writers of this layout to write with
    // `raw_key` again and again.
    std::string key_text(std::string_view name) const;
    void raw_key(std::string_view text);

    void null();
    void boolean(bool v);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f32(float v);
    void f64(double v);
    void string(std::string_view text);

    Text take() noexcept;

  private:
    char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return buffer_.get() + size_;
    }
    void put(const char* s, std::size_t n) {
        char* at = room(n);
        // Most pieces are a few bytes long: copy them inline, in two overlapping words.
        if (n >= 8 && n <= 16) {
            std::uint64_t a, b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + n - 8, 8);
            std::memcpy(at, &a, 8);
            std::memcpy(at + n - 8, &b, 8);
        } else if (n >= 4 && n < 8) {
            std::uint32_t a, b;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + n - 4, 4);
            std::memcpy(at, &a, 4);
            std::memcpy(at + n - 4, &b, 4);
        } else if (n != 0) { // an empty view may hold no pointer at all
            std::memcpy(at, s, n);
        }
        size_ += n;
    }
    void put(char c) {
        *room(1) = c;
        ++size_;
    }
    void grow(std::size_t n);

    void open(char bracket);
    void close(char bracket);
    // Places the separator, line break and indentation of an element or member.
    void next_item();
    void value_start() {
        if (after_key_)
            after_key_ = false;
        else if (!first_.empty())
            next_item();
    }
    // A line break and the indentation of the current level, after a comma if `comma`.
    void line(bool comma);
    void quoted(std::string_view text);

    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0, capacity_ = 0;
    Layout layout_;
    // One flag a level: nothing written in it yet.
    std::vector<char> first_;
    bool after_key_ = false;
};

// The calls made for every member and element live here, where callers can inline them.

namespace detail {
// A comma, a line break and the indentation of up to 63 levels: the start of every line of
// the pretty layout is one copy out of this.
inline constexpr std::string_view line_start =
    ",\n                                                                "
    "                                                              ";
} // namespace detail

inline void Writer::line(bool comma) {
    const std::size_t width = 1 + 2 * first_.size() + comma;
    if (width < detail::line_start.size()) {
        put(detail::line_start.data() + !comma, width);
        return;
    }
    if (comma) put(',');
    put('\n');
    std::memset(room(width - 1 - comma), ' ', width - 1 - comma);
    size_ += width - 1 - comma;
}

inline void Writer::next_item() {
    char& first = first_.back();
    const bool comma = !first;
    first = 0;
    if (layout_ == Layout::Pretty)
        line(comma);
    else if (comma)
        put(',');
}

inline void Writer::open(char bracket) {
    value_start();
    put(bracket);
    first_.push_back(1);
}

inline void Writer::close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty && layout_ == Layout::Pretty) line(false);
    put(bracket);
}

inline void Writer::key(std::string_view name) {
    next_item();
    quoted(name);
    if (layout_ == Layout::Pretty)
        put(": ", 2);
    else
        put(':');
    after_key_ = true;
}

inline void Writer::raw_key(std::string_view text) {
    next_item();
    put(text.data(), text.size());
    after_key_ = true;
}

inline void Writer::u64(std::uint64_t v) {
    value_start();
    char* at = room(20);
    size_ = static_cast<std::size_t>(std::to_chars(at, at + 20, v).ptr - buffer_.get());
}

} // namespace qz::json
