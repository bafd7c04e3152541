/*
 * Implements the XML writer. It checks names, escapes text and attribute values, grows the buffer
 * and tracks the open elements. `start` pushes an `Open` entry but leaves its start tag unclosed,
 * so `attribute` calls may follow. The first text or child element writes the `>` through
 * `content_follows`, and `end` pops the entry, writing either ` />` or an end tag. Every writing
 * call that can refuse a value remembers `size_` first and rewinds to it, so a refusal leaves no
 * partial output. Escaping scans eight bytes at a time and falls back to a per-byte table only
 * near bytes that may need escaping or refusing.
 */
#include "xmlwriter/writer.hpp"

#include "core/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace qz::xmlwriter {

namespace {

// `plain`, `refuse` and `lead_ef` decide what to do with a byte. The other codes index
// `replacement`, so their order must match it.
enum Code : std::uint8_t { plain, refuse, lead_ef, amp, lt, gt, quot, apos, lf, cr };

constexpr std::array<std::string_view, 10> replacement = {
    "", "", "", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#xA;", "&#xD;"};

struct Table {
    Code code[256] = {};
};

// What each byte of a text or attribute value becomes. Control characters other than tab, line
// feed and carriage return have no place in an XML 1.0 document, not even as references.
constexpr Table make_table(bool attribute) {
    // A zeroed table maps every byte to `plain`.
    Table t;
    // All bytes below 0x20 are refused first, then tab, line feed and carriage return are let back
    // in.
    for (int c = 0; c < 0x20; ++c)
        t.code[c] = refuse;
    t.code['\t'] = plain;
    // In attribute values, line feed and carriage return become references, because a parser would
    // turn literal ones into spaces when it normalizes the value.
    t.code['\n'] = attribute ? lf : plain;
    t.code['\r'] = attribute ? cr : plain;
    t.code['&'] = amp;
    t.code['<'] = lt;
    t.code['>'] = gt;
    // Quotes are escaped only inside attribute values; `>` is escaped in both text and attribute
    // values.
    if (attribute) {
        t.code['"'] = quot;
        t.code['\''] = apos;
    }
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    t.code[0xEF] = lead_ef;
    return t;
}

// Both tables are built at compile time.
constexpr Table text_table = make_table(false);
constexpr Table attribute_table = make_table(true);

// True when the EF at `i` is followed by BF and then BE or BF. Masking with 0xFE folds the two
// endings into one test: EF BF BE and EF BF BF match, while EF BF BD (U+FFFD) does not. A sequence
// cut off before two more bytes never matches.
bool is_noncharacter_at(std::string_view s, std::size_t i) {
    return i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
           (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE;
}

// `ones` repeats 0x01 in every byte and `highs` repeats 0x80.
constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;

// Nonzero exactly when some byte of `w` is zero.
constexpr std::uint64_t zero_bytes(std::uint64_t w) {
    return (w - ones) & ~w & highs;
}

// Whether any of eight bytes may need a look: a control byte, a byte that takes a reference in
// text or in attribute values, or the lead byte of U+FFFE and U+FFFF.
bool word_needs_look(std::uint64_t w) {
    // Flags bytes below 0x20. XOR with a repeated byte turns each byte equal to it into zero,
    // which `zero_bytes` then finds. The test covers the union of the text and attribute sets, so
    // a quote in a text also stops the word and is then passed as plain by the table.
    const std::uint64_t control = (w - ones * 0x20) & ~w & highs;
    return (control | zero_bytes(w ^ (ones * '&')) | zero_bytes(w ^ (ones * '<')) |
            zero_bytes(w ^ (ones * '>')) | zero_bytes(w ^ (ones * '"')) |
            zero_bytes(w ^ (ones * '\'')) | zero_bytes(w ^ (ones * 0xEF))) != 0;
}

// Both ends of each range count as inside.
bool in_ranges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
    for (const auto& [low, high] : ranges)
        if (c >= low && c <= high) return true;
    return false;
}

// ASCII letters and underscore. The colon is left out, so names contain no namespace prefix.
bool is_name_start(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    return in_ranges(c, {{0xC0, 0xD6},
                         {0xD8, 0xF6},
                         {0xF8, 0x2FF},
                         {0x370, 0x37D},
                         {0x37F, 0x1FFF},
                         {0x200C, 0x200D},
                         {0x2070, 0x218F},
                         {0x2C00, 0x2FEF},
                         {0x3001, 0xD7FF},
                         {0xF900, 0xFDCF},
                         {0xFDF0, 0xFFFD},
                         {0x10000, 0xEFFFF}});
}

// Digits, hyphen, period, U+00B7 and the combining ranges may follow the first character but not
// begin a name.
bool is_name_char(char32_t c) {
    if (is_name_start(c)) return true;
    if (c < 0x80) return (c >= '0' && c <= '9') || c == '-' || c == '.';
    return c == 0xB7 || in_ranges(c, {{0x300, 0x36F}, {0x203F, 0x2040}});
}

} // namespace

// Non-ASCII names are handed to `check_utf8` first, so `decode_utf8_at` only sees text that check
// accepts. The first character must be a name start and the rest name characters: "a1" passes,
// while "1a" and "a:b" are refused.
std::optional<Writer::Name> Writer::Name::of(std::string_view name) noexcept {
    if (name.empty()) return std::nullopt;
    bool ascii = true;
    for (const char c : name)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii && check_utf8(name)) return std::nullopt;
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t len = 1;
        const char32_t c = decode_utf8_at(name, i, len);
        if (!(i == 0 ? is_name_start(c) : is_name_char(c))) return std::nullopt;
        i += len;
    }
    // The Name keeps a view, not a copy.
    return Name(name);
}

// Writes into the writer's own buffer.
Writer::Writer(std::size_t reserve) : Writer(own_, reserve) {}

Writer::Writer(OutputBuffer& buffer, std::size_t reserve) : buffer_(buffer) {
    // Grows when the buffer cannot hold `reserve` bytes or has no memory yet, and never to fewer
    // than 64 bytes.
    if (buffer_.capacity() < reserve || buffer_.capacity() == 0)
        buffer_.grow(std::max<std::size_t>(reserve, 64), 0);
    // `data_` and `capacity_` are cached copies of the buffer's values; every grow must refresh
    // them.
    data_ = buffer_.data();
    capacity_ = buffer_.capacity();
    open_.reserve(8);
}

void Writer::grow(std::size_t n) {
    // Doubles the capacity, or more when one piece needs it. With capacity 64, size 60 and a piece
    // of 10, it grows to max(128, 70) = 128.
    buffer_.grow(std::max(capacity_ * 2, size_ + n), size_);
    data_ = buffer_.data();
    capacity_ = buffer_.capacity();
}

bool Writer::escaped(std::string_view s, bool attribute) {
    const Table& table = attribute ? attribute_table : text_table;
    // `mark` allows a refusal to undo replacements already written. `run` is the start of the
    // plain bytes not yet copied, which are copied in bulk.
    const std::size_t mark = size_;
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Most texts need nothing: pass them a word at a time.
        while (i + 8 <= s.size()) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if (word_needs_look(w)) break;
            i += 8;
        }
        // The word loop may have consumed the whole string.
        if (i == s.size()) break;
        const Code code = table.code[static_cast<unsigned char>(s[i])];
        // An EF that does not begin U+FFFE or U+FFFF is ordinary UTF-8.
        if (code == plain || (code == lead_ef && !is_noncharacter_at(s, i))) continue;
        if (code == refuse || code == lead_ef) {
            size_ = mark;
            return false;
        }
        // Copies the plain bytes before this one, then the reference for it.
        put(s.data() + run, i - run);
        put(replacement[code]);
        run = i + 1;
    }
    // A string that needs no escaping is copied here in a single put.
    put(s.data() + run, s.size() - run);
    return true;
}

namespace {
// A line feed and the indentation of up to 64 levels: the start of every line is one copy.
constexpr std::string_view line_start =
    "\n                                                                "
    "                                                                ";
} // namespace

// Three levels give 7 bytes: a line feed and six blanks. `line_start` holds 1 + 128 bytes, enough
// for 64 levels in one copy; deeper lines are filled with spaces by memset.
void Writer::indent(std::size_t levels) {
    const std::size_t width = 1 + 2 * levels;
    if (width <= line_start.size()) {
        put(line_start.data(), width);
        return;
    }
    put('\n');
    std::memset(room(width - 1), ' ', width - 1);
    size_ += width - 1;
}

void Writer::content_follows() {
    if (open_.empty()) return;
    Open& top = open_.back();
    // `>` is written only for the first content of an element; later children and texts find it
    // already closed.
    if (!top.children && !top.has_text) put('>');
}

void Writer::child_follows() {
    content_follows();
    if (!open_.empty()) open_.back().children = true;
    // The child's depth is the number of elements open above it. Only the very first start tag of
    // the document gets no line break.
    if (begun_) indent(open_.size());
    begun_ = true;
}

// Copies pieces longer than 32 bytes with a plain memcpy, outside the inline `put`.
void Writer::copy_long(char* to, const char* from, std::size_t n) noexcept {
    std::memcpy(to, from, n);
}

// For the name "a": "<a>", "</a>" and "<a />".
Writer::Leaf::Leaf(Name name)
    : open_(std::string("<").append(name.text()).append(">")),
      close_(std::string("</").append(name.text()).append(">")),
      empty_(std::string("<").append(name.text()).append(" />")) {}

// The `>` is not written yet, so attributes may follow. The entry keeps the name's view until
// `end`, which is why its text must outlive the element.
void Writer::start(Name name) {
    child_follows();
    put('<');
    put(name.text());
    open_.push_back({name.text()});
}

bool Writer::attribute(Name name, std::string_view value) {
    // A refusal rewinds past the space and the name too.
    const std::size_t mark = size_;
    put(' ');
    put(name.text());
    put("=\"", 2);
    if (!escaped(value, true)) {
        size_ = mark;
        return false;
    }
    put('"');
    return true;
}

std::optional<std::string> Writer::render_attribute(Name name, std::string_view value) {
    // A temporary writer with its own buffer. Eight spare bytes cover the space, `="` and the
    // closing quote.
    Writer out(name.text().size() + value.size() + 8);
    if (!out.attribute(name, value)) return std::nullopt;
    return std::string(out.view());
}

bool Writer::leaf(const Leaf& leaf, std::string_view text) {
    child_follows();
    // The mark is taken after `child_follows`, so a refusal removes only this element's tags and
    // text.
    const std::size_t mark = size_;
    put(leaf.open_);
    if (!escaped(text, false)) {
        size_ = mark;
        return false;
    }
    put(leaf.close_);
    return true;
}

// `text` is copied without a look, so the caller must make sure it needs no escaping.
void Writer::plain_leaf(const Leaf& leaf, std::string_view text) {
    child_follows();
    put(leaf.open_);
    put(text);
    put(leaf.close_);
}

void Writer::empty_leaf(const Leaf& leaf) {
    child_follows();
    put(leaf.empty_);
}

bool Writer::text(std::string_view text) {
    // The mark is taken before `content_follows`, so a refusal also removes the `>`. The flags
    // stay unchanged, which lets the next content write `>` again. An element must be open,
    // because `open_.back()` is used.
    const std::size_t mark = size_;
    content_follows();
    if (!escaped(text, false)) {
        size_ = mark;
        return false;
    }
    // Marks that the end tag should follow the text directly, on the same line.
    open_.back().has_text = true;
    return true;
}

// An element must be open. The entry is copied because `pop_back` destroys it.
void Writer::end() {
    const Open top = open_.back();
    open_.pop_back();
    // An element with nothing after its start tag, not even attributes' content, ends as `<a />`.
    if (!top.children && !top.has_text) {
        put(" />", 3);
    } else {
        // After the pop, `open_.size()` is the closed element's own depth, so its end tag lines up
        // with its start tag. An element holding text instead gets its end tag directly after the
        // text.
        if (!top.has_text) indent(open_.size());
        put("</", 2);
        put(top.name);
        put('>');
    }
}

} // namespace qz::xmlwriter
