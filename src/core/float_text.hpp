#pragma once

#include <cstddef>
#include <string>

namespace qz {

// Shortest round-trip digits of a finite value: |v| = d1.d2...dn x 10^exponent.
struct Digits {
    bool negative = false;
    int count = 0;
    int exponent = 0;
    char digits[24] = {};
};
Digits shortest_digits(float v);
Digits shortest_digits(double v);

// Debug form: "1.0", "-0.0", "0.0001", "1e16", "1.5e-5", "NaN", "inf", "-inf".
void append_debug(std::string& out, float v);
void append_debug(std::string& out, double v);

// JSON form of a single-precision value: positional when the first digit's exponent is
// from -6 to 12 ("0.000001", "1000000000000.0"), else "1e+13", "1.5e-7"; null when not finite.
void append_json_f32(std::string& out, float v);

// JSON form of a double: positional from 1e-5 up to 1e16 ("3.0", "0.00001"), else
// "1e+16", "1.5e-7"; null when not finite.
void append_json_f64(std::string& out, double v);

// The same two JSON forms written into a buffer of at least `max_json_number` chars; each
// returns the end of what it wrote.
inline constexpr std::size_t max_json_number = 40;
char* write_json_f32(char* out, float v);
char* write_json_f64(char* out, double v);

// Positional form that never uses an exponent and drops ".0" from whole numbers:
// "1", "0.5", "0.0000001", "-0", "NaN", "inf", "-inf".
void append_plain(std::string& out, float v);
void append_plain(std::string& out, double v);

} // namespace qz
