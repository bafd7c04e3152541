#include "classes/xml/attribute_limit.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace qz::xml {

namespace {
constexpr std::string_view cdata_rest = "CDATA[";
}

void AttributeLimit::enter(State state, State resume) {
    state_ = state;
    resume_ = resume;
    matched_ = 0;
}

void AttributeLimit::enter_declaration(char c) {
    state_ = State::Declaration;
    brackets_ = 0;
    declaration_char(c);
}

void AttributeLimit::declaration_char(char c) {
    switch (c) {
    case '"':
    case '\'':
        quote_ = c;
        state_ = State::DeclQuote;
        break;
    case '[':
        ++brackets_;
        break;
    case ']':
        --brackets_;
        break;
    case '<':
        if (brackets_ > 0) state_ = State::DeclOpen;
        break;
    case '>':
        if (brackets_ <= 0) state_ = State::Content;
        break;
    default:
        break;
    }
}

bool AttributeLimit::step(char c, std::size_t i) {
    switch (state_) {
    case State::Content:
        if (c == '<') {
            state_ = State::Open;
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
            state_ = State::Tag;
            count_ = 0;
        }
        break;
    case State::Tag:
        if (c == '"' || c == '\'') {
            quote_ = c;
            state_ = State::TagQuote;
        } else if (c == '=') {
            if (++count_ > limit_) return true;
        } else if (c == '>') {
            state_ = State::Content;
        }
        break;
    case State::TagQuote:
        if (c == quote_) state_ = State::Tag;
        break;
    case State::EndTag:
        if (c == '>') state_ = State::Content;
        break;
    case State::Bang:
        if (c == '-') {
            state_ = State::BangDash;
        } else if (c == '[') {
            state_ = State::CDataOpen;
            matched_ = 0;
        } else {
            enter_declaration(c);
        }
        break;
    case State::BangDash:
        if (c == '-') {
            enter(State::Comment, State::Content);
        } else {
            enter_declaration(c);
        }
        break;
    case State::Comment:
        if (c == '-') {
            if (matched_ < 2) ++matched_;
        } else {
            if (c == '>' && matched_ == 2) state_ = resume_;
            matched_ = 0;
        }
        break;
    case State::CDataOpen:
        if (c == cdata_rest[matched_]) {
            if (++matched_ == cdata_rest.size()) {
                state_ = State::CData;
                matched_ = 0;
            }
        } else {
            // Not well-formed; the parser will say so. Count nothing until it does.
            enter_declaration(c);
        }
        break;
    case State::CData:
        if (c == ']') {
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
        declaration_char(c);
        break;
    case State::DeclQuote:
        if (c == quote_) state_ = State::Declaration;
        break;
    case State::DeclOpen:
        if (c == '?') {
            enter(State::Instruction, State::Declaration);
        } else if (c == '!') {
            state_ = State::DeclBang;
        } else {
            state_ = State::Declaration;
            declaration_char(c);
        }
        break;
    case State::DeclBang:
        state_ = c == '-' ? State::DeclBangDash : State::Declaration;
        if (c != '-') declaration_char(c);
        break;
    case State::DeclBangDash:
        if (c == '-') {
            enter(State::Comment, State::Declaration);
        } else {
            state_ = State::Declaration;
            declaration_char(c);
        }
        break;
    }
    return false;
}

namespace {

// The characters that end a run within a start tag: quotes, "=" and ">".
constexpr auto tag_stops = [] {
    struct Table {
        bool stop[256] = {};
    } t;
    for (unsigned char c : {'"', '\'', '=', '>'})
        t.stop[c] = true;
    return t;
}();

// The offset of the first character from `from` on that ends a run within a start tag, or
// `size`. Runs are short, names and blanks between values, so sixteen bytes are looked at in
// one step where the processor allows.
std::size_t tag_run_end(const char* data, std::size_t from, std::size_t size) {
    std::size_t i = from;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i quote = _mm_set1_epi8('"'), apostrophe = _mm_set1_epi8('\''),
                  equals = _mm_set1_epi8('='), close = _mm_set1_epi8('>');
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, apostrophe)),
            _mm_or_si128(_mm_cmpeq_epi8(block, equals), _mm_cmpeq_epi8(block, close)));
        if (const int mask = _mm_movemask_epi8(hits); mask != 0)
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    while (i < size && !tag_stops.stop[static_cast<unsigned char>(data[i])])
        ++i;
    return i;
}

} // namespace

std::optional<std::size_t> AttributeLimit::scan(std::string_view text) {
    // A tag still open from the previous piece began before this one.
    tag_start_ = -1;
    const char* const data = text.data();
    const std::size_t size = text.size();
    // The states most of a document is spent in skip to the next character that matters;
    // the rest take one character at a time.
    const auto skip_to = [&](std::size_t from, char c) -> std::size_t {
        const void* found = std::memchr(data + from, c, size - from);
        return found == nullptr ? size
                                : static_cast<std::size_t>(static_cast<const char*>(found) - data);
    };
    const auto tag_start = [&] {
        return tag_start_ < 0 ? std::size_t{0} : static_cast<std::size_t>(tag_start_);
    };
    for (std::size_t i = 0; i < size;) {
        switch (state_) {
        case State::Content:
            i = skip_to(i, '<');
            break;
        case State::TagQuote:
            i = skip_to(i, quote_);
            break;
        case State::EndTag:
            i = skip_to(i, '>');
            break;
        case State::Tag:
            // The rest of a start tag in one go: its names, its "=" signs and its values.
            while (true) {
                i = tag_run_end(data, i, size);
                if (i == size) return std::nullopt;
                const char c = data[i++];
                if (c == '=') {
                    if (++count_ > limit_) return tag_start();
                } else if (c == '>') {
                    state_ = State::Content;
                    break;
                } else {
                    const std::size_t close = skip_to(i, c);
                    if (close == size) {
                        quote_ = c;
                        state_ = State::TagQuote;
                        return std::nullopt;
                    }
                    i = close + 1;
                }
            }
            continue;
        default:
            break;
        }
        if (i == size) break;
        if (step(data[i], i)) return tag_start();
        ++i;
    }
    return std::nullopt;
}

} // namespace qz::xml
