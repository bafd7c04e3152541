#pragma once

#include "core/output_buffer.hpp"

#include <cstddef>

namespace qz::py {

// The memory this thread writes its export texts into (JSON and XML, of objects and of map
// files), kept from call to call so that a text of a usual size costs no fresh pages. Only the
// first `kept_limit` bytes stay between calls: a large text maps fresh memory and gives it back
// when its call ends, so that no thread keeps what one large export took. Python code run by an
// export may start another one on the same thread; that one writes into memory of its own.
class KeptBuffer {
  public:
    static constexpr std::size_t kept_limit = std::size_t{2} << 20;

    KeptBuffer() noexcept;
    KeptBuffer(const KeptBuffer&) = delete;
    KeptBuffer& operator=(const KeptBuffer&) = delete;
    ~KeptBuffer();

    OutputBuffer& get() noexcept { return buffer_; }

  private:
    OutputBuffer own_;
    OutputBuffer& buffer_;
};

} // namespace qz::py
