// The motion handler's activation and the module-wide item-information slot.
#pragma once

#include <cstdint>

#include "module/host.h"

namespace drovel {

// The host's item-information table, shared by every instance. Null until the
// first handler activation, and again after one whose lookup failed. Only the
// entry layer reads it: it hands the table to the operations that need it and
// never calls through an empty slot.
extern const ItemInfoService* itemInfo;

// Fills the callback table (a MotionHandlerTableV1 for interface version 1, a
// MotionHandlerTable for version 2), then looks up the item-information
// service. 0 success, 1 unsupported version (nothing written, nothing looked
// up), 2 no item-information service (the table is filled all the same).
std::int32_t activateMotionHandler(std::int32_t version, GlobalLookup lookup, void* table);

} // namespace drovel
