// Object names as the host gives them: finding an object by its stored name,
// and storing an item's current name.
#pragma once

#include <cstddef>

#include "plugin/hostapi/host.h"

namespace drovel {

// The first object in the host's list whose name equals name byte for byte,
// or 0. An object whose name the host gives as null matches nothing.
ItemId findObjectByName(const char* name, const ItemInfoService& info);

// The host's current name of id (never 0), cut to capacity - 1 bytes,
// NUL-terminated and zero-filled; an empty name when the host gives no text.
void copyItemName(ItemId id, char* destination, std::size_t capacity, const ItemInfoService& info);

} // namespace drovel
