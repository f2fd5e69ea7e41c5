// Compares formatFixed and readDecimal with glibc's printf("%f") and strtod
// in the C locale on many seeded, generated inputs, bit for bit, and shows
// that another process locale changes nothing.
#include "plugin/text/number_text.h"

#include <bit>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/bits.h"

namespace {

using drovel::test::bitsOf;
using drovel::test::fromBits;
using drovel::test::hexBits;

std::string ourFixed(double value) {
    char buffer[400];
    char* end = drovel::text::formatFixed(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

std::string printfFixed(double value) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

// printf with a double argument, for building reader inputs.
std::string print(const char* format, double value) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Counts the cases and reports the first few differences with their input.
class Comparison {
public:
    ~Comparison() {
        EXPECT_EQ(failures_, 0u) << failures_ << " of " << cases_ << " cases differ";
        std::cout << "[          ] " << cases_ << " cases compared\n";
    }

    void format(double value) {
        ++cases_;
        const std::string ours = ourFixed(value);
        const std::string theirs = printfFixed(value);
        if (ours != theirs && report()) {
            ADD_FAILURE() << "value " << hexBits(bitsOf(value)) << ": formatFixed wrote \"" << ours
                          << "\", printf wrote \"" << theirs << '"';
        }
    }

    void read(const std::string& text) {
        ++cases_;
        const double ours = drovel::text::readDecimal(text.c_str());
        const double theirs = std::strtod(text.c_str(), nullptr);
        if (bitsOf(ours) != bitsOf(theirs) && report()) {
            ADD_FAILURE() << "text \"" << text << "\": readDecimal gave " << hexBits(bitsOf(ours))
                          << ", strtod gave " << hexBits(bitsOf(theirs));
        }
    }

private:
    bool report() { return ++failures_ <= 20; } // the first few are enough to go on

    std::size_t cases_ = 0;
    std::size_t failures_ = 0;
};

class NumberTextDifferential : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef __GLIBC__
        GTEST_SKIP() << "the reference is glibc's printf and strtod";
#endif
        std::setlocale(LC_ALL, "C");
    }

    std::uint64_t next() {
        return random_();
    }
    int uniform(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }
    bool chance(int percent) {
        return uniform(1, 100) <= percent;
    }
    char pick(const char* set) {
        return set[uniform(0, static_cast<int>(std::strlen(set)) - 1)];
    }

    double anyDouble() {
        return fromBits(next());
    }

    // Printed infinities and NaNs are words, which strtod reads and we must not.
    double finiteDouble() {
        double value;
        do
            value = anyDouble();
        while (!std::isfinite(value));
        return value;
    }

    // Finite doubles whose six-decimal text has digits on both sides of the point.
    double moderateDouble() {
        const std::uint64_t mantissa = (next() >> 11) | (std::uint64_t{1} << 52);
        const double value = std::ldexp(static_cast<double>(mantissa), uniform(-52 - 30, 10));
        return chance(50) ? -value : value;
    }

    // A decimal text as a scene file might hold it, or a damaged one: white
    // space, sign, digits around an optional point, an exponent, trailing junk.
    // Never hexadecimal or a word, which strtod would read and we must not.
    std::string decimalText() {
        std::string text;
        for (int n = chance(30) ? uniform(1, 3) : 0; n > 0; --n)
            text += pick(" \t\n\v\f\r");
        if (chance(30)) text += pick("+-");
        const int digits = chance(3) ? uniform(300, 900) : uniform(1, 40);
        const int point = chance(20) ? -1 : uniform(0, digits);
        const int leadingZeros = chance(20) ? uniform(1, 30) : 0;
        for (int i = 0; i < digits; ++i) {
            if (i == point) text += '.';
            text += i < leadingZeros ? '0' : static_cast<char>('0' + uniform(0, 9));
        }
        if (point == digits) text += '.';
        if (chance(70)) {
            text += pick("eE");
            if (chance(60)) text += pick("+-");
            if (chance(2)) {
                text += "99999999999999999999";
            } else if (!chance(3)) { // else an 'e' without digits
                text += std::to_string(uniform(0, chance(90) ? 330 : 1200));
            }
        }
        if (chance(30)) {
            static const char* const junk[] = {" ", ",5", ".5",  "e",  "E+",
                                               "-", ";",  "abc", "..", "\t1"};
            text += junk[uniform(0, 9)];
        }
        return text;
    }

    std::mt19937_64 random_{20240611};
};

TEST_F(NumberTextDifferential, FormatsRandomBitPatterns) {
    Comparison compare;
    for (int i = 0; i < 150000; ++i)
        compare.format(anyDouble());
    for (int i = 0; i < 150000; ++i)
        compare.format(moderateDouble());
}

// A spread over all 2^32 float bit patterns, every exponent and both signs.
TEST_F(NumberTextDifferential, FormatsWidenedFloats) {
    Comparison compare;
    for (std::uint64_t bits = 7; bits < (std::uint64_t{1} << 32); bits += 17011) {
        const std::uint32_t pattern = static_cast<std::uint32_t>(bits);
        const float value = std::bit_cast<float>(pattern);
        compare.format(static_cast<double>(value));
    }
    for (int i = 0; i < 20000; ++i)
        compare.format(static_cast<double>(static_cast<float>(moderateDouble())));
}

// Values where the seventh decimal decides: near k.5e-6, and exact ties.
TEST_F(NumberTextDifferential, FormatsValuesNearSixDecimalBoundaries) {
    Comparison compare;
    for (int i = 0; i < 40000; ++i) {
        const double k = static_cast<double>(next() >> (chance(50) ? 24 : 44));
        const double boundary = (k + 0.5) / 1e6;
        double value = boundary;
        for (int step = 0; step < 3; ++step)
            value = std::nextafter(value, 0.0);
        for (int step = 0; step < 7; ++step) {
            compare.format(value);
            compare.format(-value);
            value = std::nextafter(value, 2 * boundary);
        }
    }
    // n + odd/128 is exactly halfway between two six-decimal texts.
    for (int i = 0; i < 40000; ++i) {
        const double n = static_cast<double>(next() >> uniform(20, 63));
        const double tie = n + (2 * uniform(0, 63) + 1) / 128.0;
        compare.format(chance(50) ? -tie : tie);
    }
}

TEST_F(NumberTextDifferential, ReadsRandomDecimalTexts) {
    Comparison compare;
    for (int i = 0; i < 200000; ++i)
        compare.read(decimalText());
}

TEST_F(NumberTextDifferential, ReadsPrintedDoubles) {
    Comparison compare;
    static const char* const formats[] = {"%.17g", "%.20e", "%f", "%.15g"};
    for (int i = 0; i < 25000; ++i) {
        for (const char* format : formats) {
            compare.read(print(format, finiteDouble()));
            compare.read(print(format, moderateDouble()));
        }
    }
}

// The exact midpoint of two neighbouring doubles (an 80-bit long double holds
// it), printed in full by glibc, then nudged just above and below.
TEST_F(NumberTextDifferential, ReadsTextsNearHalfwayPoints) {
    static_assert(std::numeric_limits<long double>::digits >= 64, "needs x87 long double");
    Comparison compare;
    for (int i = 0; i < 9000; ++i) {
        std::uint64_t bits = next() >> 1;
        if (chance(20)) bits >>= 12; // subnormals
        const double low = fromBits(bits);
        if (!std::isfinite(low) || low == std::numeric_limits<double>::max()) continue;
        const long double middle = (static_cast<long double>(low) +
                                    std::nextafter(low, std::numeric_limits<double>::infinity())) /
                                   2;
        char buffer[1000];
        std::snprintf(buffer, sizeof buffer, "%.800Le", middle);
        std::string mantissa(buffer, std::strchr(buffer, 'e'));
        const std::string exponent = std::strchr(buffer, 'e');
        mantissa.erase(mantissa.find_last_not_of('0') + 1); // ends in its final 5
        std::string below = mantissa;
        below.back() = '4';
        const std::string sign = chance(50) ? "-" : "";
        compare.read(sign + mantissa + exponent);
        compare.read(sign + mantissa + "0000001" + exponent);
        compare.read(sign + below + "99999" + exponent);
        std::snprintf(buffer, sizeof buffer, "%.*Le", uniform(15, 25), middle);
        compare.read(sign + buffer);
    }
}

// The host may switch the process locale; nothing here may follow it.
TEST(NumberTextLocale, ResultsDoNotFollowTheProcessLocale) {
    std::setlocale(LC_ALL, "C");
    const double values[] = {0.25, -0.5, 511.0, 1234567.891, -1e-7, 1e300};
    const char* const texts[] = {
        "0.250000", "0,5", "1.5", " -2.5e3", "3,75", "1e-1", "1.7976931348623159e308"};
    std::vector<std::string> written;
    std::vector<std::uint64_t> read;
    for (double value : values)
        written.push_back(ourFixed(value));
    for (const char* text : texts)
        read.push_back(bitsOf(drovel::text::readDecimal(text)));

    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    struct RestoreC {
        ~RestoreC() { std::setlocale(LC_ALL, "C"); }
    } restore;
    // The C library does follow it, so the locale is really in force.
    EXPECT_EQ(printfFixed(0.25), "0,250000");
    EXPECT_EQ(std::strtod("0,5", nullptr), 0.5);

    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(ourFixed(values[i]), written[i]);
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(bitsOf(drovel::text::readDecimal(texts[i])), read[i]) << texts[i];
    }
    EXPECT_EQ(ourFixed(0.25), "0.250000");
    EXPECT_EQ(bitsOf(drovel::text::readDecimal("0,5")), 0u);
    EXPECT_EQ(drovel::text::readDecimal("1.5"), 1.5);
}

} // namespace
