#pragma once

#include "core/bit_reader.hpp"
#include "core/inflate_window.hpp"
#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace qz {

// What a zlib stream inflated to, inside a buffer of a size declared in advance; the part the
// stream did not reach reads as zero bytes.
class SizedInflate {
  public:
    // A reader at the first byte of the data, `declared_size()` bytes long. Only one reader
    // of the same data may read at a time.
    BitReader reader() const noexcept;
    std::uint32_t declared_size() const noexcept { return declared_; }

  private:
    friend Result<SizedInflate> inflate_to_size(std::span<const std::uint8_t>, std::uint32_t);
    SizedInflate() = default;

    // Either the bytes the stream produced, held whole, or a window onto them.
    Block data_;
    std::size_t produced_ = 0;
    std::unique_ptr<InflateWindow> window_;
    std::uint32_t declared_ = 0;
};

// Inflates the zlib stream `input` (header expected) into a buffer of exactly `size` bytes, as
// one call with all the input that is told to finish would: a stream that ends early leaves
// the rest zero, one that would produce more is cut at `size` bytes, bytes after the stream's
// end are ignored. Only a status the decompressor reports as an error fails: "deflate
// decompression error", or "deflate decompression error: requires a dictionary". The whole
// stream is judged before this returns.
//
// Memory follows what the input can plausibly hold, not the declared size nor what the stream
// inflates to: beyond that the stream is passed over to judge it, and inflated again as far as
// a reader goes, a window at a time.
Result<SizedInflate> inflate_to_size(std::span<const std::uint8_t> input, std::uint32_t size);

} // namespace qz
