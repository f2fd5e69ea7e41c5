#include "host/testhost/streams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/testhost/heap_watch.h"

namespace drovel::testhost {

namespace {

// A module that goes on reading long after the lines ran out would read
// forever; stop it here rather than hang the test.
constexpr std::size_t kExhaustedReadsAllowed = 1000;

[[noreturn]] void runaway() {
    std::fprintf(stderr, "host fault: the module kept reading an exhausted load stream\n");
    std::abort();
}

} // namespace

LineSink::LineSink(CallTrace& trace) : trace_(trace) {
    stream_.data = this;
    stream_.write = &LineSink::writeEntry;
}

std::vector<std::string> LineSink::texts(const std::vector<WrittenLine>& written) {
    std::vector<std::string> texts;
    for (const WrittenLine& line : written) {
        texts.push_back(line.text);
    }
    return texts;
}

void LineSink::writeEntry(void* data, const char* text, std::int32_t length) {
    const heap::InHost inHost;
    auto& self = *static_cast<LineSink*>(data);
    // A host takes no more than the length it is told; a wrong length shows
    // in the recorded text as well as in the length.
    std::string line;
    for (std::int32_t i = 0; text != nullptr && i < length && text[i] != '\0'; ++i) {
        line += text[i];
    }
    self.trace_.addMade([&] {
        return "write(" + (text == nullptr ? std::string("null") : quoted(line)) + ", " +
               std::to_string(length) + ")";
    });
    self.written_.push_back(WrittenLine{std::move(line), length});
}

LineSource::LineSource(CallTrace& trace, std::vector<std::string> lines)
    : trace_(trace), lines_(std::move(lines)) {
    stream_.data = this;
    stream_.read = &LineSource::readEntry;
}

std::int32_t LineSource::readEntry(void* data, char* buffer, std::int32_t max) {
    const heap::InHost inHost;
    auto& self = *static_cast<LineSource*>(data);
    const std::int32_t delivered = self.deliver(buffer, max);
    return self.reportedCount.value_or(delivered);
}

std::int32_t LineSource::deliver(char* buffer, std::int32_t max) {
    // The trace lines are made only when the trace is on: a check that
    // loads tens of thousands of blocks with it off should not pay for them.
    auto traced = [&](const auto& makeWhat) {
        trace_.addMade([&] { return "read(" + std::to_string(max) + ") -> " + makeWhat(); });
    };
    const std::size_t index = reads_++;
    if (index >= lines_.size() + kExhaustedReadsAllowed) {
        runaway();
    }
    if (index >= lines_.size() && deliverNothingWhenExhausted) {
        traced([] { return std::string("nothing"); });
        return 0;
    }
    if (buffer == nullptr || max <= 0) {
        traced([] { return std::string("no buffer"); });
        return 0;
    }
    static const std::string kNoLine;
    const std::string& line = index < lines_.size() ? lines_[index] : kNoLine;
    const auto room = static_cast<std::size_t>(max);
    if (fillBufferWithoutNul && line.size() >= room) {
        std::memcpy(buffer, line.data(), room);
        traced([&] { return quoted(line.substr(0, room)) + " without NUL"; });
        return max;
    }
    const std::size_t length = line.size() < room ? line.size() : room - 1;
    std::memcpy(buffer, line.data(), length);
    buffer[length] = '\0';
    if (junkBehindNul != 0) {
        std::memset(buffer + length + 1, junkBehindNul, room - length - 1);
    }
    traced([&] { return quoted(line.substr(0, length)); });
    return static_cast<std::int32_t>(length);
}

} // namespace drovel::testhost
