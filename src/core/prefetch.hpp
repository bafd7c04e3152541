#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#include <xmmintrin.h>
#endif

#include <cstddef>

namespace qz {

// The unit the caches fetch in, on the machines this runs on.
inline constexpr std::size_t cache_line = 64;

// Asks for the cache line at `p` ahead of its use. Only a hint: any address may be given, and
// nothing is read through it.
inline void prefetch(const void* p) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#elif defined(_MSC_VER)
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
    (void)p;
#endif
}

// Asks for the cache line at `p`, to be written, into the outermost cache only: for memory that
// is filled wholesale a while later, without displacing what is being worked on meanwhile.
inline void prefetch_outer(const void* p) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, 1, 1);
#elif defined(_MSC_VER)
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T2);
#else
    (void)p;
#endif
}

} // namespace qz
