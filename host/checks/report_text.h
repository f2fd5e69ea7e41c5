// Values and lines as a report tells them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/testhost/test_host.h"

namespace drovel::checks {

// "a motion written" or "nothing written".
std::string motionWritten(const testhost::Motion& motion);
// The three vectors an evaluation wrote, "nothing" for each unwritten:
// "[1, 2, 3] nothing nothing".
std::string formatMotion(const testhost::Motion& motion);

// printf("%f") of a double, as the block and the description write it.
std::string fixed6(double value);
// "0x" and the value's last `digits` hexadecimal digits: hex(0x300, 8) is
// "0x00000300".
std::string hex(std::uint32_t value, int digits);
// Lines as text for a report: ["DROVEL_START", ...].
std::string listed(const std::vector<std::string>& lines);
// Lines as text for a report, each long one as its start and its length:
// ["DROVEL_START", "NNNNNNNNNN... (255 bytes)"].
std::string shortListed(const std::vector<std::string>& lines);
// The lines joined for a report: "a, b, c"; "no call" for none.
std::string joined(const std::vector<std::string>& lines);

} // namespace drovel::checks
