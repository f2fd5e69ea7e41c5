// Each instance's description has a buffer of its own, where the module
// keeps one for every description, which the next request of any instance
// rewrites: the host is given a pointer per instance.
#include <cstring>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

constexpr int kBuffers = 16;

struct Description {
    const void* instance;
    char text[kDescriptionSize];
};

Description descriptions[kBuffers] = {};
int nextFree = 0;

char* bufferOf(const void* instance) {
    for (Description& description : descriptions) {
        if (description.instance == instance) {
            return description.text;
        }
    }
    Description& taken = descriptions[nextFree];
    nextFree = (nextFree + 1) % kBuffers;
    taken.instance = instance;
    return taken.text;
}

extern "C" const char* DROVEL_CALL describeIntoItsOwnBuffer(void* instance) {
    const char* text = drovelDescribeInstance(instance);
    char* buffer = bufferOf(instance);
    std::strncpy(buffer, text, kDescriptionSize - 1);
    buffer[kDescriptionSize - 1] = '\0';
    return buffer;
}

} // namespace

constinit const Mutant kMutant = {.describe = describeIntoItsOwnBuffer};

} // namespace drovel::mutants
