#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace qz {

// An allocator that leaves new bytes as they are: inflated data is written over at once, so
// clearing it first would only be a second pass over memory that may never be used.
template <class T> struct NoInitAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = NoInitAllocator<U>;
    };
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }
};

using InflatedData = std::vector<std::uint8_t, NoInitAllocator<std::uint8_t>>;

// Inflates one zlib stream, header and all, to its end. A stream that is cut short is no
// error: the result is what it inflated to. Bytes after the end of the stream are ignored.
// A bad header, bad data or a wrong check value fail with "corrupt deflate stream".
Result<InflatedData> inflate_zlib(std::span<const std::uint8_t> input);

} // namespace qz
