#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <zlib.h>

namespace qz {

// One zlib stream, header and all, inflated a piece at a time into a window of its own, so that
// memory stays that of the window however much the stream inflates to. A stream cut short is no
// error: it just ends there. Bytes after the end of the stream are ignored.
class InflateStream {
  public:
    // The input must outlive the stream.
    explicit InflateStream(std::span<const std::uint8_t> input);
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    ~InflateStream();

    // The next piece of the inflated data, valid until the next call; empty once the stream
    // has ended. A bad header, bad data or a wrong check value fail with "corrupt deflate
    // stream", and so does every call after that.
    Result<std::span<const std::uint8_t>> next();

  private:
    enum class State : std::uint8_t { Running, Ended, Failed };

    z_stream zs_{};
    std::span<const std::uint8_t> input_;
    std::size_t fed_ = 0;
    std::unique_ptr<std::uint8_t[]> window_;
    State state_ = State::Running;
};

} // namespace qz
