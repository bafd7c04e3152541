#pragma once

#include "core/bit_reader.hpp"
#include "core/stop.hpp"
#include "core/zlib_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace qz {

// Owns a block from malloc.
struct FreeBlock {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};
using Block = std::unique_ptr<std::uint8_t, FreeBlock>;

// What a zlib stream inflates to, when that is more than is worth holding: inflated again as a
// reader reaches it, into a window that slides along behind the reader, and from the stream's
// start again for a reader that goes back before the window. The stream was inflated once
// before, so how far it goes is known and its status has been judged.
class InflateWindow final : public BitReader::Source {
  public:
    // `stream` went `length` bytes without an error and has been restarted; `block` is the
    // window's memory, `capacity` bytes.
    InflateWindow(std::unique_ptr<ZlibStream> stream, std::uint64_t length, Block block,
                  std::size_t capacity) noexcept;

    Window reach(std::uint64_t first, std::uint64_t count) override;

  private:
    // Inflates at least one more byte into the free part of the window. Throws CallStopped when
    // the call must end: a reader that jumps far ahead has the window inflate all in between.
    void fill();

    std::unique_ptr<ZlibStream> stream_;
    std::uint64_t length_;
    Block block_;
    std::size_t capacity_;
    // The window holds the `held_` bytes of the data from `origin_` on.
    std::uint64_t origin_ = 0;
    std::size_t held_ = 0;
    StopPoll poll_;
};

} // namespace qz
