/*
 * Turns doubles into text and back; an infinity or NaN can be written, but the reader refuses it.
 */
#include "host/scene_text/scene_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace drovel::scene_text {

std::string formatSceneNumber(double value) {
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room here.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::optional<double> readSceneNumber(std::string_view token) {
    // A leading '+' reads as people write it; from_chars itself takes none.
    if (token.starts_with('+') && !token.starts_with("+-")) {
        // "+-5" keeps its plus and so fails below, rather than reading as -5.
        token.remove_prefix(1);
    }
    double value = 0.0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    // "12x" stops before the end, "1e999" is out of range, and "inf" parses without error, so only
    // isfinite refuses it.
    if (token.empty() || result.ec != std::errc() || result.ptr != token.data() + token.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace drovel::scene_text
