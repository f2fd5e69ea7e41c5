// White-box tests of the line layer: what it does with arguments that the
// settings block never gives it, so that no host can see it through a load
// or a save (a key or a value that cannot be saved, a destination of another
// size than a name's, a key with a blank). Everything a host can see of the
// layer is checked through the module's descriptor by the persistence
// checks (host/checks/persistence_checks.cpp, persistence_reading_checks.cpp).
//
// The fake streams keep the exact bytes and sizes passed, so that the NUL of
// every write and the bounds of every read show.
#include "plugin/scene/line_io.h"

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
    std::vector<std::string> bytes;
    std::vector<std::int32_t> lengths;

    static void write(void* data, const char* text, std::int32_t length) {
        auto& self = *static_cast<FakeSave*>(data);
        self.bytes.emplace_back(text, static_cast<std::size_t>(length));
        self.lengths.push_back(length);
    }
    SaveStream stream() { return SaveStream{0, this, &FakeSave::write}; }
};

// Delivers one line per read as a host may: cut with a NUL, filling the
// whole buffer without one, or not touching the buffer at all.
struct FakeLoad {
    enum class Host { Cuts, FillsWithoutNul, DeliversNothing };
    explicit FakeLoad(std::string text, Host how = Host::Cuts) : line(std::move(text)), host(how) {}

    std::string line;
    Host host;
    std::vector<std::int32_t> maxima;

    static std::int32_t read(void* data, char* buffer, std::int32_t max) {
        auto& self = *static_cast<FakeLoad*>(data);
        self.maxima.push_back(max);
        const auto room = static_cast<std::size_t>(max);
        if (self.host == Host::DeliversNothing) {
            return 0;
        }
        if (self.host == Host::FillsWithoutNul && self.line.size() >= room) {
            std::memcpy(buffer, self.line.data(), room);
            return max;
        }
        const std::size_t length = self.line.size() < room ? self.line.size() : room - 1;
        std::memcpy(buffer, self.line.data(), length);
        buffer[length] = '\0';
        return static_cast<std::int32_t>(length);
    }
    LoadStream stream() { return LoadStream{0, this, &FakeLoad::read}; }
};

const double kKept = 7.0; // the value a record held before the line

LineRecord recordHolding(double value) {
    LineRecord record{};
    record.value = value;
    return record;
}

TEST(WriteKeyValueLine, WritesWhatTheSaveNeverPassesAsPrintfBlankFixedDoes) {
    // The save writes an infinite lag as 2^128 and has no key but its own.
    struct Case {
        const char* key;
        double value;
        const char* line;
    };
    const Case cases[] = {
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
    // fills what is left. No key or lag of a save comes near.
    const std::string longKey(300, 'K');
    FakeSave save;
    writeKeyValueLine(save.stream(), longKey.c_str(), 1.0);
    writeKeyValueLine(save.stream(), "LAG_RATE", 1e300);
    ASSERT_EQ(save.lengths.size(), 2u);
    EXPECT_EQ(save.bytes[0], std::string(255, 'K') + '\0');
    EXPECT_EQ(save.lengths[0], 256);
    EXPECT_EQ(save.lengths[1], 256);
    EXPECT_EQ(save.bytes[1].substr(0, 11), "LAG_RATE 10");
    EXPECT_EQ(save.bytes[1].back(), '\0');
}

TEST(ReadKeyValueLine, AReadThatDeliversNothingKeepsTheValue) {
    // Within a block such a read ends it, so the value kept is never used.
    FakeLoad load{"LAG_RATE 9", FakeLoad::Host::DeliversNothing};
    LineRecord record = recordHolding(kKept);
    std::strcpy(record.key, "OLD");
    record.keyLength = 3;
    readKeyValueLine(load.stream(), record);
    EXPECT_STREQ(record.key, "");
    EXPECT_EQ(record.keyLength, 0);
    EXPECT_EQ(record.value, kKept);
}

TEST(ReadRawLine, CutsToADestinationOfAnotherSizeThanAName) {
    // The block reads names into 256 bytes only; the host still delivers at
    // most 255 bytes of a line into a larger one.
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
    long300.resize(300);
    const Case cases[] = {
        {forty, 32, forty.substr(0, 31)},
        {long300, 300, long300.substr(0, 255)},
        {"x", 1, ""},
    };
    for (auto host : {FakeLoad::Host::Cuts, FakeLoad::Host::FillsWithoutNul}) {
        for (const Case& c : cases) {
            FakeLoad load{c.line, host};
            // Exactly the capacity, so that a write past it is caught.
            std::vector<char> destination(c.capacity, '#');
            readRawLine(load.stream(), destination.data(), c.capacity);
            EXPECT_EQ(std::string(destination.data()), c.stored)
                << '"' << c.line << "\" capacity " << c.capacity;
            EXPECT_EQ(load.maxima, std::vector<std::int32_t>{256});
        }
    }
}

TEST(CompareKey, AKeyWithABlankMatchesNoKeyword) {
    // The reader ends a key at its first blank, so no block gives one.
    for (const char* key : {"LAG_RATE ", "LAG RATE", " "}) {
        LineRecord record{};
        std::strcpy(record.key, key);
        record.keyLength = static_cast<std::int32_t>(std::strlen(key));
        EXPECT_EQ(compareKey("LAG_RATE", record), 1) << '"' << key << '"';
    }
}

} // namespace
} // namespace drovel
