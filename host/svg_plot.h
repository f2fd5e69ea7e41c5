// Plots of a run as plain SVG: one row per follower, one panel per channel
// group (position, rotation, scaling), each follower's channels against its
// reference's over time.
#pragma once

#include <string>

#include "host/simulator.h"

namespace drovel::host {

// title heads the picture (the scene's name, say).
std::string plotRun(const RunResult& run, const std::string& title);

// Text for SVG and XML: & < > " escaped, control characters as '?'.
std::string escapeXml(const std::string& text);

} // namespace drovel::host
