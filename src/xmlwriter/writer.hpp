#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::xmlwriter {

// Writes an indented XML document into one growing buffer: no declaration, a line feed and two
// blanks per open element before every start tag but the first, an element without content as
// `<a />`, text straight after its start tag and its end tag straight after the text.
//
// It never writes what an XML 1.0 parser with namespaces would refuse: a name that is not a
// name without a colon, or a text or attribute value holding a character the language does not
// allow (most control characters, U+FFFE, U+FFFF). Such a call writes nothing and returns
// false; the caller gives up on the document. Texts must be UTF-8.
class Writer {
  public:
    explicit Writer(std::size_t reserve = 256);

    bool start(std::string_view name);
    // An attribute of the element just started, before any content.
    bool attribute(std::string_view name, std::string_view value);
    bool text(std::string_view text);
    // Ends the innermost open element.
    void end();

    std::size_t depth() const noexcept { return open_.size(); }
    std::string take() noexcept { return std::move(out_); }

  private:
    struct Open {
        std::uint32_t name_start;
        std::uint32_t name_size;
        bool children = false;
        bool has_text = false;
    };

    // Closes the start tag of the innermost element when it is still open.
    void content_follows();
    void indent(std::size_t levels);

    std::string out_;
    std::vector<Open> open_;
    // The names of the open elements, end to end.
    std::string names_;
};

// An XML name without a colon.
bool is_xml_name(std::string_view name) noexcept;

} // namespace qz::xmlwriter
