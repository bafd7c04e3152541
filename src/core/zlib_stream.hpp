#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <zlib.h>

namespace qz {

// One zlib stream (header expected) over input held in memory, handed to zlib as it asks for
// it. It never moves once made, since zlib keeps a pointer to it.
class ZlibStream {
  public:
    // The input must outlive the stream.
    explicit ZlibStream(std::span<const std::uint8_t> input) noexcept : input_(input) {}
    ZlibStream(const ZlibStream&) = delete;
    ZlibStream& operator=(const ZlibStream&) = delete;
    ~ZlibStream();

    // False when zlib has no memory for its state.
    bool init() noexcept;
    // Inflates into the `room` bytes at `out` with the flush mode `flush` and returns zlib's
    // status; `written` is how many bytes it wrote. zlib is first given more input when it has
    // used up what it had.
    int inflate(std::uint8_t* out, std::size_t room, int flush, std::size_t& written) noexcept;
    // zlib has been given every byte of the input and has used them all.
    bool input_used_up() const noexcept { return z_.avail_in == 0 && fed_ == input_.size(); }
    // Back to the first byte of the input; zlib keeps the memory it has.
    void restart() noexcept;

  private:
    z_stream z_{};
    std::span<const std::uint8_t> input_;
    std::size_t fed_ = 0;
    bool ready_ = false;
    // zlib refuses a null output pointer even when there is no room to write.
    std::uint8_t no_room_ = 0;
};

} // namespace qz
