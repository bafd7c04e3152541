#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace qz {

// What a zlib stream inflated to, inside a buffer of a size declared in advance. Only the
// bytes the stream produced are stored; the rest of the declared size reads as zero bytes.
class SizedInflate {
  public:
    std::span<const std::uint8_t> produced() const noexcept { return {data_.get(), produced_}; }
    std::uint32_t declared_size() const noexcept { return declared_; }

  private:
    friend Result<SizedInflate> inflate_to_size(std::span<const std::uint8_t>, std::uint32_t);
    struct Free {
        void operator()(std::uint8_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t produced_ = 0;
    std::uint32_t declared_ = 0;
};

// Inflates the zlib stream `input` (header expected) into a buffer of exactly `size` bytes, as
// one call with all the input that is told to finish would: a stream that ends early leaves
// the rest zero, one that would produce more is cut at `size` bytes, bytes after the stream's
// end are ignored. Only a status the decompressor reports as an error fails: "deflate
// decompression error", or "deflate decompression error: requires a dictionary".
//
// Memory follows what the stream produces, not the declared size, so a small stream that
// declares a huge size costs little.
Result<SizedInflate> inflate_to_size(std::span<const std::uint8_t> input, std::uint32_t size);

} // namespace qz
