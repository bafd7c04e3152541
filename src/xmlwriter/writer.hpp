#pragma once

#include "core/output_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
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
    // Writes into `buffer`, which keeps its memory for the next writer.
    Writer(OutputBuffer& buffer, std::size_t reserve);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void start(Name name);
    // An attribute of the element just started, before any content.
    bool attribute(Name name, std::string_view value);
    bool text(std::string_view text);
    // Ends the innermost open element.
    void end();

    // The document so far.
    std::string_view view() const noexcept { return {data_, size_}; }

  private:
    struct Open {
        std::string_view name;
        bool children = false;
        bool has_text = false;
    };

    char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_ + size_;
    }
    void put(const char* s, std::size_t n) {
        char* at = room(n);
        // Most pieces are names and short values: copy them inline, in two overlapping words.
        if (n >= 8 && n <= 16) {
            std::uint64_t a, b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + n - 8, 8);
            std::memcpy(at, &a, 8);
            std::memcpy(at + n - 8, &b, 8);
        } else if (n != 0) {
            std::memcpy(at, s, n);
        }
        size_ += n;
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    void put(char c) {
        *room(1) = c;
        ++size_;
    }
    void grow(std::size_t n);

    // Closes the start tag of the innermost element when it is still open.
    void content_follows();
    // A line feed and two blanks for each of `levels`.
    void indent(std::size_t levels);
    // Appends `s` escaped as text or as an attribute value; on a character that cannot be
    // written, appends nothing.
    bool escaped(std::string_view s, bool attribute);

    OutputBuffer own_;
    OutputBuffer& buffer_;
    // The buffer's memory, as the hot path uses it.
    char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
    std::vector<Open> open_;
};

} // namespace qz::xmlwriter
