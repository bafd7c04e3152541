/*
 * Checks JSON by recursive descent over one cursor that every method advances. is_json first
 * refuses invalid UTF-8, then document parses one value with blanks on both sides and requires the
 * cursor to reach the end. peek gives '\0' at the end, so each test there fails without a bounds
 * check. Containers pass their depth to their members, and value refuses any depth past 64.
 */
#include "json_check.hpp"

#include "core/utf8.hpp"

#include <cstddef>

namespace qz::fuzz {

namespace {

constexpr int max_depth = 64;

class JsonChecker {
  public:
    explicit JsonChecker(std::string_view text) : s_(text) {}

    bool document() {
        blanks();
        // The depth starts at 0; the 65th nested container calls value(65) for a member and fails.
        if (!value(0)) return false;
        blanks();
        return i_ == s_.size();
    }

  private:
    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return at_end() ? '\0' : s_[i_]; }
    bool eat(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }
    void blanks() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    bool digits() {
        if (!digit(peek())) return false;
        while (digit(peek()))
            ++i_;
        return true;
    }

    bool value(int depth) {
        if (depth > max_depth) return false;
        switch (peek()) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        // Anything else, including '\0' at the end, goes to number, which refuses what cannot
        // start a number.
        default:
            return number();
        }
    }

    bool object(int depth) {
        // Skips the '{' that value matched.
        ++i_;
        blanks();
        if (eat('}')) return true;
        while (true) {
            blanks();
            if (!string()) return false;
            blanks();
            if (!eat(':')) return false;
            blanks();
            if (!value(depth)) return false;
            blanks();
            if (eat('}')) return true;
            // A missing comma after a member fails, and a comma followed by '}' fails in string().
            if (!eat(',')) return false;
        }
    }

    bool array(int depth) {
        ++i_;
        blanks();
        if (eat(']')) return true;
        while (true) {
            blanks();
            if (!value(depth)) return false;
            blanks();
            if (eat(']')) return true;
            if (!eat(',')) return false;
        }
    }

    bool string() {
        if (!eat('"')) return false;
        while (!at_end()) {
            const auto c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"') return true;
            // Raw control characters below 0x20 are refused; bytes from 0x80 up pass, having been
            // checked as UTF-8 already.
            if (c < 0x20) return false;
            if (c != '\\') continue;
            const char e = peek();
            // The cursor moves past the escape letter even at the end; at_end compares with >=, so
            // it then stops the loop.
            ++i_;
            if (e == 'u') {
                for (int k = 0; k < 4; ++k, ++i_) {
                    const char h = peek();
                    if (!digit(h) && !(h >= 'a' && h <= 'f') && !(h >= 'A' && h <= 'F'))
                        return false;
                }
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }

    bool number() {
        eat('-');
        // A leading zero may not be followed by a digit: "0" and "0.5" pass, "01" fails, and a
        // lone "-" fails in digits().
        if (eat('0')) {
            if (digit(peek())) return false;
        } else if (!digits()) {
            return false;
        }
        // A dot needs at least one digit after it, so "1." fails; the exponent needs digits after
        // any sign, so "1e+" fails.
        if (eat('.') && !digits()) return false;
        if (peek() == 'e' || peek() == 'E') {
            ++i_;
            if (!eat('+')) eat('-');
            if (!digits()) return false;
        }
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

} // namespace

bool is_json(std::string_view text) {
    return !check_utf8(text) && JsonChecker(text).document();
}

} // namespace qz::fuzz
