#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace qz {

// Little-endian reads from a byte range held in memory. The unchecked `take` calls are for
// records whose size the caller has already checked against `remaining()`.
class ByteCursor {
  public:
    ByteCursor(const std::uint8_t* data, std::size_t size) noexcept : p_(data), end_(data + size) {}

    std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - p_); }
    bool has(std::size_t n) const noexcept { return remaining() >= n; }
    // Whether `count` records of at least `record_size` bytes each can still be there.
    bool can_hold(std::uint64_t count, std::size_t record_size) const noexcept {
        return count <= remaining() / record_size;
    }

    template <class T> T take() noexcept {
        T v;
        if constexpr (sizeof(T) == 1) {
            std::memcpy(&v, p_, 1);
        } else {
            using Bits = std::conditional_t<
                sizeof(T) == 2, std::uint16_t,
                std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
            Bits bits;
            std::memcpy(&bits, p_, sizeof bits);
            if constexpr (std::endian::native == std::endian::big) bits = swap(bits);
            std::memcpy(&v, &bits, sizeof v);
        }
        p_ += sizeof(T);
        return v;
    }

    template <class T> std::optional<T> read() noexcept {
        if (!has(sizeof(T))) return std::nullopt;
        return take<T>();
    }

    std::string_view take_bytes(std::size_t n) noexcept {
        std::string_view bytes(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return bytes;
    }
    void skip(std::size_t n) noexcept { p_ += n; }

  private:
    static std::uint16_t swap(std::uint16_t v) noexcept { return __builtin_bswap16(v); }
    static std::uint32_t swap(std::uint32_t v) noexcept { return __builtin_bswap32(v); }
    static std::uint64_t swap(std::uint64_t v) noexcept { return __builtin_bswap64(v); }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

} // namespace qz
