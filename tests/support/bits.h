// The bits of floating-point values, for tests that compare results bit for
// bit (so that -0.0 and NaNs are seen) and print them when they differ.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace drovel::test {

inline std::uint64_t bitsOf(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

inline std::uint32_t bitsOf(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

inline double fromBits(std::uint64_t bits) {
    return std::bit_cast<double>(bits);
}

// "0x3fd0000000000000"
inline std::string hexBits(std::uint64_t bits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
    return text;
}

inline std::string hexBits(double value) {
    return hexBits(bitsOf(value));
}

} // namespace drovel::test
