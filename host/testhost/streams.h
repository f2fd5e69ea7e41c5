// The host's scene streams over lists of lines: a save stream that collects
// what the module writes, and a load stream that hands it lines back. Both
// record each call in a call trace, e.g. `write("DROVEL_START", 13)` and
// `read(256) -> "LAG_RATE 0.250000"`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/testhost/call_trace.h"
#include "plugin/hostapi/host.h"

namespace drovel::testhost {

// One write as the host received it: the text up to its first NUL (never
// more than length bytes), and the length the module passed.
struct WrittenLine {
    std::string text;
    std::int32_t length = 0;
    bool operator==(const WrittenLine&) const = default;
};

// Gives a SaveStream; every write becomes one line.
class LineSink {
public:
    explicit LineSink(CallTrace& trace);
    LineSink(const LineSink&) = delete;
    LineSink& operator=(const LineSink&) = delete;

    const SaveStream& stream() const { return stream_; }
    const std::vector<WrittenLine>& written() const { return written_; }
    // The texts alone, in order.
    std::vector<std::string> lines() const { return texts(written_); }
    static std::vector<std::string> texts(const std::vector<WrittenLine>& written);

private:
    static void writeEntry(void* data, const char* text, std::int32_t length);

    CallTrace& trace_;
    SaveStream stream_{};
    std::vector<WrittenLine> written_;
};

// Gives a LoadStream; each read delivers the next line, cut to fit the
// buffer with its NUL, and an empty line once the lines are exhausted. A
// module still reading 1000 lines past the end is stopped (abort), so that
// a runaway loop fails its test instead of hanging it.
class LineSource {
public:
    LineSource(CallTrace& trace, std::vector<std::string> lines);
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // Once exhausted, leave the buffer untouched instead of delivering an
    // empty line.
    bool deliverNothingWhenExhausted = false;
    // A line that does not fit fills the whole buffer with its first bytes
    // and no NUL, instead of being cut with a NUL at the last byte.
    bool fillBufferWithoutNul = false;
    // Every byte of the buffer behind a delivered line's NUL is set to this
    // (a host that leaves its own bytes there); 0 leaves them alone.
    char junkBehindNul = 0;
    // What every read returns instead of the count of bytes delivered: a
    // negative or a huge count, say.
    std::optional<std::int32_t> reportedCount;

    const LoadStream& stream() const { return stream_; }
    // How many reads the module has made.
    std::size_t reads() const { return reads_; }

private:
    static std::int32_t readEntry(void* data, char* buffer, std::int32_t max);
    // Puts the next line into the buffer; the count of bytes delivered.
    std::int32_t deliver(char* buffer, std::int32_t max);

    CallTrace& trace_;
    LoadStream stream_{};
    std::vector<std::string> lines_;
    std::size_t reads_ = 0;
};

} // namespace drovel::testhost
