#pragma once

#include "core/output_buffer.hpp"

#include "json/writer.hpp"
#include <cstddef>
#include <string_view>

namespace qz {

// Takes the JSON text of a map file piece by piece, in order. Every piece ends between two
// values, so none splits a character. False stops the writing, leaving the text unfinished.
class JsonPieces {
  public:
    virtual bool take(std::string_view piece) = 0;

  protected:
    ~JsonPieces() = default;
};

// A pretty-printing writer whose text leaves in pieces of about `piece_size` bytes: a text of
// any size passes through that much memory, which stays in the cache, instead of a buffer as
// large as the text. `reserve` is the first size of the buffer.
class PieceWriter {
  public:
    PieceWriter(json::Buffer& buffer, JsonPieces& pieces, std::size_t piece_size,
                std::size_t reserve)
        : out_(json::Layout::Pretty, buffer, reserve), pieces_(pieces), piece_size_(piece_size) {}

    json::Writer& out() noexcept { return out_; }

    // Called between two values: hands the text on once it has reached the piece size.
    bool between_values() { return out_.view().size() < piece_size_ || hand_on(); }
    // Hands on the rest of the text.
    bool finish() { return hand_on(); }

  private:
    bool hand_on() {
        if (!pieces_.take(out_.view())) return false;
        out_.discard_text();
        return true;
    }

    json::Writer out_;
    JsonPieces& pieces_;
    std::size_t piece_size_;
};

// The size of the pieces that the Python texts are made of, small enough to stay in the cache,
// and the buffer that holds one with the value that takes it past that size, most of the time.
inline constexpr std::size_t json_piece_size = text_piece_size;
inline constexpr std::size_t json_piece_buffer = json_piece_size + 4096;

// Keeps the text of a writer that hands it on in one piece, for callers that want it whole.
class WholeText final : public JsonPieces {
  public:
    bool take(std::string_view piece) override {
        text_ = piece;
        return true;
    }
    std::string_view text() const noexcept { return text_; }

  private:
    std::string_view text_;
};

} // namespace qz
