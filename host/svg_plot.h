// Plots of a run as plain SVG: one row per follower, one panel per channel
// group (position, rotation, scaling), each follower's channels against its
// reference's over time.
#pragma once

#include <string>

#include "host/simulator.h"

namespace drovel::host {

// title heads the picture (the scene's name, say).
std::string plotRun(const RunResult& run, const std::string& title);

// Text for SVG and XML 1.0, well-formed whatever the bytes: & < > " ' as
// entities, tab and line breaks as character references, and U+FFFD for
// what XML cannot hold (other control characters, U+FFFE, U+FFFF) and for
// each ill-formed UTF-8 part (asValidUtf8).
std::string escapeXml(const std::string& text);

} // namespace drovel::host
