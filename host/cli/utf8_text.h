// Names and other text from a scene as valid UTF-8, for the files that
// programs read (the CSV, the SVG): a scene file may hold any bytes, a name
// cut inside a character by a 31-byte field, or text in another encoding.
#pragma once

#include <string>
#include <string_view>

namespace drovel::cli {

// The text with each byte sequence that is no well-formed UTF-8 (a cut or
// overlong sequence, a surrogate, past U+10FFFF, a stray continuation byte)
// replaced by U+FFFD, one for each maximal ill-formed part as the Unicode
// standard recommends: "A\xE2\x82" gives "A\uFFFD", "\xC0\x80" two of them.
// Valid text comes back unchanged.
std::string asValidUtf8(std::string_view text);

// The replacement character U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

} // namespace drovel::cli
