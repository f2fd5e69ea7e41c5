// The line layer over the host's scene streams: one host call moves one line.
//
// Lines are NUL-terminated 8-bit text without line-end characters; the host
// frames them in the scene file. Nothing here keeps state between calls, and
// nothing reports an error: the streams' results are never examined.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/hostapi/host.h"

namespace drovel {

inline constexpr std::size_t kLineSize = 256;     // a key/value line: 255 bytes of text
inline constexpr std::size_t kNameLineSize = 256; // a raw (name) line: the same 255 bytes

// A key/value line as read. One record serves every line of a block; create
// it cleared (empty key, length 0, value 0).
struct LineRecord {
    char key[kLineSize];    // the line's first word: everything before the first blank
    std::int32_t keyLength; // bytes in key
    double value;           // the number after the blank; kept when the line has no blank
};

// One write of text, its NUL counted in the length.
void writeLine(const SaveStream& stream, const char* text);
// One write of key followed by the " %f" text of value.
void writeKeyValueLine(const SaveStream& stream, const char* key, double value);

// One read of at most 255 bytes, stored verbatim (blanks included) in
// destination, cut to capacity - 1 bytes, NUL-terminated and zero-filled.
void readRawLine(const LoadStream& stream, char* destination, std::size_t capacity);
// One read of at most 255 bytes, split at the first blank into key and value.
void readKeyValueLine(const LoadStream& stream, LineRecord& record);

// 0 when the record's key equals keyword or is a leading part of it (the
// empty key matches every keyword), 1 otherwise. Case-sensitive.
int compareKey(const char* keyword, const LineRecord& record);

} // namespace drovel
