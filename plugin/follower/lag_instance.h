// The per-follower record and its lifecycle: create, destroy, copy, describe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/hostapi/host.h"

namespace drovel {

// An object name: 255 bytes of text and the NUL, as long as any scene-file
// line the host delivers, so a stored name is never cut short of what the
// file can hold.
inline constexpr std::size_t kNameSize = 256;
inline constexpr std::size_t kReferenceNameSize = kNameSize;
inline constexpr std::size_t kCtrlNameSize = kNameSize;
inline constexpr float kDefaultLagRate = 0.25f;
inline constexpr std::size_t kDescriptionSize = 80;

// One follower's settings. Plain data with no pointers of its own, so a copy
// is one block copy. The host holds the pointer between calls.
struct LagInstance {
    float lagRate;      // seconds, used when there is no lag-control object
    ItemId referenceId; // a cache of referenceName for the running scene; 0 none
    char referenceName[kReferenceNameSize];
    ItemId ctrlId; // a cache of ctrlName; 0 none
    char ctrlName[kCtrlNameSize];
    std::uint8_t namesResolved; // 1 once the names have been looked up since create/load
    std::uint16_t elementMask;  // bit k set: channel k keeps the follower's own value
};

static_assert(sizeof(LagInstance) == 528);
static_assert(offsetof(LagInstance, referenceName) == 8);
static_assert(offsetof(LagInstance, ctrlId) == 264);
static_assert(offsetof(LagInstance, ctrlName) == 268);
static_assert(offsetof(LagInstance, namesResolved) == 524);
static_assert(offsetof(LagInstance, elementMask) == 526);

// A new zero-filled instance with the default lag, or null when the
// allocation fails. The arguments are host values that are not read.
LagInstance* createInstance(void* a, void* b);
// Releases an instance; null does nothing.
void destroyInstance(LagInstance* instance);
// Copies every field of source onto destination, resolution state included.
void copyInstance(const LagInstance& source, LagInstance& destination);
// The description line, in the one module-wide buffer: the text the host got
// from the previous call, for any instance, is overwritten.
const char* describeInstance(const LagInstance& instance);

} // namespace drovel
