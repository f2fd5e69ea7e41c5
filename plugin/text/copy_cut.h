// Text copied into a fixed buffer of ours: cut to fit, never past its end.
#pragma once

#include <cstddef>

namespace drovel::text {

// Copies source up to its NUL, cut to capacity - 1 bytes, and zero-fills the
// rest, so no byte of an earlier text stays behind the NUL. Reads no byte of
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

} // namespace drovel::text
