/*
 * Runs the attribute-limit watcher as a character state machine. `step` moves through content,
 * tags, comments, CDATA, processing instructions and declarations, counting "=" in start tags and
 * "|" in declarations, and reports the first count past the limit. `scan` skips runs of plain
 * content and tags 64 characters at a time, using a mask of the few characters that change those
 * states, and takes other states one character at a time. `scan_document` tells bytes from UTF-16
 * by the first two bytes, narrows UTF-16 to one character per unit and maps offsets back to bytes.
 * State persists between calls, so pieces must come in document order.
 */
#include "classes/xml/attribute_limit.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace qz::xml {

namespace {
// The rest of "<![CDATA[" after "<![", matched one character at a time in CDataOpen.
constexpr std::string_view cdata_rest = "CDATA[";
}

// `matched_` restarts so that a terminator is matched from its first character.
void AttributeLimit::enter(State state, State resume) {
    state_ = state;
    resume_ = resume;
    matched_ = 0;
}

// Brackets and choices restart for each declaration. Its first character is taken like any other,
// so a quote or "[" right after "<!" already counts.
bool AttributeLimit::enter_declaration(char c) {
    state_ = State::Declaration;
    brackets_ = 0;
    choices_ = 0;
    return declaration_char(c);
}

// A depth of 1 stands for the "[" already open: "<" opens nested markup, and ">" ends nothing
// until a "]" brings the depth to 0.
void AttributeLimit::enter_declarations() noexcept {
    state_ = State::Declaration;
    brackets_ = 1;
    choices_ = 0;
}

bool AttributeLimit::declaration_char(char c) {
    switch (c) {
    case '"':
    case '\'':
        quote_ = c;
        state_ = State::DeclQuote;
        break;
    // The bracket depth tells the internal subset from the declaration itself. "<" opens nested
    // markup only inside the subset, and ">" ends the declaration only outside it.
    case '[':
        ++brackets_;
        break;
    case ']':
        --brackets_;
        break;
    case '<':
        if (brackets_ > 0) {
            state_ = State::DeclOpen;
            // Choices count per nested declaration, starting again from zero at each.
            choices_ = 0;
        }
        break;
    case '>':
        if (brackets_ <= 0) state_ = State::Content;
        break;
    case '|':
        // One choice more than the "|" between them.
        if (++choices_ >= limit_) {
            // With a limit of 3, `(a|b|c)` passes at two bars, and `(a|b|c|d)` is over at its
            // third.
            over_choices_ = true;
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

bool AttributeLimit::step(char c, std::size_t i) {
    switch (state_) {
    case State::Content:
        if (c == '<') {
            state_ = State::Open;
            // Kept so the caller can be pointed at the tag's "<"; scan resets it to -1 for the
            // next piece.
            tag_start_ = static_cast<std::ptrdiff_t>(i);
        }
        break;
    case State::Open:
        if (c == '!') {
            state_ = State::Bang;
        } else if (c == '?') {
            enter(State::Instruction, State::Content);
        } else if (c == '/') {
            state_ = State::EndTag;
        } else {
            // The count restarts at each start tag, so attributes of different tags never add up.
            state_ = State::Tag;
            count_ = 0;
        }
        break;
    case State::Tag:
        if (c == '"' || c == '\'') {
            quote_ = c;
            state_ = State::TagQuote;
        } else if (c == '=') {
            // Only "=" outside quotes counts, one per attribute; with a limit of 2, the third "="
            // of `<a x="1" y="2" z="3">` is over, as a tag limit rather than a choice limit.
            if (++count_ > limit_) {
                over_choices_ = false;
                return true;
            }
        } else if (c == '>') {
            state_ = State::Content;
        }
        break;
    case State::TagQuote:
        // Inside a value only the same quote ends it, so "=" and ">" there are not counted.
        if (c == quote_) state_ = State::Tag;
        break;
    case State::EndTag:
        // End tags hold no attributes; nothing up to their ">" counts.
        if (c == '>') state_ = State::Content;
        break;
    case State::Bang:
        if (c == '-') {
            state_ = State::BangDash;
        } else if (c == '[') {
            state_ = State::CDataOpen;
            matched_ = 0;
        } else if (enter_declaration(c)) {
            return true;
        }
        break;
    case State::BangDash:
        if (c == '-') {
            // Only "<!--" opens a comment; "<!-x" falls to a declaration with "x" as its first
            // character.
            enter(State::Comment, State::Content);
        } else if (enter_declaration(c)) {
            return true;
        }
        break;
    case State::Comment:
        if (c == '-') {
            // Dashes seen in a row are counted, capped at 2, so "--->" still ends the comment.
            if (matched_ < 2) ++matched_;
        } else {
            if (c == '>' && matched_ == 2) state_ = resume_;
            matched_ = 0;
        }
        break;
    case State::CDataOpen:
        // Each character must match the next of "CDATA["; after the sixth the section opens.
        if (c == cdata_rest[matched_]) {
            if (++matched_ == cdata_rest.size()) {
                state_ = State::CData;
                matched_ = 0;
            }
        } else {
            // Not well-formed; the parser will say so. Count nothing until it does.
            if (enter_declaration(c)) return true;
        }
        break;
    case State::CData:
        if (c == ']') {
            // As in comments, with "]": "]]]>" ends the section too.
            if (matched_ < 2) ++matched_;
        } else {
            if (c == '>' && matched_ == 2) state_ = State::Content;
            matched_ = 0;
        }
        break;
    case State::Instruction:
        if (c == '>' && matched_ == 1) state_ = resume_;
        matched_ = c == '?' ? 1 : 0;
        break;
    case State::Declaration:
        if (declaration_char(c)) return true;
        break;
    case State::DeclQuote:
        if (c == quote_) state_ = State::Declaration;
        break;
    case State::DeclOpen:
        // Inside the subset, "<?" and "<!--" are skipped as instructions and comments that come
        // back to the declaration.
        if (c == '?') {
            enter(State::Instruction, State::Declaration);
        } else if (c == '!') {
            state_ = State::DeclBang;
        } else {
            state_ = State::Declaration;
            if (declaration_char(c)) return true;
        }
        break;
    case State::DeclBang:
        // Any character but "-" goes back to the declaration and is counted there, so `<!ATTLIST
        // ...` is read as part of the enclosing declaration.
        state_ = c == '-' ? State::DeclBangDash : State::Declaration;
        if (c != '-' && declaration_char(c)) return true;
        break;
    case State::DeclBangDash:
        if (c == '-') {
            enter(State::Comment, State::Declaration);
        } else {
            state_ = State::Declaration;
            if (declaration_char(c)) return true;
        }
        break;
    }
    return false;
}

namespace {

// The characters the states of markup and content turn on: "<", ">", quotes and "=".
constexpr auto markup = [] {
    // Wrapping the array in a struct lets the lambda return it by value, building the table at
    // compile time.
    struct Table {
        bool special[256] = {};
    } t;
    // Only these five characters change the plain states; everything else is passed over.
    for (unsigned char c : {'<', '>', '"', '\'', '='})
        t.special[c] = true;
    return t;
}();

// One bit for each of the `n` (at most 64) characters at `data` that is one of those.
std::uint64_t markup_mask(const char* data, std::size_t n) {
    std::uint64_t mask = 0;
    std::size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), quote = _mm_set1_epi8('"'),
                  apostrophe = _mm_set1_epi8('\''), equals = _mm_set1_epi8('=');
    // SSE2 compares 16 bytes against each of the five characters and turns the hits into 16 mask
    // bits at the block's place; e.g. a hit at byte 3 of the third block sets bit 35.
    for (; i + 16 <= n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lt), _mm_cmpeq_epi8(block, gt)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote),
                                                   _mm_cmpeq_epi8(block, apostrophe)),
                                      _mm_cmpeq_epi8(block, equals)));
        mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))} << i;
    }
#endif
    // The tail of fewer than 16 bytes, or everything without SSE2, goes through the table.
    for (; i < n; ++i)
        if (markup.special[static_cast<unsigned char>(data[i])]) mask |= std::uint64_t{1} << i;
    return mask;
}

} // namespace

bool AttributeLimit::scan_markup(const char* data, std::size_t size, std::size_t& i) {
    // Sixty-four characters at a time, visiting only those that can change the state; the
    // constructs that are neither content nor tags leave to the character-wise steps.
    while (i < size) {
        const std::size_t base = i;
        // At most 64 characters, so their bits fit one word; `i` moves past the window before its
        // bits are visited.
        std::uint64_t mask = markup_mask(data + base, std::min<std::size_t>(64, size - base));
        i = std::min<std::size_t>(base + 64, size);
        while (mask != 0) {
            // countr_zero gives the next special character in order, and mask & (mask - 1) clears
            // it; e.g. 0b1010 visits offsets 1 then 3.
            const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(mask));
            mask &= mask - 1;
            if (step(data[at], at)) return true;
            // A "<" in content leads out of the plain states; what follows it decides.
            if (!plain_markup(state_)) {
                // The rest of the window goes to scan's character-wise loop, which comes back here
                // once the state is plain again.
                i = at + 1;
                return false;
            }
        }
    }
    return false;
}

std::optional<std::size_t> AttributeLimit::scan(std::string_view text) {
    // A tag still open from the previous piece began before this one.
    tag_start_ = -1;
    const char* const data = text.data();
    const std::size_t size = text.size();
    // A tag from an earlier piece is reported at offset 0 of this one.
    const auto tag_start = [&] {
        return tag_start_ < 0 ? std::size_t{0} : static_cast<std::size_t>(tag_start_);
    };
    for (std::size_t i = 0; i < size;) {
        if (plain_markup(state_)) {
            // scan_markup advances `i` itself, so the loop adds nothing here.
            if (scan_markup(data, size, i)) return tag_start();
            continue;
        }
        if (step(data[i], i)) return tag_start();
        ++i;
    }
    return std::nullopt;
}

AttributeLimit::Units AttributeLimit::units_of(unsigned char first, unsigned char second) {
    // A byte order mark, or the "<" that must begin a document without one.
    if ((first == 0xFF && second == 0xFE) || (first == '<' && second == 0)) return Units::Utf16Le;
    // For example, "<" is the bytes 3C 00 in little-endian UTF-16 and 00 3C in big-endian.
    if ((first == 0xFE && second == 0xFF) || (first == 0 && second == '<')) return Units::Utf16Be;
    // Anything else is scanned byte by byte. The bytes of multi-byte UTF-8 characters are all 0x80
    // or more and never match markup.
    return Units::Bytes;
}

void AttributeLimit::narrow(std::string_view bytes) {
    narrowed_.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto put = [&](unsigned char a, unsigned char b) {
        // Units outside ASCII become 0x80, which is no markup, so a unit such as U+3C3C is not
        // read as "<" although both its bytes are.
        const unsigned unit = units_ == Units::Utf16Le ? a | b << 8 : a << 8 | b;
        narrowed_.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x80');
    };
    std::size_t i = 0;
    // A byte left from the previous piece pairs with this piece's first byte.
    if (carried_ && !bytes.empty()) {
        put(*carried_, p[0]);
        carried_.reset();
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2)
        put(p[i], p[i + 1]);
    // An odd byte at the end waits for the next piece.
    if (i < bytes.size()) carried_ = p[i];
}

std::optional<std::size_t> AttributeLimit::scan_document(std::string_view bytes) {
    if (units_ == Units::Unknown) {
        // Two bytes are needed to tell the units; a lone first byte is held back and nothing is
        // scanned yet.
        if (bytes.empty()) return std::nullopt;
        if (!carried_ && bytes.size() == 1) {
            carried_ = static_cast<unsigned char>(bytes[0]);
            return std::nullopt;
        }
        const auto first = carried_ ? *carried_ : static_cast<unsigned char>(bytes[0]);
        const auto second = static_cast<unsigned char>(bytes[carried_ ? 0 : 1]);
        units_ = units_of(first, second);
        // In plain bytes the held first byte must be scanned with this piece; in UTF-16 it instead
        // goes through narrow as the start of the first unit.
        if (units_ == Units::Bytes && carried_) {
            // The first byte, held back, begins the text.
            const std::string joined = static_cast<char>(*carried_) + std::string(bytes);
            carried_.reset();
            const auto over = scan(joined);
            // Offsets in the joined text run one ahead of this piece, and a tag at the held byte
            // maps to 0.
            return over ? std::optional(*over == 0 ? 0 : *over - 1) : std::nullopt;
        }
    }
    if (units_ == Units::Bytes) return scan(bytes);
    // Read before narrow clears carried_, because the offset mapping below needs it.
    const std::size_t carried = carried_ ? 1 : 0;
    narrow(bytes);
    const auto over = scan(narrowed_);
    if (!over) return std::nullopt;
    // The unit of the "<" begins a byte before the piece when it began with a carried byte.
    const std::size_t at = 2 * *over;
    // E.g. with a carried byte, a "<" at unit 3 begins at byte 2*3 - 1 = 5 of this piece; a "<" at
    // unit 0 began in the previous piece, and 0 is given.
    return at < carried ? 0 : at - carried;
}

} // namespace qz::xml
