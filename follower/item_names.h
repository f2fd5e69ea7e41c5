// Object names as the host gives them: finding an object by its stored name,
// and storing an item's current name.
#pragma once

#include <cstddef>

#include "hostapi/host.h"

namespace drovel {

// The first object in the host's list whose name equals name byte for byte,
// or 0. An object whose name the host gives as null matches nothing.
ItemId findObjectByName(const char* name, const ItemInfoService& info);

// The host's current name of id (never 0), cut to capacity - 1 bytes,
// NUL-terminated and zero-filled; an empty name when the host gives no text.
void copyItemName(ItemId id, char* destination, std::size_t capacity, const ItemInfoService& info);

// Copies source up to its NUL, cut to capacity - 1 bytes, and zero-fills the
// rest, so no byte of an earlier name stays behind the NUL. Reads no byte of
// source past the ones it copies. Inline: every name a load reads goes
// through it.
inline void copyCut(char* destination, std::size_t capacity, const char* source) {
    std::size_t length = 0;
    while (length + 1 < capacity && source[length] != '\0') {
        destination[length] = source[length];
        ++length;
    }
    while (length < capacity) {
        destination[length++] = '\0';
    }
}

} // namespace drovel
