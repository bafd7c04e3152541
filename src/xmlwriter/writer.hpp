#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::xmlwriter {

// Writes an indented XML document into one growing buffer: no declaration, a line feed and two
// blanks per open element before every start tag but the first, an element without content as
// `<a />`, text straight after its start tag and its end tag straight after the text.
//
// It never writes what an XML 1.0 parser with namespaces would refuse: names are checked
// `Name`s, and a text or attribute value holding a character the language does not allow (most
// control characters, U+FFFE, U+FFFF) is refused: the call writes nothing and returns false,
// and the caller gives up on the document. Texts must be UTF-8.
class Writer {
  public:
    // An element or attribute name: an XML name without a colon, checked once for any number
    // of uses. Its text must outlive the elements started with it.
    class Name {
      public:
        static std::optional<Name> of(std::string_view text) noexcept;
        std::string_view text() const noexcept { return text_; }

      private:
        explicit Name(std::string_view text) : text_(text) {}
        std::string_view text_;
    };

    explicit Writer(std::size_t reserve = 256);

    void start(Name name);
    // An attribute of the element just started, before any content.
    bool attribute(Name name, std::string_view value);
    bool text(std::string_view text);
    // Ends the innermost open element.
    void end();

    std::string take() noexcept { return std::move(out_); }

  private:
    struct Open {
        std::string_view name;
        bool children = false;
        bool has_text = false;
    };

    // Closes the start tag of the innermost element when it is still open.
    void content_follows();
    void indent(std::size_t levels);

    std::string out_;
    std::vector<Open> open_;
};

} // namespace qz::xmlwriter
