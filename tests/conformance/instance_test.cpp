// The instance record's lifecycle through the table: create, copy, destroy
// and the description line.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#if !defined(_WIN32)
#include <locale.h>
#endif
#include <limits>
#include <random>
#include <string>

#include "support/module_fixture.h"

namespace drovel::test {
namespace {

// Adds nothing to the base; it exists so that these tests are grouped under their own suite name.
class Instance : public HandlerTest {};

TEST_F(Instance, ANewInstanceHasTheDefaults) {
    // A reference into the record itself, not a copy, so the loops over the name arrays see every
    // byte that create left there.
    LagInstance& instance = fields(create());
    EXPECT_EQ(instance.lagRate, 0.25f);
    EXPECT_EQ(instance.referenceId, 0u);
    EXPECT_STREQ(instance.referenceName, "");
    EXPECT_EQ(instance.ctrlId, 0u);
    EXPECT_STREQ(instance.ctrlName, "");
    EXPECT_EQ(instance.namesResolved, 0);
    EXPECT_EQ(instance.elementMask, 0);
    // Zero-filled: no stale bytes hide behind the names' NULs.
    for (char c : instance.referenceName) EXPECT_EQ(c, '\0');
    for (char c : instance.ctrlName) EXPECT_EQ(c, '\0');
    EXPECT_TRUE(host.trace.lines().empty()) << "create calls nothing in the host";
}

// Every field gets a value other than its default, and the id fills all four of its bytes, so a
// field that is skipped or copied too narrowly shows in the byte comparison.
TEST_F(Instance, CopyTakesEveryFieldResolutionStateAndHighMaskBitsIncluded) {
    void* source = create();
    void* destination = create();
    LagInstance& s = fields(source);
    s.lagRate = -3.75f;
    s.referenceId = 0x12345678;
    std::strcpy(s.referenceName, "Leader 2");
    s.ctrlId = 77;
    std::strcpy(s.ctrlName, "LagCtl");
    s.namesResolved = 1;
    s.elementMask = 0xFE05;
    host.trace.clear();

    EXPECT_EQ(handler.copy(source, destination), nullptr);
    EXPECT_EQ(std::memcmp(source, destination, sizeof(LagInstance)), 0);
    EXPECT_TRUE(host.trace.lines().empty()) << "copy looks nothing up";

    // An unresolved source gives an unresolved copy.
    s.namesResolved = 0;
    handler.copy(source, destination);
    EXPECT_EQ(fields(destination).namesResolved, 0);
}

TEST_F(Instance, DestroyOfNullDoesNothing) {
    handler.destroy(nullptr);
    SUCCEED();
}

class InstanceV1 : public HandlerTest {
protected:
    InstanceV1() : HandlerTest(1) {}
};

// The instances come from different versions and are compared byte for byte, then a version 1 copy
// is run from one to the other. Both versions must therefore share one record layout and one set
// of defaults.
TEST_F(InstanceV1, TheAdaptersCreateAndCopyAsVersion2Does) {
    host::MotionHandler v2(module(), host, 2);
    void* fromV1 = create();
    void* fromV2 = v2.create();
    EXPECT_EQ(std::memcmp(fromV1, fromV2, sizeof(LagInstance)), 0);

    fields(fromV2).lagRate = 9.5f;
    fields(fromV2).elementMask = 0x1FF;
    std::strcpy(fields(fromV2).referenceName, "Box");
    EXPECT_EQ(handler.copy(fromV2, fromV1), nullptr);
    EXPECT_EQ(std::memcmp(fromV1, fromV2, sizeof(LagInstance)), 0);
    // Given back through the handler that made it, while that handler still exists.
    v2.destroy(fromV2);
}

// Returns a std::string, so that EXPECT_EQ against the described text compares characters and not
// addresses.
std::string expectedDescription(const char* number) {
    return std::string("Drovel Points - Lag Rate: ") + number + " sec/m";
}

class Description : public HandlerTest {};

// The count is 26 characters of lead text, 8 of number and 6 for " sec/m".
TEST_F(Description, OfTheDefaultsIs40Characters) {
    const char* text = handler.describe(create());
    EXPECT_STREQ(text, "Drovel Points - Lag Rate: 0.250000 sec/m");
    EXPECT_EQ(std::strlen(text), 40u);
}

TEST_F(Description, FormatsTheLagAsPrintfFixedDoes) {
    struct Case {
        float lag;
        const char* number;
    };
    // The expected digits are those of the stored float, not of the literal. 123456.789f is held
    // as 123456.7890625, which lies exactly halfway at six decimals and goes to the even digit:
    // 123456.789062. The pair 0.0000004 and 0.0000006 lies on either side of the point where
    // rounding gives the first 0.000001, and -0.0 keeps its sign.
    const Case cases[] = {
        {-0.5f, "-0.500000"},
        {0.0f, "0.000000"},
        {-0.0f, "-0.000000"},
        {0.1f, "0.100000"},
        {1.5f, "1.500000"},
        {0.0000004f, "0.000000"},
        {0.0000006f, "0.000001"},
        {0.1234567f, "0.123457"},
        {123456.789f, "123456.789062"},
        {16777216.0f, "16777216.000000"},
        {1e30f, "1000000015047466219876688855040.000000"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {-FLT_MAX, "-340282346638528859811704183484516925440.000000"},
    };
    void* instance = create();
    for (const Case& c : cases) {
        fields(instance).lagRate = c.lag;
        EXPECT_EQ(handler.describe(instance), expectedDescription(c.number)) << c.number;
    }
    // The longest line any lag gives fills the 80-byte buffer but one byte.
    fields(instance).lagRate = -FLT_MAX;
    // 26 characters of lead text, 47 for the number (a sign, 39 digits, the point and six
    // decimals) and 6 for the unit make 79; the NUL takes the last byte.
    EXPECT_EQ(std::strlen(handler.describe(instance)), 79u);
}

// Negating a NaN flips just its sign bit, and the text has to show that bit as printf does.
TEST_F(Description, NotANumberReadsAsPrintfWritesIt) {
    void* instance = create();
    fields(instance).lagRate = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(handler.describe(instance), expectedDescription("nan"));
    fields(instance).lagRate = -std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(handler.describe(instance), expectedDescription("-nan"));
}

#if !defined(_WIN32)
// glibc's printf is exact, so it serves as the reference here, in the C
// locale whatever the process runs in; the Windows C runtime's is not, so the
// table above stands for it there.
TEST_F(Description, EqualsCPrintfOverManyLags) {
    // The decimal point that printf writes depends on the locale, so the reference text is always
    // made in this one.
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    ASSERT_NE(c, static_cast<locale_t>(0));
    void* instance = create();
    // A fixed seed gives the same lags on every run, so a reported failure can be repeated.
    std::mt19937 random(20261218);
    for (int i = 0; i < 20000; ++i) {
        // Any 32-bit pattern is taken as a float, which covers all exponents, tiny values and
        // infinities alike. NaNs are passed over, as they have a test of their own.
        std::uint32_t bits = random();
        float lag;
        std::memcpy(&lag, &bits, sizeof lag);
        if (std::isnan(lag)) {
            continue;
        }
        if (i % 2 == 0) {
            // Random patterns seldom have an everyday size, so every other round builds one: a
            // whole number below a million, divided by a power of two. With bits of 100 this is
            // 100 / 2^4 = 6.25.
            lag = std::ldexp(static_cast<float>(bits % 1000000), -(static_cast<int>(bits % 24)));
        }
        fields(instance).lagRate = lag;
        char expected[128];
        // Switched for this thread and only around snprintf. The previous locale is back before
        // describe runs, so the module's text is made under the locale the process really uses.
        const locale_t previous = uselocale(c);
        std::snprintf(expected, sizeof expected, "Drovel Points - Lag Rate: %f sec/m",
                      static_cast<double>(lag));
        uselocale(previous);
        ASSERT_STREQ(handler.describe(instance), expected) << "bits " << bits;
    }
    freelocale(c);
}
#endif

// The returned pointer leads to one shared buffer, so a text is good only until the next describe,
// whichever instance that is for. A caller that needs it longer has to copy it: here the first
// text changes from 0.250000 to 2.000000.
TEST_F(Description, OneBufferServesEveryInstance) {
    void* a = create();
    void* b = create();
    fields(b).lagRate = 2.0f;
    const char* first = handler.describe(a);
    EXPECT_STREQ(first, "Drovel Points - Lag Rate: 0.250000 sec/m");
    const char* second = handler.describe(b);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Drovel Points - Lag Rate: 2.000000 sec/m");
}

// An entry that still equals its sentinel after activation was not written by the module, which is
// how a missing describe is recognised.
TEST_F(Description, AVersion1HandlerHasNoDescribeEntry) {
    host::MotionHandler v1(module(), host, 1);
    EXPECT_EQ(v1.table().describe, host::MotionHandler::sentinels().describe);
}

} // namespace
} // namespace drovel::test
