#pragma once

#include "core/decimal_text.hpp"
#include "core/float_text.hpp"
#include "core/output_buffer.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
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

// The memory a text is written into; a caller may keep one from text to text.
using Buffer = OutputBuffer;

// Finished JSON text.
class Text {
  public:
    std::string_view view() const noexcept { return {buffer_.data(), size_}; }
    std::string str() const { return std::string(view()); }

  private:
    friend class Writer;
    Buffer buffer_;
    std::size_t size_ = 0;
};

// A member key rendered ahead for the pretty layout at one depth (the depth of the object that
// holds it, 1 for the members of the outermost one): the comma, the line break, the
// indentation, the quoted key and ": ", so that writing it is one copy. The key must need no
// escapes; a key that does, or one used at another depth, is written the ordinary way.
class Key {
  public:
    consteval Key(std::string_view name, std::size_t depth) : name_(name), depth_(depth) {
        const std::size_t size = 2 + 2 * depth + name.size() + 4;
        bool plain = size <= sizeof text_;
        for (char c : name)
            plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        if (!plain) return;
        std::size_t n = 0;
        text_[n++] = ',';
        text_[n++] = '\n';
        for (std::size_t i = 0; i < 2 * depth; ++i)
            text_[n++] = ' ';
        text_[n++] = '"';
        for (char c : name)
            text_[n++] = c;
        text_[n++] = '"';
        text_[n++] = ':';
        text_[n++] = ' ';
        size_ = static_cast<std::uint8_t>(n);
    }

    // The rendered text, comma first; empty when the key is not rendered.
    constexpr std::string_view rendered() const noexcept { return {text_, size_}; }

  private:
    friend class Writer;
    std::string_view name_;
    std::size_t depth_;
    // 0 when the key is not rendered.
    std::uint8_t size_ = 0;
    char text_[47] = {};
};

// The few calls made for every member and element: inlined wherever they are made.
#if defined(__GNUC__) || defined(__clang__)
#define QZ_JSON_HOT inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define QZ_JSON_HOT __forceinline
#else
#define QZ_JSON_HOT inline
#endif

namespace detail {
// An ordinary copy, kept out of line.
void copy_long(char* to, const char* from, std::size_t n) noexcept;

// A comma, a line break and the indentation of up to 63 levels: the start of every line of
// the pretty layout is one copy out of this.
inline constexpr std::string_view line_start =
    ",\n                                                                "
    "                                                              ";

// Copies a few bytes in overlapping whole words: most of what is copied is that short, and a
// general copy of a length the compiler cannot see costs more to start than these take.
QZ_JSON_HOT void copy_short(char* to, const char* from, std::size_t n) {
    if (n >= 16 && n <= 32) {
        char a[16], b[16];
        std::memcpy(a, from, 16);
        std::memcpy(b, from + n - 16, 16);
        std::memcpy(to, a, 16);
        std::memcpy(to + n - 16, b, 16);
    } else if (n >= 8 && n < 16) {
        std::uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n > 32) {
        copy_long(to, from, n);
    } else {
        // An empty view may hold no pointer at all.
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}
} // namespace detail

// "true" or "false" at `at`, which has room for 8 bytes, and the end of it: both words come from
// one store of eight bytes, of which the text keeps four or five.
QZ_JSON_HOT char* boolean_text(char* at, bool v) noexcept {
    std::memcpy(at, v ? "true\0\0\0\0" : "false\0\0\0", 8);
    return at + (v ? 4 : 5);
}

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
    // Writes into `buffer`, which keeps its memory for the next writer; the text is `view()`.
    Writer(Layout layout, Buffer& buffer, std::size_t reserve);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    QZ_JSON_HOT void begin_object() { open('{'); }
    QZ_JSON_HOT void end_object() { close('}'); }
    QZ_JSON_HOT void begin_array() { open('['); }
    QZ_JSON_HOT void end_array() { close(']'); }

    // The key of the next member of the innermost object.
    void key(std::string_view name);
    void key(const Key& key);
    // A key known only at run time, rendered ahead like a `Key` for the members of objects at
    // `depth`: appends to `text` what `rendered_key` of this writer writes for it as one copy,
    // and with `value`, what `rendered_member` writes for the member of that string value.
    // `text` serves only as a buffer, so that a whole set of keys takes one.
    void render_key(Writer& text, std::string_view name, std::size_t depth,
                    std::optional<std::string_view> value = std::nullopt) const;
    // A key from `render_key` for the current depth.
    void rendered_key(std::string_view text);
    // A member from `render_key` with a value, for the current depth.
    void rendered_member(std::string_view text) {
        rendered_key(text);
        after_key_ = false;
    }
    // The number of open objects and arrays.
    std::size_t depth() const noexcept { return depth_; }

    void null();
    void boolean(bool v);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f32(float v);
    void f64(double v);
    void string(std::string_view text);

    // `count` elements of the innermost array, each a scalar of at most `most` bytes that
    // `write(i, at)` writes at `at`, returning where it ends; its separator and line start are
    // written before it. A null end stops the run there, and the result is false. For long
    // runs of numbers and booleans, whose separators all look the same.
    template <class Write> bool elements(std::size_t count, std::size_t most, Write&& write);

    // The text so far, in the buffer.
    std::string_view view() const noexcept { return {data_, size_}; }
    // Text that the caller renders itself, for members or elements whose layout it knows ahead
    // (the rest of a record of a fixed shape): room for `n` bytes, then the end of what it
    // wrote. The text must be what the writer would have written, and end where a member or an
    // element ends, so that the writer goes on from there.
    char* raw_room(std::size_t n) { return room(n); }
    void raw_end(const char* end) noexcept { size_ = static_cast<std::size_t>(end - data_); }
    // Forgets the text so far, which the caller has taken from `view()`, keeping its memory; the
    // open objects and arrays stay open, so what follows continues the same document.
    void discard_text() noexcept { size_ = 0; }
    // The text, with the writer's own buffer; not for a writer given a buffer.
    Text take() noexcept;

  private:
    QZ_JSON_HOT char* room(std::size_t n) {
        if (capacity_ - size_ < n) [[unlikely]]
            grow(n);
        return data_ + size_;
    }
    QZ_JSON_HOT void put(const char* s, std::size_t n) {
        detail::copy_short(room(n), s, n);
        size_ += n;
    }
    QZ_JSON_HOT void put(char c) {
        *room(1) = c;
        ++size_;
    }
    void grow(std::size_t n);
    // Room for one more level of flags.
    void deepen();
    // The flag of the innermost level.
    QZ_JSON_HOT char& first() noexcept { return first_[depth_ - 1]; }
    // A key that cannot be written as rendered, kept out of the callers' hot path.
    void unrendered_key(const Key& key);
    // The line start of a level deeper than the table of line starts reaches.
    void deep_line(bool comma);

    void open(char bracket);
    void close(char bracket);
    // Places the separator, line break and indentation of an element or member.
    void next_item();
    QZ_JSON_HOT void value_start() {
        if (after_key_)
            after_key_ = false;
        else if (depth_ != 0)
            next_item();
    }
    // A line break and the indentation of the current level, after a comma if `comma`.
    void line(bool comma);
    void quoted(std::string_view text);
    // `size` bytes that need no escape, between quotes.
    void put_quoted(const char* data, std::size_t size);

    Buffer own_;
    Buffer& buffer_;
    // The buffer's memory, as the hot path uses it.
    char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
    Layout layout_;
    // One flag a level, of the first `depth_`: nothing written in it yet. Pushed and popped for
    // every object and array, so kept apart from the growth of its storage.
    std::unique_ptr<char[]> first_;
    std::size_t depth_ = 0, levels_ = 0;
    bool after_key_ = false;
};

QZ_JSON_HOT void Writer::line(bool comma) {
    const std::size_t width = 1 + 2 * depth_ + comma;
    if (width < detail::line_start.size()) [[likely]] {
        put(detail::line_start.data() + !comma, width);
        return;
    }
    deep_line(comma);
}

QZ_JSON_HOT void Writer::next_item() {
    char& first = this->first();
    const bool comma = !first;
    first = 0;
    if (layout_ == Layout::Pretty)
        line(comma);
    else if (comma)
        put(',');
}

QZ_JSON_HOT void Writer::open(char bracket) {
    value_start();
    put(bracket);
    if (depth_ == levels_) [[unlikely]]
        deepen();
    first_[depth_++] = 1;
}

QZ_JSON_HOT void Writer::close(char bracket) {
    const bool empty = first();
    --depth_;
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

QZ_JSON_HOT void Writer::rendered_key(std::string_view text) {
    char& first = this->first();
    const bool skip_comma = first;
    first = 0;
    put(text.data() + skip_comma, text.size() - skip_comma);
    after_key_ = true;
}

QZ_JSON_HOT void Writer::key(const Key& key) {
    if (key.size_ == 0 || key.depth_ != depth_ || layout_ != Layout::Pretty) [[unlikely]] {
        unrendered_key(key);
        return;
    }
    char& first = this->first();
    const bool skip_comma = first;
    first = 0;
    put(key.text_ + skip_comma, key.size_ - skip_comma);
    after_key_ = true;
}

QZ_JSON_HOT void Writer::boolean(bool v) {
    value_start();
    // "true" and "false" as one or two word copies.
    if (v)
        put("true", 4);
    else
        put("false", 5);
}

QZ_JSON_HOT void Writer::f32(float v) {
    value_start();
    char* at = room(max_json_number);
    size_ = static_cast<std::size_t>(write_json_f32(at, v) - data_);
}

QZ_JSON_HOT void Writer::u64(std::uint64_t v) {
    value_start();
    size_ += write_decimal(room(20), v);
}

QZ_JSON_HOT void Writer::i64(std::int64_t v) {
    value_start();
    char* at = room(20);
    *at = '-';
    const bool negative = v < 0;
    const std::uint64_t magnitude =
        negative ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    size_ += negative + write_decimal(at + negative, magnitude);
}

template <class Write> bool Writer::elements(std::size_t count, std::size_t most, Write&& write) {
    // The separator and line start of every element but the first, and its width.
    const std::size_t width = layout_ == Layout::Pretty ? 2 + 2 * depth_ : 1;
    if (width > detail::line_start.size()) [[unlikely]] {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t mark = size_;
            const char first = this->first();
            value_start();
            char* end = write(i, room(most));
            if (end == nullptr) {
                size_ = mark;
                this->first() = first;
                return false;
            }
            size_ = static_cast<std::size_t>(end - data_);
        }
        return true;
    }
    if (count == 0) return true;
    const char* separator = detail::line_start.data();
    // Where the text ends after the last whole element: a run that stops leaves none half
    // written.
    char* done = room(count * (width + most));
    const bool first = this->first();
    detail::copy_short(done, separator + first, width - first);
    char* at = done + width - first;
    bool whole = true;
    for (std::size_t i = 0;;) {
        char* end = write(i, at);
        if (end == nullptr) {
            whole = false;
            break;
        }
        this->first() = 0;
        done = end;
        if (++i == count) break;
        detail::copy_short(end, separator, width);
        at = end + width;
    }
    size_ = static_cast<std::size_t>(done - data_);
    return whole;
}

} // namespace qz::json
