/*
 * Turns motions, numbers and lists of lines into the text that check reports quote. Each function
 * builds a new string from its arguments alone and keeps no state, so they can be called in any
 * order.
 */
#include "host/checks/report_text.h"

#include <charconv>

#include "host/testhost/call_trace.h"

namespace drovel::checks {

using namespace drovel::testhost;

std::string motionWritten(const Motion& motion) {
    return motion.wroteNothing() ? "nothing written" : "a motion written";
}

std::string formatMotion(const Motion& motion) {
    auto part = [](const std::optional<Vec3>& v) { return v ? formatVector(*v) : "nothing"; };
    return part(motion.position) + " " + part(motion.rotation) + " " + part(motion.scaling);
}

std::string fixed6(double value) {
    // The longest finite double takes 317 characters here: a sign, 309 digits, the point and 6
    // decimals.
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, end.ptr);
}

std::string hex(std::uint32_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    // The highest digit comes first: with 2 digits the shift runs 4, 0, so 0x1A3 gives "0xA3".
    // Digits must not exceed 8, as shifting a 32-bit value by 32 is undefined.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        text += kDigits[(value >> shift) & 0xFu];
    }
    return text;
}

std::string listed(const std::vector<std::string>& lines) {
    std::string out = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += (i == 0 ? "" : ", ") + quoted(lines[i]);
    }
    return out + "]";
}

std::string shortListed(const std::vector<std::string>& lines) {
    std::string text = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Cut before quoting, so the 40 counts bytes of the line itself.
        text += (i == 0 ? "" : ", ") + quoted(lines[i].substr(0, 40));
        if (lines[i].size() > 40) text += "... (" + std::to_string(lines[i].size()) + " bytes)";
    }
    return text + "]";
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : ", ") + line;
    }
    return text.empty() ? "no call" : text;
}

} // namespace drovel::checks
