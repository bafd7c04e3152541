#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz::xml {

// Watches raw XML text, across any number of pieces, for a start tag with more attributes than
// `limit`. The parser checks each new attribute against all earlier ones of its tag, so one tag
// with a hundred thousand attributes would cost it billions of steps; the text is looked at
// before the parser sees it.
//
// It counts the "=" signs outside quotes within a start tag, and knows just enough of the rest
// (comments, CDATA sections, processing instructions, declarations with their internal
// subset) not to count elsewhere.
//
// Within declarations it counts the "|" of each one outside its literals, to the same limit:
// the parser compares each value of an enumerated attribute type with every earlier one.
class AttributeLimit {
  public:
    explicit AttributeLimit(std::size_t limit) : limit_(limit) {}

    // The offset in `text` of the "<" of the first start tag found over the limit, or none.
    // For a declaration over the limit, the offset of the "<" of the document type
    // declaration around it, or 0 when that came in an earlier piece.
    std::optional<std::size_t> scan(std::string_view text);
    // Whether the last limit met was that of a declaration's choices.
    bool over_choices() const noexcept { return over_choices_; }
    // Takes what follows as the inside of a document type declaration's internal subset:
    // the replacement text of a parameter entity, or the subset the parser holds back.
    void enter_declarations() noexcept;
    // As `scan`, over the bytes of a document as it is read. A document that its first two
    // bytes tell to be UTF-16, as they tell the parser, is looked at a character at a time:
    // there a byte of a character may be that of "<" or "=" and be no markup.
    std::optional<std::size_t> scan_document(std::string_view bytes);

  private:
    enum class Units : std::uint8_t { Unknown, Bytes, Utf16Le, Utf16Be };
    static Units units_of(unsigned char first, unsigned char second);
    // `bytes` as UTF-16 units into `narrowed_`, one character each: the unit itself when it is
    // ASCII, else one that is no markup. Its first unit begins with the byte carried over from
    // the piece before, if there is one.
    void narrow(std::string_view bytes);

    enum class State : std::uint8_t {
        Content,
        Open,         // after "<"
        Tag,          // in a start tag
        TagQuote,     // in an attribute value
        EndTag,       // in an end tag
        Bang,         // after "<!"
        BangDash,     // after "<!-"
        Comment,      // within "<!--" ... "-->"
        CData,        // within "<![CDATA[" ... "]]>"
        Instruction,  // within "<?" ... "?>"
        CDataOpen,    // within "<![" ... "CDATA["
        Declaration,  // within "<!DOCTYPE" and the like, up to its ">"
        DeclQuote,    // in a quoted literal of a declaration
        DeclOpen,     // after "<" within a declaration's internal subset
        DeclBang,     // after "<!" there
        DeclBangDash, // after "<!-" there
    };
    // Takes character `c` at offset `i` of the present piece; true when it is the "=" of an
    // attribute over the limit.
    bool step(char c, std::size_t i);
    // Content, or a start or end tag outside its quoted values or within one.
    static bool plain_markup(State state) {
        return state == State::Content || state == State::Tag || state == State::TagQuote ||
               state == State::EndTag;
    }
    // Takes the piece from `i` on while the state is content or a plain tag, and leaves `i` at
    // the first character it did not take; true as `step`.
    bool scan_markup(const char* data, std::size_t size, std::size_t& i);
    // Into a comment or instruction that returns to `resume` when it ends.
    void enter(State state, State resume);
    // Into a declaration, at its first character after "<!".
    // Both true when `c` is the "|" of a declaration over the limit.
    bool enter_declaration(char c);
    bool declaration_char(char c);

    std::size_t limit_;
    State state_ = State::Content;
    // The state a comment or instruction returns to: Content, or Declaration within a subset.
    State resume_ = State::Content;
    char quote_ = 0;
    std::size_t count_ = 0;
    // The "|" of the present declaration.
    std::size_t choices_ = 0;
    bool over_choices_ = false;
    // Progress through a terminator ("-->", "]]>", "?>") or through "[CDATA[".
    std::size_t matched_ = 0;
    int brackets_ = 0;
    // Where the current start tag began, relative to the start of the present piece; negative
    // when it began in an earlier piece.
    std::ptrdiff_t tag_start_ = 0;
    Units units_ = Units::Unknown;
    // The byte that a piece ended with in the middle of a unit, or before the units were told.
    std::optional<unsigned char> carried_;
    std::string narrowed_;
};

} // namespace qz::xml
