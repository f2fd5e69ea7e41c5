// An instance's settings as the lines of its block, and what a host reads
// back of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace drovel::checks {

inline constexpr std::size_t kNameLimit = 255; // bytes of a stored object name

// A name of that many bytes, no two neighbours alike, beginning with lead.
std::string nameOfLength(std::size_t length, const std::string& lead = "");

// An instance's settings as a block gives them. The lag a save writes back
// is a 32-bit float's (see expectedAfter).
struct Settings {
    double lag = 0.25;
    std::uint16_t mask = 0;
    std::string ctrl = "none";
    std::string reference = "none";
};

// The eight lines of a block that gives these settings, as a save writes them.
std::vector<std::string> blockOf(const Settings& settings);
// What a save writes once an evaluation has looked the names up: the name
// as the block gave it (cut to what a name holds), found or not, so that a
// link to an object missing from this scene is kept; "none" for no name.
// The lag is a 32-bit float.
Settings expectedAfter(const Settings& given);
// Random settings, names of the rig's objects and of missing ones among them.
Settings randomSettings(std::mt19937& random);
// The description line of an instance with this lag; or with the lag
// written as this number.
std::string describing(float lag);
std::string describing(const std::string& number);

} // namespace drovel::checks
