// The line layer over fake streams that keep the exact bytes and sizes
// passed, so that the NUL of every write and the bounds of every read show.
#include "scene/line_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace drovel {
namespace {

// Records every write as the bytes the module handed over, `length` of them.
struct FakeSave {
    // One entry per write, with its trailing NUL where one was counted.
    std::vector<std::string> bytes;
    std::vector<std::int32_t> lengths;

    // A static function, since the stream holds a plain function pointer; data is the `this` that
    // stream() put there.
    static void write(void* data, const char* text, std::int32_t length) {
        auto& self = *static_cast<FakeSave*>(data);
        // Built from pointer and length, not from a C string, so a NUL inside the counted bytes is
        // kept and can be compared.
        self.bytes.emplace_back(text, static_cast<std::size_t>(length));
        self.lengths.push_back(length);
    }
    // The stream points back at this object, which must stay alive and in place while the stream
    // is used.
    SaveStream stream() { return SaveStream{0, this, &FakeSave::write}; }
};

// Delivers one line per read as a host may: cut with a NUL, filling the
// whole buffer without one, or not touching the buffer at all.
struct FakeLoad {
    enum class Host { Cuts, FillsWithoutNul, DeliversNothing };
    explicit FakeLoad(std::string text, Host how = Host::Cuts) : line(std::move(text)), host(how) {}

    std::string line;
    Host host;
    // The size passed with each read; comparing the whole vector with {256} also proves that there
    // was a single read.
    std::vector<std::int32_t> maxima;

    static std::int32_t read(void* data, char* buffer, std::int32_t max) {
        auto& self = *static_cast<FakeLoad*>(data);
        self.maxima.push_back(max);
        const auto room = static_cast<std::size_t>(max);
        // The buffer keeps whatever it held, so a reader that ignores the returned 0 would parse
        // leftover bytes.
        if (self.host == Host::DeliversNothing) {
            return 0;
        }
        // Only a line that reaches the buffer's size arrives without a NUL. With room for 256, a
        // line of 255 bytes takes the path below and is still terminated, while one of 256 fills
        // the buffer.
        if (self.host == Host::FillsWithoutNul && self.line.size() >= room) {
            std::memcpy(buffer, self.line.data(), room);
            return max;
        }
        // One byte is held back for the NUL: of a 300-byte line, a 256-byte buffer gets 255 bytes.
        const std::size_t length = self.line.size() < room ? self.line.size() : room - 1;
        std::memcpy(buffer, self.line.data(), length);
        buffer[length] = '\0';
        return static_cast<std::int32_t>(length);
    }
    LoadStream stream() { return LoadStream{0, this, &FakeLoad::read}; }
};

// No line in these tests spells a 7, so finding it afterwards means that the value was left alone.
const double kKept = 7.0; // the value a record held before the line

LineRecord recordHolding(double value) {
    LineRecord record{};
    record.value = value;
    return record;
}

TEST(WriteLine, HandsOverTheTextWithItsNulCounted) {
    FakeSave save;
    writeLine(save.stream(), "CTRL");
    ASSERT_EQ(save.bytes.size(), 1u);
    // The count of 5 takes in the literal's own NUL; without it the string would end after the L
    // and differ from the write.
    EXPECT_EQ(save.bytes[0], std::string("CTRL", 5));
    EXPECT_EQ(save.lengths[0], 5);

    writeLine(save.stream(), "");
    // An empty text is still a write, of the NUL alone.
    EXPECT_EQ(save.bytes[1], std::string("", 1));
}

TEST(WriteKeyValueLine, AppendsTheNumberAsPrintfBlankFixedDoes) {
    struct Case {
        const char* key;
        double value;
        const char* line;
    };
    // Six decimals, rounded: 0.1234567 becomes 0.123457, and 0.0000004 is below half of the last
    // decimal, so it becomes zero. An empty key still gets the blank before the number.
    const Case cases[] = {
        {"LAG_RATE", 0.25, "LAG_RATE 0.250000"},
        {"ELEMENT", 0.0, "ELEMENT 0.000000"},
        {"ELEMENT", 511.0, "ELEMENT 511.000000"},
        {"ELEMENT", 65535.0, "ELEMENT 65535.000000"},
        {"LAG_RATE", 1.5, "LAG_RATE 1.500000"},
        {"LAG_RATE", -0.5, "LAG_RATE -0.500000"},
        {"LAG_RATE", static_cast<double>(0.0000004f), "LAG_RATE 0.000000"},
        {"LAG_RATE", static_cast<double>(0.1234567f), "LAG_RATE 0.123457"},
        {"LAG_RATE", std::numeric_limits<double>::infinity(), "LAG_RATE inf"},
        {"", 2.0, " 2.000000"},
    };
    for (const Case& c : cases) {
        FakeSave save;
        writeKeyValueLine(save.stream(), c.key, c.value);
        ASSERT_EQ(save.bytes.size(), 1u) << c.line;
        EXPECT_EQ(save.bytes[0], std::string(c.line) + '\0');
        EXPECT_EQ(save.lengths[0], static_cast<std::int32_t>(std::strlen(c.line) + 1));
    }
}

TEST(WriteKeyValueLine, CutsALineThatWouldNotFitTo255Bytes) {
    // A key that fills the line leaves no room for the number; a huge value
    // fills what is left.
    const std::string longKey(300, 'K');
    FakeSave save;
    writeKeyValueLine(save.stream(), longKey.c_str(), 1.0);
    writeKeyValueLine(save.stream(), "LAG_RATE", 1e300);
    ASSERT_EQ(save.lengths.size(), 2u);
    EXPECT_EQ(save.bytes[0], std::string(255, 'K') + '\0');
    // 255 bytes of text and the NUL, which is counted in the length even when the text is cut.
    EXPECT_EQ(save.lengths[0], 256);
    EXPECT_EQ(save.lengths[1], 256);
    // The key and its blank take 9 bytes, which leaves 246 for the number. Written out, 1e300 has
    // 301 digits before the point, so the line ends among the digits and only its start is
    // compared.
    EXPECT_EQ(save.bytes[1].substr(0, 11), "LAG_RATE 10");
    EXPECT_EQ(save.bytes[1].back(), '\0');
}

TEST(ReadKeyValueLine, SplitsAtTheFirstBlank) {
    struct Case {
        const char* line;
        const char* key;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Without a blank the value is kept; with one it is replaced, by 0 if no number follows. Only
    // a blank ends the key, yet further blanks and tabs before the number are skipped. The number
    // ends at the first character that does not fit, so "0,5" and "0x10" both give 0. The words
    // inf and nan are not numbers here, but 1e999 overflows to infinity.
    const Case cases[] = {
        {"LAG_RATE 0.250000", "LAG_RATE", 0.25},
        {"LAG_RATE", "LAG_RATE", kKept},
        {"", "", kKept},
        {" 2.5", "", 2.5},
        {"LAG_RATE  1.5", "LAG_RATE", 1.5},
        {"LAG_RATE 0,5", "LAG_RATE", 0.0},
        {"LAG_RATE 1e-1", "LAG_RATE", 0.1},
        {"LAG_RATE\t1.5", "LAG_RATE\t1.5", kKept},
        {"LAG_RATE 0.5 9", "LAG_RATE", 0.5},
        {"LAG_RATE abc", "LAG_RATE", 0.0},
        {"LAG_RATE ", "LAG_RATE", 0.0},
        {"LAG_RATE -0.5", "LAG_RATE", -0.5},
        {"LAG_RATE \t 3", "LAG_RATE", 3.0},
        {"LAG_RATE 1e999", "LAG_RATE", inf},
        {"LAG_RATE inf", "LAG_RATE", 0.0},
        {"LAG_RATE nan", "LAG_RATE", 0.0},
        {"LAG_RATE 0x10", "LAG_RATE", 0.0},
        {"My Box 2", "My", 0.0},
    };
    for (const Case& c : cases) {
        FakeLoad load{c.line};
        LineRecord record = recordHolding(kKept);
        readKeyValueLine(load.stream(), record);
        EXPECT_STREQ(record.key, c.key) << '"' << c.line << '"';
        EXPECT_EQ(record.keyLength, static_cast<std::int32_t>(std::strlen(c.key))) << c.line;
        // An exact comparison: 1e-1 has to give the same double as the literal 0.1, and a kept
        // value must be unchanged.
        EXPECT_EQ(record.value, c.value) << '"' << c.line << '"';
        EXPECT_EQ(load.maxima, std::vector<std::int32_t>{256});
    }
}

TEST(ReadKeyValueLine, AReadThatDeliversNothingIsAnEmptyLine) {
    FakeLoad load{"LAG_RATE 9", FakeLoad::Host::DeliversNothing};
    LineRecord record = recordHolding(kKept);
    // An old key and length are put in first, to show that an empty read clears both while the
    // value stays.
    std::strcpy(record.key, "OLD");
    record.keyLength = 3;
    readKeyValueLine(load.stream(), record);
    EXPECT_STREQ(record.key, "");
    EXPECT_EQ(record.keyLength, 0);
    EXPECT_EQ(record.value, kKept);
}

TEST(ReadKeyValueLine, ALineEndsAtTheBuffersLastByte) {
    // 250 bytes of key, a blank, then digits running past byte 255: only
    // "1234" lies before the last byte, whichever way the host cuts.
    const std::string line = std::string(250, 'K') + " 123456789";
    // Key and blank take 251 of the 255 usable bytes, so four digits fit. The filling host also
    // puts the '5' into byte 256, where it must not count as part of the number.
    for (auto host : {FakeLoad::Host::Cuts, FakeLoad::Host::FillsWithoutNul}) {
        FakeLoad load{line, host};
        LineRecord record{};
        readKeyValueLine(load.stream(), record);
        EXPECT_EQ(record.key, std::string(250, 'K'));
        EXPECT_EQ(record.keyLength, 250);
        EXPECT_EQ(record.value, 1234.0);
    }
    // No blank at all: the key is the line's 255 bytes.
    FakeLoad load{std::string(300, 'A'), FakeLoad::Host::FillsWithoutNul};
    LineRecord record{};
    readKeyValueLine(load.stream(), record);
    EXPECT_EQ(record.key, std::string(255, 'A'));
    // The host filled all 256 bytes with 'A', but the last one does not belong to the line.
    EXPECT_EQ(record.keyLength, 255);
}

TEST(ReadRawLine, StoresTheLineVerbatimCutToTheDestination) {
    struct Case {
        std::string line;
        std::size_t capacity;
        std::string stored;
    };
    const std::string forty = "0123456789012345678901234567890123456789";
    std::string long300;
    while (long300.size() < 300) {
        long300 += forty;
    }
    // The loop stops at 320, the first multiple of 40 that reaches 300, so the excess is cut off.
    long300.resize(300);
    // Two limits apply, and the smaller one wins: 255 bytes from the host, and the capacity less
    // one for the NUL. Hence 40 bytes into 32 leave 31, 300 into 300 leave 255, and a capacity of
    // 1 holds only the NUL. Blanks at either end are kept, and DROVEL_END is stored like other
    // text.
    const Case cases[] = {
        {"My Box 2", 256, "My Box 2"},
        {"  padded  ", 256, "  padded  "},
        {"DROVEL_END", 256, "DROVEL_END"},
        {"", 256, ""},
        {forty, 32, forty.substr(0, 31)},
        {forty, 256, forty},
        {long300.substr(0, 254), 256, long300.substr(0, 254)},
        {long300.substr(0, 255), 256, long300.substr(0, 255)},
        // The host delivers at most 255 bytes of a line, whatever follows.
        {long300.substr(0, 256), 256, long300.substr(0, 255)},
        {long300, 256, long300.substr(0, 255)},
        {long300, 300, long300.substr(0, 255)},
        {"x", 1, ""},
    };
    // The two hosts differ only for lines of 256 bytes or more; what is stored must be the same
    // for both.
    for (auto host : {FakeLoad::Host::Cuts, FakeLoad::Host::FillsWithoutNul}) {
        for (const Case& c : cases) {
            FakeLoad load{c.line, host};
            // Exactly the capacity, so that a write past it is caught.
            std::vector<char> destination(c.capacity, '#');
            readRawLine(load.stream(), destination.data(), c.capacity);
            EXPECT_EQ(std::string(destination.data()), c.stored)
                << '"' << c.line << "\" capacity " << c.capacity;
            // The read asks for 256 bytes whatever the capacity, so a shorter destination is cut
            // after the read and the rest of the line is not left in the stream.
            EXPECT_EQ(load.maxima, std::vector<std::int32_t>{256});
        }
    }
}

TEST(ReadRawLine, AReadThatDeliversNothingStoresAnEmptyText) {
    FakeLoad load{"Leader", FakeLoad::Host::DeliversNothing};
    // Old text in the destination shows that a read without a line overwrites it with an empty
    // string.
    char name[32] = "Old name";
    readRawLine(load.stream(), name, sizeof name);
    EXPECT_STREQ(name, "");
}

TEST(CompareKey, MatchesTheKeywordAndEveryLeadingPartOfIt) {
    struct Case {
        const char* key;
        int result;
    };
    // The result is 0 while the key agrees with the keyword over the key's whole length, which an
    // empty key does trivially. One byte too many, a different byte or another case gives 1.
    const Case cases[] = {
        {"LAG_RATE", 0}, {"LAG", 0},       {"L", 0},          {"", 0},
        {"LAG_RATES", 1}, {"lag_rate", 1}, {"LAG_RATX", 1},   {"AG_RATE", 1},
        {"LAG_RATE ", 1}, {"LAG_RATE\t", 1}, {"LAG_RATE_", 1},
    };
    for (const Case& c : cases) {
        LineRecord record{};
        std::strcpy(record.key, c.key);
        // Set by hand, as no reader fills this record; it has to agree with the key's text.
        record.keyLength = static_cast<std::int32_t>(std::strlen(c.key));
        EXPECT_EQ(compareKey("LAG_RATE", record), c.result) << '"' << c.key << '"';
    }
}

} // namespace
} // namespace drovel
