/*
 * Puts a pass-through reader between the module's load and the host's stream: each call still
 * returns the host's result, but the lag line's text is copied on the way. After the load has
 * parsed the block, the mutant's reader turns that copy into the lag, over whatever the module
 * stored.
 */
#include "tests/mutants/read_lag.h"

#include <cstring>
#include <string>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

struct Capture {
    const DrovelLoadStream* host;
    std::string lagText;
    bool seen = false;
};

extern "C" int32_t DROVEL_CALL readCapturing(void* data, char* buffer, int32_t max) {
    auto& capture = *static_cast<Capture*>(data);
    const int32_t result = capture.host->read(capture.host->data, buffer, max);
    if (result >= 0 && max > 9 && std::strncmp(buffer, "LAG_RATE ", 9) == 0) {
        // Offset 8 is the blank after the eight letters of the keyword. strnlen stops after max -
        // 8 bytes, so text without a terminator is not read past the buffer.
        capture.lagText.assign(buffer + 8, strnlen(buffer + 8, static_cast<std::size_t>(max - 8)));
        capture.seen = true;
    }
    return result;
}

} // namespace

const char* loadReadingLag(void* instance, const DrovelLoadStream* stream, LagReader reader) {
    if (instance == nullptr || stream == nullptr || stream->read == nullptr) {
        // Wrapping needs a stream with a read entry, so these cases go to the module as they came.
        return drovelLoadInstance(instance, stream);
    }
    Capture capture{stream, {}, false};
    const DrovelLoadStream wrapped{stream->mode, &capture, readCapturing};
    const char* result = drovelLoadInstance(instance, &wrapped);
    if (capture.seen) {
        record(instance)->lagRate = reader(capture.lagText.c_str());
    }
    return result;
}

} // namespace drovel::mutants
