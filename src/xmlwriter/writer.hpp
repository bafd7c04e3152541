#pragma once

#include "core/output_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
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

    // The tags of an element written whole: one holding a text, or nothing. Made once for any
    // number of elements of that name.
    class Leaf {
      public:
        explicit Leaf(Name name);

      private:
        friend class Writer;
        // "<a>", "</a>" and "<a />".
        std::string open_, close_, empty_;
    };

    explicit Writer(std::size_t reserve = 256);
    // Writes into `buffer`, which keeps its memory for the next writer.
    Writer(OutputBuffer& buffer, std::size_t reserve);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void start(Name name);
    // An attribute of the element just started, before any content.
    bool attribute(Name name, std::string_view value);
    // An attribute as `attribute` writes it, ` name="value"`, to be written with
    // `rendered_attribute` any number of times; none when the value is refused.
    static std::optional<std::string> render_attribute(Name name, std::string_view value);
    void rendered_attribute(std::string_view text) { put(text); }
    bool text(std::string_view text);
    // Ends the innermost open element.
    void end();

    // A whole element of the text, which may be empty (`<a></a>`); false when it is refused.
    bool leaf(const Leaf& leaf, std::string_view text);
    // A whole element of a text that needs no escape: numbers and the like.
    void plain_leaf(const Leaf& leaf, std::string_view text);
    // A whole element of a text of at most `most` plain bytes that `write(at)` writes at `at`,
    // returning where it ends.
    template <class Write> void plain_leaf(const Leaf& leaf, std::size_t most, Write&& write) {
        child_follows();
        put(leaf.open_);
        char* at = room(most + leaf.close_.size());
        size_ = static_cast<std::size_t>(write(at) - data_);
        put(leaf.close_);
    }
    // A whole element without content, `<a />`.
    void empty_leaf(const Leaf& leaf);

    // The document so far, since the last `discard_text`.
    std::string_view view() const noexcept { return {data_, size_}; }
    // Forgets the text so far, which the caller has taken from `view()`, keeping its memory;
    // the open elements stay open, so what follows continues the same document.
    void discard_text() noexcept { size_ = 0; }

  private:
    struct Open {
        std::string_view name;
        bool children = false;
        bool has_text = false;
    };

    char* room(std::size_t n) {
        if (capacity_ - size_ < n) [[unlikely]]
            grow(n);
        return data_ + size_;
    }
    void put(const char* s, std::size_t n) {
        char* at = room(n);
        // Most pieces are names and short values: copy them inline, in overlapping words.
        if (n >= 16 && n <= 32) {
            char a[16], b[16];
            std::memcpy(a, s, 16);
            std::memcpy(b, s + n - 16, 16);
            std::memcpy(at, a, 16);
            std::memcpy(at + n - 16, b, 16);
        } else if (n >= 8 && n < 16) {
            std::uint64_t a, b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + n - 8, 8);
            std::memcpy(at, &a, 8);
            std::memcpy(at + n - 8, &b, 8);
        } else if (n >= 4 && n < 8) {
            std::uint32_t a, b;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + n - 4, 4);
            std::memcpy(at, &a, 4);
            std::memcpy(at + n - 4, &b, 4);
        } else if (n > 32) {
            copy_long(at, s, n);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                at[i] = s[i];
        }
        size_ += n;
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    void put(char c) {
        *room(1) = c;
        ++size_;
    }
    void grow(std::size_t n);
    static void copy_long(char* to, const char* from, std::size_t n) noexcept;

    // Closes the start tag of the innermost element when it is still open.
    void content_follows();
    // What every child element needs before its start tag: the parent's start tag closed, and
    // the line feed and indentation of its depth.
    void child_follows();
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
    // Whether the first start tag is written: every later one starts a line.
    bool begun_ = false;
};

} // namespace qz::xmlwriter
