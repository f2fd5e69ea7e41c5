// Numbers as scene files hold them, whatever the process locale: a host's
// locale may have a comma for its decimal point, and a scene written under
// one must read the same under any other, so these never go through printf
// or atof. The scene file (host/simulator/) writes and reads its numbers
// with them; the checks read back what a saved settings block holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drovel::scene_text {

// The shortest text that reads back as the same double.
std::string formatSceneNumber(double value);

// A finite number of the whole token (a leading '+' allowed), or nothing.
std::optional<double> readSceneNumber(std::string_view token);

} // namespace drovel::scene_text
