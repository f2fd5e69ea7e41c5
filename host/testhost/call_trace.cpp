/*
 * Makes the pieces of text that trace lines are built from, and picks lines out of a trace by how
 * they begin.
 */
#include "host/testhost/call_trace.h"

#include <charconv>
#include <cstdio>

namespace drovel::testhost {

// Without a format or precision, to_chars writes the shortest form that reads back exactly,
// whatever the locale: 0.1 gives "0.1". No double needs more than 24 characters that way, so the
// 64 always suffice and the error code needs no look.
std::string formatNumber(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string formatVector(const Vec3& value) {
    return "[" + formatNumber(value[0]) + ", " + formatNumber(value[1]) + ", " +
           formatNumber(value[2]) + "]";
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up compare as large values and print as two digits: 0xC3
    // becomes \xC3.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string quoted(const char* text) {
    return text == nullptr ? std::string("null") : quoted(std::string_view(text));
}

std::vector<std::string> CallTrace::startingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : lines_) {
        if (line.starts_with(prefix)) {
            found.push_back(line);
        }
    }
    return found;
}

} // namespace drovel::testhost
