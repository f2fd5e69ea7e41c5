// nearestFloat against the hardware's own conversion in the default rounding
// mode, bit for bit, and its independence of the mode the host leaves.
#include "plugin/text/nearest_float.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/bits.h"

namespace {

using drovel::test::bitsOf;
using drovel::test::fromBits;
using drovel::test::hexBits;

// The conversion as the FPU makes it, kept from being folded at compile time.
float hardware(double value) {
    // The cast rounds in whatever mode the thread has at that moment, so the result is a reference
    // for nearest rounding only while FE_TONEAREST is set.
    volatile double in = value;
    volatile float out = static_cast<float>(in);
    return out;
}

// Values around every place where the rounding can go wrong: ties and their
// neighbours, the subnormal range and its edges, the top of the range.
std::vector<double> edgeValues() {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.1,
                                  1.0 / 3.0,
                                  static_cast<double>(FLT_MAX),
                                  static_cast<double>(FLT_MIN),
                                  static_cast<double>(std::numeric_limits<float>::denorm_min()),
                                  std::numeric_limits<double>::denorm_min(),
                                  DBL_MAX,
                                  DBL_MIN,
                                  std::numeric_limits<double>::infinity()};
    // 2^-149 is the smallest float subnormal, 2^-126 the smallest normal, and 2^128 is already
    // past FLT_MAX. At 2^-150 the value lies halfway between 0 and 2^-149 and goes to the even
    // side, 0.
    for (int exponent : {-151, -150, -149, -148, -127, -126, -125, 0, 23, 24, 127, 128}) {
        // Floats near 1 are 2^-23 apart, so 1 + 2^-24 is a tie that goes down to 1, while 1 + 3 *
        // 2^-24 is a tie that goes up to 1 + 2^-22: both directions of ties-to-even are covered.
        for (double mantissa : {1.0, 1.5, 1.0 + std::ldexp(1.0, -24), 1.0 + std::ldexp(1.0, -23),
                                1.0 + 3 * std::ldexp(1.0, -24), 2.0 - std::ldexp(1.0, -24),
                                2.0 - std::ldexp(1.0, -25), 2.0 - std::ldexp(1.0, -52)}) {
            const double v = std::ldexp(mantissa, exponent);
            values.push_back(v);
            // One double step to either side turns a tie into a plain round down or round up.
            values.push_back(std::nextafter(v, 0.0));
            values.push_back(std::nextafter(v, DBL_MAX));
        }
    }
    // FLT_MAX plus half an ulp, the point where the conversion overflows.
    const double overflowTie = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    values.push_back(overflowTie);
    values.push_back(std::nextafter(overflowTie, 0.0));
    // The count is taken before the loop because the loop appends to the same vector; read afresh
    // each time, the size would grow with it and the loop would not end.
    const std::size_t count = values.size();
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(-values[i]);
    }
    return values;
}

std::vector<double> randomValues() {
    std::vector<double> values;
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(20260301);
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t bits = random();
        if (i % 2 == 0) {
            // Keep most of them within reach of the float range.
            const std::uint64_t exponent = 1023 - 160 + (bits >> 56) % 300;
            // The mask keeps the sign and the 52 mantissa bits and replaces just the 11 exponent
            // bits. Odd rounds keep the raw pattern, which may also be a NaN.
            bits = (bits & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
        }
        values.push_back(fromBits(bits));
    }
    return values;
}

TEST(NearestFloat, EqualsTheDefaultModeConversionBitForBit) {
    for (const std::vector<double>& values : {edgeValues(), randomValues()}) {
        for (double value : values) {
            // Comparing bits tells -0.0 from 0.0 and lets equal NaNs match, which == on floats
            // would not.
            ASSERT_EQ(bitsOf(drovel::text::nearestFloat(value)), bitsOf(hardware(value)))
                << "value " << hexBits(value);
        }
    }
}

TEST(NearestFloat, KeepsANaNAQuietNaNOfItsSign) {
    // The third value has only its lowest mantissa bit set, one that a float has no room for:
    // dropping the low bits alone would leave an infinity.
    const double nans[] = {std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN(),
                           fromBits(0x7FF0000000000001ull), fromBits(0xFFF8000000000001ull)};
    for (double value : nans) {
        const float narrowed = drovel::text::nearestFloat(value);
        EXPECT_TRUE(std::isnan(narrowed)) << hexBits(value);
        EXPECT_EQ(std::signbit(narrowed), std::signbit(value)) << hexBits(value);
        // Bit 22, the top mantissa bit of a float, marks a quiet NaN; isnan accepts a signalling
        // one too.
        EXPECT_NE(bitsOf(narrowed) & 0x00400000u, 0u) << "quiet: " << hexBits(value);
    }
}

TEST(NearestFloat, IgnoresTheRoundingModeTheHostLeaves) {
    std::vector<double> values = edgeValues();
    const std::vector<double> random = randomValues();
    values.insert(values.end(), random.begin(), random.begin() + 20000);
    std::vector<std::uint32_t> nearest;
    // The expected bits are taken before any mode change, since hardware() follows the mode: under
    // FE_UPWARD it would give 1 + 2^-23 for 1 + 2^-24 instead of 1.
    for (double value : values) {
        nearest.push_back(bitsOf(hardware(value)));
    }
    for (int mode : {FE_TOWARDZERO, FE_DOWNWARD, FE_UPWARD}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        std::vector<std::uint32_t> got;
        for (double value : values) {
            got.push_back(bitsOf(drovel::text::nearestFloat(value)));
        }
        // Results are gathered first and compared only after the mode is restored, because a
        // failing ASSERT_EQ returns at once and would leave the changed mode to later tests.
        std::fesetround(FE_TONEAREST);
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(got[i], nearest[i]) << "value " << hexBits(values[i]) << ", mode " << mode;
        }
    }
}

} // namespace
