#include "host/cli/utf8_text.h"

namespace drovel::cli {

namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed sequence at the start of text, or 0 with
// `bad` set to the length of its maximal ill-formed part (at least 1).
std::size_t sequenceAt(std::string_view text, std::size_t& bad) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // The range of the second byte narrows for some leads: no overlong
    // forms, no surrogates, nothing past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        const bool fits = i == 1 ? byte >= low && byte <= high : isContinuation(byte);
        if (i >= text.size() || !fits) {
            bad = i;
            return 0;
        }
    }
    return length;
}

} // namespace

std::string asValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t bad = 0;
        const std::size_t good = sequenceAt(text, bad);
        if (good > 0) {
            out += text.substr(0, good);
            text.remove_prefix(good);
        } else {
            out += kReplacementCharacter;
            text.remove_prefix(bad);
        }
    }
    return out;
}

} // namespace drovel::cli
