#include "core/f32_shortest.hpp"

#include <array>

// The shortest digits of a float by the Ryu method (PLDI 2018): the value and the two halfway
// points to its neighbours are scaled by a power of ten with 64-bit multiplications, and
// digits are removed while the scaled halfway points still differ. The tables of powers of
// five are worked out when compiling.
namespace qz {

namespace {

constexpr int mantissa_bits = 23;
constexpr int exponent_bias = 127;
constexpr int pow5_inv_bitcount = 59;
constexpr int pow5_bitcount = 61;

// ceil(log2(5^e)), and 1 for e = 0.
constexpr int pow5bits(int e) {
    return static_cast<int>((static_cast<std::uint32_t>(e) * 1217359u) >> 19) + 1;
}
// floor(log10(2^e)) and floor(log10(5^e)).
constexpr std::uint32_t log10_pow2(int e) {
    return (static_cast<std::uint32_t>(e) * 78913u) >> 18;
}
constexpr std::uint32_t log10_pow5(int e) {
    return (static_cast<std::uint32_t>(e) * 732923u) >> 20;
}

// A 128-bit number for working out the tables; nothing else needs one.
struct Wide {
    std::uint64_t hi = 0, lo = 0;

    constexpr Wide times5() const {
        // 5x = 4x + x.
        const std::uint64_t lo4 = lo << 2, hi4 = (hi << 2) | (lo >> 62);
        const std::uint64_t sum = lo4 + lo;
        return {hi4 + hi + (sum < lo4 ? 1u : 0u), sum};
    }
    constexpr Wide shifted_left(int n) const {
        if (n == 0) return *this;
        if (n >= 64) return {lo << (n - 64), 0};
        return {(hi << n) | (lo >> (64 - n)), lo << n};
    }
    constexpr Wide shifted_right(int n) const {
        if (n == 0) return *this;
        if (n >= 64) return {0, hi >> (n - 64)};
        return {hi >> n, (lo >> n) | (hi << (64 - n))};
    }
    constexpr bool at_least(const Wide& o) const { return hi != o.hi ? hi > o.hi : lo >= o.lo; }
    constexpr Wide minus(const Wide& o) const {
        return {hi - o.hi - (lo < o.lo ? 1u : 0u), lo - o.lo};
    }
};

constexpr Wide pow5(int e) {
    Wide v{0, 1};
    for (int i = 0; i < e; ++i)
        v = v.times5();
    return v;
}

// 5^i scaled to pow5_bitcount bits.
constexpr auto pow5_split = [] {
    std::array<std::uint64_t, 47> t{};
    for (int i = 0; i < 47; ++i) {
        const int bits = pow5bits(i);
        const Wide v = bits > pow5_bitcount ? pow5(i).shifted_right(bits - pow5_bitcount)
                                            : pow5(i).shifted_left(pow5_bitcount - bits);
        t[i] = v.lo;
    }
    return t;
}();

// floor(2^(pow5bits(i) - 1 + pow5_inv_bitcount) / 5^i) + 1, by long division a bit at a time.
constexpr auto pow5_inv_split = [] {
    std::array<std::uint64_t, 31> t{};
    for (int i = 0; i < 31; ++i) {
        const Wide d = pow5(i);
        const int k = pow5bits(i) - 1 + pow5_inv_bitcount;
        Wide r{};
        std::uint64_t q = 0;
        for (int bit = k; bit >= 0; --bit) {
            r = r.shifted_left(1);
            if (bit == k) r.lo |= 1;
            q <<= 1;
            if (r.at_least(d)) {
                r = r.minus(d);
                q |= 1;
            }
        }
        t[i] = q + 1;
    }
    return t;
}();

std::uint32_t mul_shift(std::uint32_t m, std::uint64_t factor, int shift) {
    const std::uint64_t low = static_cast<std::uint64_t>(m) * static_cast<std::uint32_t>(factor);
    const std::uint64_t high = static_cast<std::uint64_t>(m) * (factor >> 32);
    return static_cast<std::uint32_t>(((low >> 32) + high) >> (shift - 32));
}

std::uint32_t pow5_factor(std::uint32_t value) {
    std::uint32_t count = 0;
    while (value % 5 == 0) {
        value /= 5;
        ++count;
    }
    return count;
}
bool multiple_of_pow5(std::uint32_t value, std::uint32_t p) {
    return pow5_factor(value) >= p;
}
bool multiple_of_pow2(std::uint32_t value, std::uint32_t p) {
    return (value & ((1u << p) - 1)) == 0;
}

} // namespace

F32Decimal f32_shortest(std::uint32_t bits) noexcept {
    const std::uint32_t ieee_mantissa = bits & ((1u << mantissa_bits) - 1);
    const std::uint32_t ieee_exponent = bits >> mantissa_bits;
    int e2;
    std::uint32_t m2;
    if (ieee_exponent == 0) {
        e2 = 1 - exponent_bias - mantissa_bits - 2;
        m2 = ieee_mantissa;
    } else {
        e2 = static_cast<int>(ieee_exponent) - exponent_bias - mantissa_bits - 2;
        m2 = (1u << mantissa_bits) | ieee_mantissa;
    }
    const bool accept_bounds = (m2 & 1) == 0;

    // The value and the halfway points below and above it, times 4.
    const std::uint32_t mv = 4 * m2;
    const std::uint32_t mp = 4 * m2 + 2;
    const std::uint32_t mm_shift = ieee_mantissa != 0 || ieee_exponent <= 1;
    const std::uint32_t mm = 4 * m2 - 1 - mm_shift;

    std::uint32_t vr, vp, vm;
    int e10;
    bool vm_trailing_zeros = false, vr_trailing_zeros = false;
    std::uint32_t last_removed = 0;
    if (e2 >= 0) {
        const std::uint32_t q = log10_pow2(e2);
        e10 = static_cast<int>(q);
        const int k = pow5_inv_bitcount + pow5bits(static_cast<int>(q)) - 1;
        const int i = -e2 + static_cast<int>(q) + k;
        vr = mul_shift(mv, pow5_inv_split[q], i);
        vp = mul_shift(mp, pow5_inv_split[q], i);
        vm = mul_shift(mm, pow5_inv_split[q], i);
        if (q != 0 && (vp - 1) / 10 <= vm / 10) {
            // One removed digit is needed even when the loop below removes none.
            const int l = pow5_inv_bitcount + pow5bits(static_cast<int>(q) - 1) - 1;
            last_removed =
                mul_shift(mv, pow5_inv_split[q - 1], -e2 + static_cast<int>(q) - 1 + l) % 10;
        }
        if (q <= 9) {
            // At most one of mp, mv and mm is a multiple of 5.
            if (mv % 5 == 0)
                vr_trailing_zeros = multiple_of_pow5(mv, q);
            else if (accept_bounds)
                vm_trailing_zeros = multiple_of_pow5(mm, q);
            else
                vp -= multiple_of_pow5(mp, q);
        }
    } else {
        const std::uint32_t q = log10_pow5(-e2);
        e10 = static_cast<int>(q) + e2;
        const int i = -e2 - static_cast<int>(q);
        const int k = pow5bits(i) - pow5_bitcount;
        int j = static_cast<int>(q) - k;
        vr = mul_shift(mv, pow5_split[i], j);
        vp = mul_shift(mp, pow5_split[i], j);
        vm = mul_shift(mm, pow5_split[i], j);
        if (q != 0 && (vp - 1) / 10 <= vm / 10) {
            j = static_cast<int>(q) - 1 - (pow5bits(i + 1) - pow5_bitcount);
            last_removed = mul_shift(mv, pow5_split[i + 1], j) % 10;
        }
        if (q <= 1) {
            // mv = 4 m2 has at least two trailing zero bits; mm has one exactly when
            // mm_shift is 1; mp = mv + 2 has one.
            vr_trailing_zeros = true;
            if (accept_bounds)
                vm_trailing_zeros = mm_shift == 1;
            else
                --vp;
        } else if (q < 31) {
            vr_trailing_zeros = multiple_of_pow2(mv, q - 1);
        }
    }

    // Remove digits while the bounds still differ in what remains.
    int removed = 0;
    const auto drop_digit = [&] {
        last_removed = vr % 10;
        vr /= 10;
        vp /= 10;
        vm /= 10;
        ++removed;
    };
    std::uint32_t output;
    if (vm_trailing_zeros || vr_trailing_zeros) {
        while (vp / 10 > vm / 10) {
            vm_trailing_zeros &= vm % 10 == 0;
            vr_trailing_zeros &= last_removed == 0;
            drop_digit();
        }
        if (vm_trailing_zeros) {
            while (vm % 10 == 0) {
                vr_trailing_zeros &= last_removed == 0;
                drop_digit();
            }
        }
        // An exact ...50...0 rounds to even.
        if (vr_trailing_zeros && last_removed == 5 && vr % 2 == 0) last_removed = 4;
        output = vr + ((vr == vm && (!accept_bounds || !vm_trailing_zeros)) || last_removed >= 5);
    } else {
        // The common case: no exact ties to care for, so two digits go at a time where they can.
        bool round_up = last_removed >= 5;
        if (vp / 100 > vm / 100) {
            round_up = vr % 100 >= 50;
            vr /= 100;
            vp /= 100;
            vm /= 100;
            removed += 2;
        }
        while (vp / 10 > vm / 10) {
            drop_digit();
            round_up = last_removed >= 5;
        }
        output = vr + (vr == vm || round_up);
    }
    return {output, e10 + removed};
}

} // namespace qz
