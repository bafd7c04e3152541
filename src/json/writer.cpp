/*
 * Holds the out-of-line half of Writer: construction, buffer growth, level-flag storage, taking
 * the text, rendering keys ahead, deep indentation and string quoting. The inline hot path in the
 * header calls these parts only on rare paths. Quoting tests whole 8-byte words for bytes that
 * need an escape. Clean texts are copied in one piece, and only flagged words are escaped byte by
 * byte.
 */
#include "json/writer.hpp"

#include "core/float_text.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace qz::json {

void detail::copy_long(char* to, const char* from, std::size_t n) noexcept {
    std::memcpy(to, from, n);
}

Writer::Writer(Layout layout, std::size_t reserve) : Writer(layout, own_, reserve) {}

Writer::Writer(Layout layout, Buffer& buffer, std::size_t reserve)
    : buffer_(buffer), layout_(layout) {
    // An empty buffer always grows to at least 64 bytes, even when the reserve is zero, so data_
    // points at real memory.
    if (buffer_.capacity() < reserve || buffer_.capacity() == 0)
        buffer_.grow(std::max<std::size_t>(reserve, 64), 0);
    data_ = buffer_.data();
    capacity_ = buffer_.capacity();
    // Gives first_ its 16 starting levels before the first open.
    deepen();
}

void Writer::deepen() {
    // Doubles the number of levels, starting at 16, and copies only the flags of the levels now
    // open.
    const std::size_t levels = std::max<std::size_t>(16, levels_ * 2);
    auto first = std::make_unique<char[]>(levels);
    std::copy_n(first_.get(), depth_, first.get());
    first_ = std::move(first);
    levels_ = levels;
}

void Writer::grow(std::size_t n) {
    // Growing to at least twice the capacity keeps a run of small puts amortised. data_ and
    // capacity_ are cached copies and must be refreshed.
    buffer_.grow(std::max(capacity_ * 2, size_ + n), size_);
    data_ = buffer_.data();
    capacity_ = buffer_.capacity();
}

Text Writer::take() noexcept {
    Text text;
    text.buffer_ = std::move(buffer_);
    text.size_ = size_;
    // data_ pointed into the buffer that was just moved out.
    data_ = nullptr;
    size_ = capacity_ = 0;
    return text;
}

void Writer::render_key(Writer& text, std::string_view name, std::size_t depth,
                        std::optional<std::string_view> value) const {
    // The comma is always written; rendered_key skips it for an object's first member. At depth 1
    // in the pretty layout, the key x renders as a comma, a line break, two blanks, "x" and ": ".
    text.put(',');
    if (layout_ == Layout::Pretty) {
        text.put('\n');
        std::memset(text.room(2 * depth), ' ', 2 * depth);
        text.size_ += 2 * depth;
    }
    text.quoted(name);
    if (layout_ == Layout::Pretty)
        text.put(": ", 2);
    else
        text.put(':');
    if (value) text.quoted(*value);
}

void Writer::deep_line(bool comma) {
    const std::size_t blanks = 2 * depth_;
    if (comma) put(',');
    put('\n');
    // Deeper than line_start reaches, the blanks are filled in place: depth 70 gives 140 of them.
    std::memset(room(blanks), ' ', blanks);
    size_ += blanks;
}

void Writer::unrendered_key(const Key& key) {
    this->key(key.name_);
}

void Writer::null() {
    value_start();
    put("null", 4);
}

void Writer::f64(double v) {
    value_start();
    char* at = room(max_json_number);
    // write_json_f64 returns where the number ends, and size_ is set from that.
    size_ = static_cast<std::size_t>(write_json_f64(at, v) - data_);
}

void Writer::string(std::string_view text) {
    value_start();
    quoted(text);
}

namespace {

// 0: as it is; 'u': \u00XX; else the letter after the backslash.
constexpr auto escape_table = [] {
    struct Table {
        char code[256] = {};
    } t;
    for (int c = 0; c < 0x20; ++c)
        t.code[c] = 'u';
    t.code['\b'] = 'b';
    t.code['\t'] = 't';
    t.code['\n'] = 'n';
    t.code['\f'] = 'f';
    t.code['\r'] = 'r';
    t.code['"'] = '"';
    t.code['\\'] = '\\';
    return t;
}();

// Whether any of the eight bytes may need an escape: a control byte, '"' or '\\'.
inline bool word_needs_escape(std::uint64_t w) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    // Subtracting 0x20 from each byte borrows into a byte's high bit when that byte is below 0x20.
    // Masking with ~w leaves out bytes that are 0x80 and above.
    const std::uint64_t control = (w - ones * 0x20) & ~w & highs;
    return (control | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'))) != 0;
}

} // namespace

void Writer::put_quoted(const char* data, std::size_t size) {
    // Reserving size + 2 up front means put cannot grow the buffer, so at stays valid for the
    // closing quote.
    char* at = room(size + 2);
    *at = '"';
    size_ += 1;
    put(data, size);
    *(at + size + 1) = '"';
    size_ += 1;
}

void Writer::quoted(std::string_view text) {
    const char* data = text.data();
    const std::size_t size = text.size();
    // Keys and short names: one check and one copy when nothing needs an escape.
    if (size >= 4 && size <= 16) {
        std::uint64_t head, tail;
        if (size >= 8) {
            std::memcpy(&head, data, 8);
            std::memcpy(&tail, data + size - 8, 8);
        } else {
            std::uint32_t a, b;
            std::memcpy(&a, data, 4);
            std::memcpy(&b, data + size - 4, 4);
            head = tail = a | std::uint64_t{b} << 32;
        }
        if (!word_needs_escape(head) && !word_needs_escape(tail)) {
            put_quoted(data, size);
            return;
        }
    } else if (size > 16 && size <= 32) {
        // Names of a few words: four overlapping words.
        std::uint64_t w[4];
        // The four words cover bytes 0–15 and size−16 to size−1. With 20 bytes, they read from 0,
        // 8, 4 and 12.
        std::memcpy(&w[0], data, 8);
        std::memcpy(&w[1], data + 8, 8);
        std::memcpy(&w[2], data + size - 16, 8);
        std::memcpy(&w[3], data + size - 8, 8);
        if (!word_needs_escape(w[0]) && !word_needs_escape(w[1]) && !word_needs_escape(w[2]) &&
            !word_needs_escape(w[3])) {
            put_quoted(data, size);
            return;
        }
    }
    // Reached by texts under 4 bytes, texts over 32 bytes, and any text with a flagged word.
    put('"');
    std::size_t run = 0; // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < size) {
        // Most texts need no escape at all: skip them a word at a time.
        if (i + 8 <= size) {
            std::uint64_t w;
            std::memcpy(&w, data + i, 8);
            if (!word_needs_escape(w)) {
                i += 8;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(data[i]);
        const char code = escape_table.code[byte];
        ++i;
        // A byte needing no escape stays in the pending run.
        if (code == 0) continue;
        // Copies the run before the escaped byte; run then starts after it.
        put(data + run, i - 1 - run);
        run = i;
        if (code == 'u') {
            const char hex[6] = {
                '\\', 'u', '0', '0', hex_digit_lower(byte >> 4), hex_digit_lower(byte)};
            put(hex, 6);
        } else {
            const char escape[2] = {'\\', code};
            put(escape, 2);
        }
    }
    // Copies the bytes after the last escape, or the whole text if none was escaped.
    put(data + run, size - run);
    put('"');
}

} // namespace qz::json
