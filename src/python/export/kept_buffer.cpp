/*
 * Lends each thread's kept buffer to one export at a time; nested exports use their own.
 */
#include "python/export/kept_buffer.hpp"

namespace qz::py {

namespace {

struct Kept {
    OutputBuffer buffer;
    bool busy = false;
};

Kept& kept() noexcept {
    thread_local Kept k;
    return k;
}

} // namespace

KeptBuffer::KeptBuffer() noexcept : buffer_(kept().busy ? own_ : kept().buffer) {
    kept().busy = true;
}

KeptBuffer::~KeptBuffer() {
    // A nested export's own buffer leaves the kept one busy.
    if (&buffer_ != &kept().buffer) return;
    buffer_.trim(kept_limit);
    kept().busy = false;
}

} // namespace qz::py
