#pragma once

#include "core/output_buffer.hpp"
#include "core/prefetch.hpp"
#include "core/utf8.hpp"
#include "python/binding/ref.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qz::py {

// One str made of the pieces of a text, in order (pieces of about `text_piece_size`). Each piece is
// appended where the str ends: the interpreter grows a str that nothing else holds where it stands,
// so the text is copied once, piece by piece. Every piece must end between two characters.
class StrBuilder {
  public:
    // False with the Python error set when the piece could not be added. When `bad` is given,
    // a piece that is not UTF-8 is not added either: `bad` then tells where the text stops
    // being UTF-8, counted from its start, and no Python error is set.
    bool append(std::string_view piece, std::optional<Utf8Error>* bad = nullptr);
    // The text so far; null, with the Python error set, when it could not be made.
    Ref finish();
    // Fetches ahead the memory the str grows into with the next piece, as the piece is written
    // (`pending` bytes so far): the copy at the piece's end then finds it in the cache instead of
    // waiting on memory. Only a hint: the str may still move when it grows.
    void warm(std::size_t pending) noexcept {
        if (end_ == 0) return;
        for (const std::uintptr_t target = end_ + pending; warmed_ < target; warmed_ += cache_line)
            prefetch_outer(reinterpret_cast<const void*>(warmed_));
    }

  private:
    // Finds where the text ends in memory, for `warm`.
    void aim() noexcept;
    Ref text_;
    std::size_t size_ = 0;
    // Where the text ends, or 0 when that is not known: before the first piece, and once the
    // text is not ASCII, as only then is the str's UTF-8 form its own characters.
    std::uintptr_t end_ = 0;
    // The end of the memory fetched ahead, in whole cache lines.
    std::uintptr_t warmed_ = 0;
};

} // namespace qz::py
