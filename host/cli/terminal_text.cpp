/*
 * Scans text once from left to right and builds a copy in which bytes a terminal could act on
 * appear as \xHH. Each step takes either one byte or one whole well-formed UTF-8 character, so a
 * continuation byte inside a valid character is not mistaken for an 8-bit control. Both public
 * functions share this scan and differ only in whether a line feed passes.
 */
#include "host/cli/terminal_text.h"

namespace drovel::cli {

namespace {

// The byte must be unsigned: a negative char would index outside kDigits. 0x1b gives \x1b, high
// digit first.
void escape(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}

// The length of the well-formed UTF-8 character at text[at], or 0.
std::size_t characterLength(std::string_view text, std::size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
    } else {
        return 0;
    }
    // The caller keeps at below text.size(), so the subtraction cannot wrap, and the reads of
    // text[at + i] below stay inside the text.
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[at + i]))) {
            return 0;
        }
    }
    const unsigned char second = static_cast<unsigned char>(text[at + 1]);
    // Overlong forms, surrogates and what lies past U+10FFFF.
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) ||
        (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f)) {
        return 0;
    }
    return length;
}

std::string shown(std::string_view text, bool keepLineFeed) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if ((byte < 0x20 && !(keepLineFeed && byte == '\n')) || byte == 0x7f) {
            escape(out, byte);
            ++at;
            continue;
        }
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        const std::size_t length = characterLength(text, at);
        if (length == 0) {
            // Only this one byte is consumed, so whatever follows a broken lead is examined afresh
            // and a control there is still escaped.
            if (byte <= 0x9f) {
                escape(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        // U+0080 to U+009F are encoded as 0xc2 and a second byte of 0x80 to 0x9f; U+009B comes out
        // as \xc2\x9b.
        if (byte == 0xc2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f) {
            escape(out, byte);
            escape(out, static_cast<unsigned char>(text[at + 1]));
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

} // namespace

std::string terminalText(std::string_view text) {
    return shown(text, true);
}

std::string terminalLine(std::string_view text) {
    return shown(text, false);
}

} // namespace drovel::cli
