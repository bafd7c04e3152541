#include "json/writer.hpp"

#include "core/float_text.hpp"
#include "core/text.hpp"

namespace qz::json {

Writer::Writer(Layout layout, std::size_t reserve) : layout_(layout) {
    out_.reserve(reserve);
    first_.reserve(8);
}

void Writer::indent() {
    out_.push_back('\n');
    out_.append(2 * first_.size(), ' ');
}

void Writer::next_item() {
    char& first = first_.back();
    if (!first) out_.push_back(',');
    first = 0;
    if (layout_ == Layout::Pretty) indent();
}

void Writer::open(char bracket) {
    value_start();
    out_.push_back(bracket);
    first_.push_back(1);
}

void Writer::close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty && layout_ == Layout::Pretty) indent();
    out_.push_back(bracket);
}

void Writer::key(std::string_view name) {
    next_item();
    append_string(out_, name);
    if (layout_ == Layout::Pretty) out_.append(": ", 2);
    else out_.push_back(':');
    after_key_ = true;
}

void Writer::null() {
    value_start();
    out_.append("null", 4);
}

void Writer::boolean(bool v) {
    value_start();
    if (v) out_.append("true", 4);
    else out_.append("false", 5);
}

void Writer::u64(std::uint64_t v) {
    value_start();
    append_int(out_, v);
}

void Writer::i64(std::int64_t v) {
    value_start();
    append_int(out_, v);
}

void Writer::f32(float v) {
    value_start();
    append_json_f32(out_, v);
}

void Writer::f64(double v) {
    value_start();
    append_json_f64(out_, v);
}

void Writer::string(std::string_view text) {
    value_start();
    append_string(out_, text);
}

namespace {

// 0: as it is; 'u': \u00XX; else the letter after the backslash.
constexpr auto escape_table = [] {
    struct Table {
        char code[256] = {};
    } t;
    for (int c = 0; c < 0x20; ++c) t.code[c] = 'u';
    t.code['\b'] = 'b';
    t.code['\t'] = 't';
    t.code['\n'] = 'n';
    t.code['\f'] = 'f';
    t.code['\r'] = 'r';
    t.code['"'] = '"';
    t.code['\\'] = '\\';
    return t;
}();

} // namespace

void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const char code = escape_table.code[byte];
        if (code == 0) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        out.push_back('\\');
        if (code == 'u') {
            const char hex[5] = {'u', '0', '0', hex_digit_lower(byte >> 4),
                                 hex_digit_lower(byte)};
            out.append(hex, 5);
        } else {
            out.push_back(code);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

} // namespace qz::json
