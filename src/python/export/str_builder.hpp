#pragma once

#include "core/output_buffer.hpp"
#include "core/utf8.hpp"
#include "python/binding/ref.hpp"

#include <cstddef>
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

  private:
    Ref text_;
    std::size_t size_ = 0;
};

} // namespace qz::py
