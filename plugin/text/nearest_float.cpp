#include "plugin/text/nearest_float.h"

#include <bit>
#include <cstdint>

namespace drovel::text {

namespace {

using std::uint32_t;
using std::uint64_t;

constexpr uint64_t kDoubleFraction = (uint64_t{1} << 52) - 1;
constexpr uint32_t kFloatInfinity = 0x7F800000u;
constexpr uint32_t kFloatQuiet = 0x00400000u;
constexpr int kFloatDigits = 24;   // mantissa bits, the hidden one included
constexpr int kFloatMinLsb = -149; // the smallest subnormal is 2^-149

} // namespace

float nearestFloat(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint32_t sign = static_cast<uint32_t>(bits >> 32) & 0x80000000u;
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & kDoubleFraction;

    if (exponent == 0x7FF) {
        // The top of a NaN's payload survives, as the hardware keeps it.
        const uint32_t payload =
            fraction == 0 ? 0 : kFloatQuiet | static_cast<uint32_t>(fraction >> 29);
        return std::bit_cast<float>(sign | kFloatInfinity | payload);
    }
    if (exponent == 0 && fraction == 0) {
        return std::bit_cast<float>(sign);
    }

    // value = mantissa x 2^lsb, exactly.
    const uint64_t mantissa = exponent == 0 ? fraction : fraction | (uint64_t{1} << 52);
    const int lsb = exponent == 0 ? -1074 : exponent - 1075;

    // Keep 24 bits, fewer where the result is subnormal. Every double has
    // more bits than a float, so at least one bit is always dropped.
    int shift = std::bit_width(mantissa) - kFloatDigits;
    if (lsb + shift < kFloatMinLsb) {
        shift = kFloatMinLsb - lsb;
    }
    int resultLsb = lsb + shift;
    uint64_t kept = 0;
    bool roundBit = false;
    bool sticky = true;
    if (shift < 64) {
        kept = mantissa >> shift;
        roundBit = ((mantissa >> (shift - 1)) & 1) != 0;
        sticky = (mantissa & ((uint64_t{1} << (shift - 1)) - 1)) != 0;
    }
    if (roundBit && (sticky || (kept & 1) != 0)) {
        ++kept;
    }
    if (kept == (uint64_t{1} << kFloatDigits)) { // carried into the next binade
        kept >>= 1;
        ++resultLsb;
    }

    if (kept < (uint64_t{1} << (kFloatDigits - 1))) { // subnormal, or zero
        return std::bit_cast<float>(sign | static_cast<uint32_t>(kept));
    }
    const int biased = resultLsb + 150;
    if (biased >= 0xFF) {
        return std::bit_cast<float>(sign | kFloatInfinity);
    }
    const uint32_t out =
        (static_cast<uint32_t>(biased) << 23) | (static_cast<uint32_t>(kept) & 0x007FFFFFu);
    return std::bit_cast<float>(sign | out);
}

} // namespace drovel::text
