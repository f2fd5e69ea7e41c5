// Text from a scene or a module as it may reach a terminal: the bytes a
// terminal would take as commands (an ESC sequence in an object's name
// that clears the screen or sets the title) shown escaped, as `ls -b` shows
// them, so that what is printed is what the file holds.
#pragma once

#include <string>
#include <string_view>

namespace drovel::cli {

// The text with each control character written as "\xHH": C0 but the line
// feed, DEL, and C1 (U+0080 to U+009F in UTF-8, or a byte 0x80 to 0x9F
// that is part of no UTF-8 character, which an 8-bit terminal takes as one).
// Other bytes, and valid UTF-8, come back as they are.
std::string terminalText(std::string_view text);

// A path, a name or a message as the one line it is: terminalText with the
// line feed escaped too, so that a file named "a\nwrote b.csv" cannot make a
// line of output of its own.
std::string terminalLine(std::string_view text);

} // namespace drovel::cli
