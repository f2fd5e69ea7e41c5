// Fixed cases for the scene-file number text: what formatFixed writes and
// what readDecimal reads, compared bit for bit.
#include "plugin/text/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/bits.h"

namespace {

using drovel::test::bitsOf;
using drovel::test::fromBits;
using drovel::test::hexBits;

std::string format(double value) {
    char buffer[400];
    char* end = drovel::text::formatFixed(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

// Reads from a heap copy of exactly the text's bytes, with no NUL after
// them, so that a read past the range is caught by the address sanitizer.
double readRange(const std::string& text) {
    const std::vector<char> bytes(text.begin(), text.end());
    return drovel::text::readDecimal(bytes.data(), bytes.data() + bytes.size());
}

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FormatCase {
    double value;
    const char* text;
};

TEST(FormatFixed, WritesSixDecimalsAsPrintfDoes) {
    const FormatCase cases[] = {
        {0.25, "0.250000"},
        {511.0, "511.000000"},
        {-0.5, "-0.500000"},
        {0.0, "0.000000"},
        {-0.0, "-0.000000"},
        {0.0000004, "0.000000"},
        {-0.0000004, "-0.000000"},
        {0.0000006, "0.000001"},
        {static_cast<double>(0.1f), "0.100000"},
        {0.1, "0.100000"},
        {1e22, "10000000000000000000000.000000"},
        {123456.7890125, "123456.789012"}, // just below the tie in binary
        {std::numeric_limits<double>::denorm_min(), "0.000000"},
        {-std::numeric_limits<double>::denorm_min(), "-0.000000"},
        {static_cast<double>(-FLT_MAX), "-340282346638528859811704183484516925440.000000"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(format(c.value), c.text) << "bits " << std::hex << bitsOf(c.value);
    }
}

// Values that lie exactly halfway between two six-decimal texts (odd
// multiples of 1/128) go to the even last digit, as glibc rounds them.
TEST(FormatFixed, RoundsExactTiesToEven) {
    const FormatCase cases[] = {
        {0.0078125, "0.007812"}, // 1/128
        {0.0234375, "0.023438"}, // 3/128
        {-0.0078125, "-0.007812"},
        {1.0078125, "1.007812"},
        {2.9921875, "2.992188"}, // 383/128
        {4503599627370495.5, "4503599627370495.500000"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(format(c.value), c.text);
}

TEST(FormatFixed, WritesNonFiniteValuesAsGlibc) {
    EXPECT_EQ(format(kInf), "inf");
    EXPECT_EQ(format(-kInf), "-inf");
    EXPECT_EQ(format(kNaN), "nan");
    EXPECT_EQ(format(-kNaN), "-nan");
    EXPECT_EQ(format(fromBits(0x7FF0000000000001)), "nan"); // signalling
}

TEST(FormatFixed, LargestValuesFitTheirFullText) {
    const std::string largest = format(-DBL_MAX);
    EXPECT_EQ(largest.size(), 317u);
    EXPECT_EQ(largest.substr(0, 12), "-17976931348");
    EXPECT_EQ(largest.substr(largest.size() - 8), "8.000000");
}

// Like snprintf's truncation: the first bytes of the full text, no NUL, and
// nothing touched past what was written.
TEST(FormatFixed, CutsTheTextToTheRoom) {
    const std::string full = "-511.250000";
    for (std::size_t room = 0; room <= full.size() + 2; ++room) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        char* end = drovel::text::formatFixed(buffer, buffer + room, -511.25);
        const std::size_t written = static_cast<std::size_t>(end - buffer);
        EXPECT_EQ(written, std::min(room, full.size())) << "room " << room;
        EXPECT_EQ(std::string(buffer, end), full.substr(0, written));
        EXPECT_EQ(buffer[written], '#') << "room " << room;
    }
}

TEST(FormatFixed, InvertedRangeWritesNothing) {
    char buffer[8] = "#######";
    EXPECT_EQ(drovel::text::formatFixed(buffer + 4, buffer, 1.0), buffer + 4);
    EXPECT_STREQ(buffer, "#######");
}

struct ReadCase {
    std::string text;
    double expected;
};

void expectReads(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        const double got = drovel::text::readDecimal(c.text.c_str());
        EXPECT_EQ(bitsOf(got), bitsOf(c.expected))
            << "text \"" << c.text << "\" gave " << got << ", expected " << c.expected;
        EXPECT_EQ(bitsOf(readRange(c.text)), bitsOf(c.expected)) << "range \"" << c.text << '"';
    }
}

TEST(ReadDecimal, ReadsPlainNumbers) {
    expectReads({
        {"0.250000", 0.25},
        {"  1.5", 1.5},
        {"+2", 2.0},
        {" 2.5", 2.5},
        {"\t\n\v\f\r 7", 7.0},
        {"-0", -0.0},
        {"-0.000e5", -0.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"00012.50", 12.5},
        {"1e-1", 0.1},
        {"1E+2", 100.0},
        {"-.5e-0", -0.5},
        {"511.000000", 511.0},
        {"0.100000", 0.1},
        {"123.456789", 123.456789},
        {"18446744073709551615", 18446744073709551615.0},
    });
}

// The longest prefix that forms a number is read; the rest is ignored.
TEST(ReadDecimal, StopsWhereTheNumberEnds) {
    expectReads({
        {"1e", 1.0},
        {"1e+", 1.0},
        {"1e-x", 1.0},
        {"1E5e3", 1e5},
        {"1.2.3", 1.2},
        {"0,5", 0.0},
        {"3,75", 3.0},
        {"1inf", 1.0},
        {"2 3", 2.0},
        {"7 DROVEL_END", 7.0},
    });
}

// No number, no hexadecimal, no words: all +0.0.
TEST(ReadDecimal, GivesPositiveZeroWithoutANumber) {
    expectReads({
        {"", 0.0},
        {"   ", 0.0},
        {".", 0.0},
        {"-", 0.0},
        {"-.e1", 0.0},
        {"+-1", 0.0},
        {"- 1", 0.0},
        {"e5", 0.0},
        {"0x10", 0.0},
        {"0x1p3", 0.0},
        {"inf", 0.0},
        {"-inf", 0.0},
        {"nan", 0.0},
        {"INFINITY", 0.0},
        {",5", 0.0},
    });
    EXPECT_EQ(bitsOf(drovel::text::readDecimal(nullptr)), 0u);
}

TEST(ReadDecimal, OverflowsAndUnderflowsAsStrtod) {
    const double denormMin = std::numeric_limits<double>::denorm_min();
    expectReads({
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"1e99999999999999999999", kInf},
        {"1e-99999999999999999999", 0.0},
        {"0e99999999999999999999", 0.0},
        {"1.7976931348623157e308", DBL_MAX},
        {"1.7976931348623158e308", DBL_MAX},
        {"1.7976931348623159e308", kInf},
        {"2.2250738585072014e-308", DBL_MIN},
        {"4.9406564584124654e-324", denormMin},
        {"2.4703282292062328e-324", denormMin}, // just above half: up to the smallest
        {"2.4703282292062327e-324", 0.0},       // just below half: to zero
        {"-2.4703282292062328e-324", -denormMin},
    });
}

// Texts that need every digit to round right.
TEST(ReadDecimal, RoundsHardCasesCorrectly) {
    expectReads({
        {"2.2250738585072011e-308", fromBits(0x000FFFFFFFFFFFFF)},
        {"2.2250738585072012e-308", fromBits(0x0010000000000000)},
        {"9007199254740993", 9007199254740992.0}, // tie, to even
        {"9007199254740995", 9007199254740996.0}, // tie, to even
        {"9007199254740993.0000000000000000000001", 9007199254740994.0},
        {"9007199254740993.5", 9007199254740994.0},
        {"36028797018963972", 36028797018963968.0}, // 2^55 + 4: tie, to even
        {"36028797018963973", 36028797018963976.0},
        {"0.1000000000000000055511151231257827", fromBits(0x3FB999999999999A)},
        {"0.1000000000000000194289029309402178", fromBits(0x3FB999999999999B)},
        {"1.00000000000000011102230246251565404236316680908203125", 1.0}, // tie
        {"1.00000000000000011102230246251565404236316680908203126", fromBits(0x3FF0000000000001)},
        {"1.00000000000000033306690738754696212708950042724609375", // tie
         fromBits(0x3FF0000000000002)},
    });
}

// The digits that decide a tie may lie far beyond the digits that are kept.
TEST(ReadDecimal, KeepsATrailingDigitFarPastTheKeptOnes) {
    const std::string halfway = "1.00000000000000011102230246251565404236316680908203125";
    const std::string zeros(800, '0');
    expectReads({
        {halfway + zeros, 1.0},
        {halfway + zeros + "1", fromBits(0x3FF0000000000001)},
        {halfway + zeros + "1e0", fromBits(0x3FF0000000000001)},
        {"-" + halfway + zeros + "00001", -fromBits(0x3FF0000000000001)},
    });
}

// The tie between the largest subnormal and the smallest normal needs all
// 768 of its significant digits: one fewer kept digit turns the text just
// below it into one above.
TEST(ReadDecimal, DecidesATieThatNeedsEveryDigit) {
    const std::string digits =
        "2.22507385850720113605740979670913197593481954635164564802342610972482222202107694551652"
        "9523908135087914149158913039621106870086438694594645527657207407820621743379988141063267"
        "3292535522868813721490129811224514518898490572223072852551331557550159143974763979834118"
        "0199932396254828901710708185069063066665599493827577257201576306269066333264756530000924"
        "5888316433037779791869612049497390377829704905051080609940730262937128958950003583799967"
        "2072543043602840788957717961509455167482434710307026091446215722898802581825451803257070"
        "1886087211312807951223342628836862232150377566662250398253433597456888442390026549819838"
        "5487948292206894721689831099698365846814022854243330660339850886445804001034933970427567"
        "18644338377048603786162277173854562306587467901408672332763671875";
    ASSERT_EQ(digits.size(), 769u);
    std::string below = digits;
    below.back() = '4';
    expectReads({
        {digits + "e-308", DBL_MIN}, // to the even neighbour
        {below + "e-308", fromBits(0x000FFFFFFFFFFFFF)},
        {below + "9999e-308", fromBits(0x000FFFFFFFFFFFFF)},
        {digits + "0001e-308", DBL_MIN},
    });
}

// Exactly halfway between DBL_MAX and the next binade: a tie that rounds to
// the even neighbour, which is infinity.
TEST(ReadDecimal, CarriesIntoInfinityAtTheTopTie) {
    const std::string halfway =
        "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490"
        "1797758720709633028641669288791094655554785194040263065748867150582068190890200070838367"
        "6273854845817711531764475730270069855571366959622842914819860834936475292719074168444365"
        "510704342711559699508093042880177904174497792";
    ASSERT_EQ(halfway.size(), 309u);
    std::string below = halfway;
    below.back() = '1';
    expectReads({{halfway, kInf}, {below, DBL_MAX}, {"-" + halfway, -kInf}});
}

// Point positions and exponents far outside the double range that cancel.
TEST(ReadDecimal, CountsDigitsThatMoveThePointFar) {
    const std::string zeros(400, '0');
    const std::string ones(100000, '1');
    expectReads({
        {"1" + zeros + "e-400", 1.0},
        {"0." + zeros + "1e401", 1.0},
        {"0." + zeros + "25e+400", 0.25},
        {ones + "e-99991", 111111111.11111111111111},
        {"0." + ones, 0.11111111111111111111},
        {zeros + "5", 5.0},
    });
}

TEST(ReadDecimal, StopsAtTheEndOfTheRange) {
    const struct {
        const char* text;
        int length; // of the range; -1: no range at all (a null end)
        double expected;
    } cases[] = {
        {"1.2345e5", 3, 1.2},      // "1.2"
        {"1.2345e5", 7, 1.2345},   // "1.2345e"
        {"1.2345e5", 8, 123450.0}, // the whole text
        {"1.2345e5", 1, 1.0},      // "1"
        {"1.2345e5", 0, 0.0},      // an empty range
        {"-7", -1, 0.0},           // no range at all
        {"2e+10", 3, 2.0},         // "2e+"
        {"2e+10", 4, 20.0},        // "2e+1"
    };
    for (const auto& c : cases) {
        const char* end = c.length < 0 ? nullptr : c.text + c.length;
        EXPECT_EQ(bitsOf(drovel::text::readDecimal(c.text, end)), bitsOf(c.expected))
            << "the first " << c.length << " bytes of \"" << c.text << '"';
    }
}

TEST(ReadDecimal, StopsAtAnEmbeddedNul) {
    const char text[] = "12\0"
                        "34";
    EXPECT_EQ(drovel::text::readDecimal(text, text + sizeof text - 1), 12.0);
    EXPECT_EQ(drovel::text::readDecimal(text), 12.0);
    const char spaces[] = "  \0"
                          "5";
    EXPECT_EQ(bitsOf(drovel::text::readDecimal(spaces, spaces + sizeof spaces - 1)), 0u);
    const char exponent[] = "3e\0"
                            "2";
    EXPECT_EQ(drovel::text::readDecimal(exponent, exponent + sizeof exponent - 1), 3.0);
}

// Saving a scene that was loaded writes the same text again.
TEST(NumberText, FormattedTextReadsBackAsTheRoundedValue) {
    const double values[] = {0.25, -0.5, 511.0, 1.0 / 3.0, -2.0 / 3.0, 1e-7, 123456.7890125, 1e22};
    for (double value : values) {
        const std::string text = format(value);
        EXPECT_EQ(format(drovel::text::readDecimal(text.c_str())), text);
    }
}

} // namespace
