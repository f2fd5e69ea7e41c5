#include "plugin/follower/lag_instance.h"

#include <cstdlib>
#include <cstring>

#include "plugin/text/number_text.h"

namespace drovel {

namespace {

// Every description is built here; the host copies or uses it before it asks
// for the next one. 80 bytes hold the longest line any 32-bit lag gives.
char descriptionBuffer[kDescriptionSize];

constexpr char kDescriptionPrefix[] = "Drovel Points - Lag Rate: ";
constexpr char kDescriptionSuffix[] = " sec/m";

} // namespace

LagInstance* createInstance(void*, void*) {
    // The record's only allocation; zero-filled: no ids, empty names,
    // unresolved, all channels enabled.
    auto* instance = static_cast<LagInstance*>(std::calloc(1, sizeof(LagInstance)));
    if (instance == nullptr) {
        return nullptr;
    }
    instance->lagRate = kDefaultLagRate;
    return instance;
}

void destroyInstance(LagInstance* instance) {
    std::free(instance);
}

void copyInstance(const LagInstance& source, LagInstance& destination) {
    // A host may copy an instance onto itself, and memcpy must not be given
    // overlapping records.
    if (&source != &destination) {
        std::memcpy(&destination, &source, sizeof(LagInstance));
    }
}

const char* describeInstance(const LagInstance& instance) {
    char* out = descriptionBuffer;
    char* const last = descriptionBuffer + kDescriptionSize - 1; // room for the NUL
    auto append = [&](const char* text) {
        while (*text != '\0' && out < last) {
            *out++ = *text++;
        }
    };
    append(kDescriptionPrefix);
    out = text::formatFixed(out, last, static_cast<double>(instance.lagRate));
    append(kDescriptionSuffix);
    *out = '\0';
    return descriptionBuffer;
}

} // namespace drovel
