// The motion handler's activation and the module-wide item-information slot.
#pragma once

#include <cstdint>

#include "hostapi/host.h"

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

// Fills the callback table (a MotionHandlerTableV1 for interface version 1, a
// MotionHandlerTable for version 2), then looks up the item-information
// service. 0 success, 1 unsupported version (nothing written, nothing looked
// up), 2 no item-information service (the table is filled all the same).
std::int32_t activateMotionHandler(std::int32_t version, GlobalLookup lookup, void* table);

} // namespace drovel
