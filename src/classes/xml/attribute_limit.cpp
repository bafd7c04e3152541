#include "classes/xml/attribute_limit.hpp"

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

std::optional<std::size_t> AttributeLimit::scan(std::string_view text) {
    // A tag still open from the previous piece began before this one.
    tag_start_ = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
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
                if (++count_ > limit_)
                    return tag_start_ < 0 ? std::size_t{0} : static_cast<std::size_t>(tag_start_);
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
    }
    return std::nullopt;
}

} // namespace qz::xml
