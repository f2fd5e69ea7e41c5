#include "plugin/scene/line_io.h"

#include <cstring>

#include "plugin/text/copy_cut.h"
#include "plugin/text/number_text.h"

namespace drovel {

namespace {

// Appends text at out, never past last, which stays free for the NUL.
char* append(char* out, const char* last, const char* text) {
    while (*text != '\0' && out < last) {
        *out++ = *text++;
    }
    return out;
}

// One read into a preset empty buffer. The host may deliver nothing (the
// empty line stays) or fill every byte without a NUL (the last byte then
// ends the line).
void readInto(const LoadStream& stream, char* buffer, std::size_t size) {
    buffer[0] = '\0';
    stream.read(stream.data, buffer, static_cast<std::int32_t>(size));
    buffer[size - 1] = '\0';
}

} // namespace

void writeLine(const SaveStream& stream, const char* text) {
    stream.write(stream.data, text, static_cast<std::int32_t>(std::strlen(text) + 1));
}

void writeKeyValueLine(const SaveStream& stream, const char* key, double value) {
    char number[kLineSize];
    number[0] = ' ';
    *text::formatFixed(number + 1, number + kLineSize - 1, value) = '\0';

    char line[kLineSize];
    const char* const last = line + kLineSize - 1;
    char* out = append(line, last, key);
    out = append(out, last, number);
    *out = '\0';
    writeLine(stream, line);
}

void readRawLine(const LoadStream& stream, char* destination, std::size_t capacity) {
    char scratch[kNameLineSize];
    readInto(stream, scratch, kNameLineSize);
    text::copyCut(destination, capacity, scratch);
}

void readKeyValueLine(const LoadStream& stream, LineRecord& record) {
    char line[kLineSize];
    readInto(stream, line, kLineSize);

    // Only the blank separates: a tab is part of the key.
    std::size_t length = 0;
    while (line[length] != '\0' && line[length] != ' ') {
        record.key[length] = line[length];
        ++length;
    }
    record.key[length] = '\0';
    if (line[length] == ' ') {
        record.value = text::readDecimal(line + length);
    }
    record.keyLength = static_cast<std::int32_t>(length);
}

int compareKey(const char* keyword, const LineRecord& record) {
    for (std::size_t i = 0;; ++i) {
        if (record.key[i] == '\0') {
            return 0;
        }
        if (keyword[i] == '\0' || keyword[i] != record.key[i]) {
            return 1;
        }
    }
}

} // namespace drovel
