// The module-wide item-information slot.
#pragma once

#include "plugin/hostapi/host.h"

namespace drovel {

// The host's item-information table, shared by every instance. Null until the
// first handler activation, and again after one whose lookup failed. Only the
// entry layer reads it: it hands the table to the operations that need it and
// never calls through an empty slot.
//
// Hidden on ELF: no other image reads it, so each use is one load relative
// to the code, not a second through the global offset table. A Windows image
// exports only what it marks, and its compiler knows no visibility.
#if defined(_WIN32)
extern const ItemInfoService* itemInfo;
#else
extern const ItemInfoService* itemInfo __attribute__((visibility("hidden")));
#endif

} // namespace drovel
