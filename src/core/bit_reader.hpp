#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

// The reads of a few bits are the innermost step of every decoder loop: inlined, a read inside
// the held bytes costs a few instructions, where a call would cost more than the read.
#if defined(__GNUC__)
#define QZ_BIT_READ_INLINE [[gnu::always_inline]] inline
#else
#define QZ_BIT_READ_INLINE inline
#endif

namespace qz {

// Reads a little-endian bit stream, least significant bit of each byte first. Positions and
// lengths are counted in bits as 64-bit numbers, so data of any size never wraps them.
//
// The stream may be longer than the bytes it holds: past the held bytes it reads as zero
// bytes up to its full length. That lets a buffer promised to be large be read without ever
// storing the part nothing wrote.
//
// The bytes may also come from a Source, a window at a time, so that data far larger than
// what is read of it never has to be in memory at once.
class BitReader {
  public:
    // Hands out windows onto data that is not all in memory at once.
    class Source {
      public:
        // The bytes from `origin` (a byte position in the data) on, of which `held` are here.
        struct Window {
            const std::uint8_t* data;
            std::uint64_t origin;
            std::uint64_t held;
        };
        // A window that starts at or before `first` and holds the bytes from `first` on: at
        // least `count` of them, or as many as the window has room for, or all that are left.
        // It spoils every window handed out before. May throw only on a failed consistency
        // check of the source itself, or CallStopped when making the bytes must end.
        virtual Window reach(std::uint64_t first, std::uint64_t count) = 0;

      protected:
        ~Source() = default;
    };

    explicit BitReader(std::span<const std::uint8_t> data) noexcept
        : BitReader(data, data.size()) {}
    // `size` bytes long, of which `data` holds the first ones (`size` >= `data.size()`).
    BitReader(std::span<const std::uint8_t> data, std::uint64_t size) noexcept
        : data_(data.data()), held_(data.size()), total_bits_(size * 8),
          data_end_bits_(data.size() * 8) {}
    // `size` bytes long, of which `source` has the first `data_size` ones (`size` >=
    // `data_size`). Readers that share a source must not read by turns: each window one of
    // them takes spoils the other's.
    BitReader(Source& source, std::uint64_t size, std::uint64_t data_size) noexcept
        : data_(nullptr), held_(0), total_bits_(size * 8), data_end_bits_(data_size * 8),
          source_(&source) {}

    std::uint64_t tell() const noexcept { return origin_ * 8 + pos_; }
    std::uint64_t bits_left() const noexcept { return total_bits_ - pos_; }
    // The bits left before the zero tail begins: what the data really has from here on. A
    // count or a length is judged by these, so that a small file promising a long stream of
    // zeros cannot make a reader build more than the data itself could describe.
    std::uint64_t data_bits_left() const noexcept {
        const std::uint64_t at = tell();
        return at < data_end_bits_ ? data_end_bits_ - at : 0;
    }
    bool has_zero_tail() const noexcept { return data_end_bits_ < origin_ * 8 + total_bits_; }
    // The bits a run of bytes may take from here. A run may go on from the data into the zero
    // tail, which reads as zeros, but by no more than 16 times what the data holds (4 MiB at
    // least), so that a few bytes of file cannot ask for a buffer of gigabytes. Only one run
    // can reach the tail: all that follows it is tail too.
    std::uint64_t run_bits_left() const noexcept {
        constexpr std::uint64_t least_tail_run = std::uint64_t{32} << 20;
        const std::uint64_t tail_run =
            std::max(std::min(data_end_bits_, std::uint64_t{1} << 59) * 16, least_tail_run);
        return std::min(bits_left(), data_bits_left() + tail_run);
    }

    // `width` (1 to 64) bits as an unsigned number; none, without moving, when fewer remain.
    QZ_BIT_READ_INLINE std::optional<std::uint64_t> read(unsigned width) {
        if (width > bits_left()) return std::nullopt;
        std::uint64_t byte = pos_ >> 3;
        const unsigned shift = static_cast<unsigned>(pos_ & 7);
        std::uint64_t v;
        if (byte + 8 <= held_) [[likely]] {
            v = load64(data_ + byte) >> shift;
        } else {
            v = load_tail() >> shift;
            byte = pos_ >> 3; // the window may have moved
        }
        // Only a value wider than 56 bits can reach into a ninth byte.
        if (shift + width > 64) v |= std::uint64_t{byte_at(byte + 8)} << (64 - shift);
        pos_ += width;
        return width == 64 ? v : v & ((std::uint64_t{1} << width) - 1);
    }

    // The next sizeof(T) * 8 bits as T: two's complement for signed types, IEEE 754 for floats.
    template <class T> QZ_BIT_READ_INLINE std::optional<T> read_as() {
        static_assert(sizeof(T) <= 8);
        auto v = read(sizeof(T) * 8);
        if (!v) return std::nullopt;
        if constexpr (sizeof(T) == 4 && std::is_floating_point_v<T>)
            return std::bit_cast<T>(static_cast<std::uint32_t>(*v));
        else if constexpr (std::is_floating_point_v<T>)
            return std::bit_cast<T>(*v);
        else
            return static_cast<T>(*v);
    }

    // `width` (1 to 64) bits taken as a two's-complement number of that width.
    std::optional<std::int64_t> read_signed(unsigned width) {
        auto v = read(width);
        if (!v) return std::nullopt;
        const unsigned unused = 64 - width;
        return static_cast<std::int64_t>(*v << unused) >> unused;
    }

    // `count` bytes of 8 bits each from the current bit position into `out`; false, without
    // moving, when fewer remain.
    bool read_bytes(std::uint8_t* out, std::size_t count);

    // False, without moving, when fewer bits remain.
    bool skip(std::uint64_t bits) noexcept {
        if (bits > bits_left()) return false;
        pos_ += bits;
        return true;
    }
    // Moves to an absolute bit position; false, without moving, past the end.
    bool seek(std::uint64_t bit) {
        if (bit > origin_ * 8 + total_bits_) return false;
        if (bit < origin_ * 8) move_to(source_->reach(bit >> 3, 1));
        pos_ = bit - origin_ * 8;
        return true;
    }
    // Drops the unread bits of the current byte; on a byte boundary nothing happens.
    void align() noexcept { pos_ = (pos_ + 7) & ~std::uint64_t{7}; }

  private:
    static std::uint64_t load64(const std::uint8_t* p) noexcept {
        if constexpr (std::endian::native == std::endian::little) {
            std::uint64_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        } else {
            std::uint64_t v = 0;
            for (unsigned i = 0; i < 8; ++i)
                v |= std::uint64_t{p[i]} << (8 * i);
            return v;
        }
    }
    // `byte` is at or after the current one.
    std::uint8_t byte_at(std::uint64_t byte) {
        return byte < held_ ? data_[byte] : byte_past(byte);
    }
    std::uint8_t held_or_zero(std::uint64_t byte) const noexcept {
        return byte < held_ ? data_[byte] : 0;
    }
    // A byte after the held ones: from the source, or zero.
    std::uint8_t byte_past(std::uint64_t byte);
    // The eight bytes from the current one on as a little-endian word, when not all of them
    // are held.
    std::uint64_t load_tail();
    // Takes the source's window holding `count` bytes from the current one on.
    void pull(std::uint64_t count) { move_to(source_->reach(origin_ + (pos_ >> 3), count)); }
    // Counts positions from a new window's first byte; they stay where they were in the data.
    void move_to(const Source::Window& window) noexcept;
    // `count` bytes, of which those past the held ones read as zero.
    void copy_bytes(std::uint8_t* out, std::size_t count) noexcept;

    // Positions are counted from the window's first byte, `origin_` bytes into the data, so
    // that a read inside the window costs what it costs over bytes held whole.
    const std::uint8_t* data_;
    std::uint64_t held_;
    std::uint64_t total_bits_;
    // Counted from the start of the data, not from the window.
    std::uint64_t data_end_bits_;
    std::uint64_t pos_ = 0;
    std::uint64_t origin_ = 0;
    Source* source_ = nullptr;
};

} // namespace qz
