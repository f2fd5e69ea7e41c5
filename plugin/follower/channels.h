// The nine channels of an item's motion, as the instance's mask and the
// panel's buttons number them: X Y Z (position), H P B (rotation), SX SY SZ
// (scaling). Channel k is component k % 3 of vector k / 3.
#pragma once

#include <cstdint>

namespace drovel {

inline constexpr int kChannelCount = 9;

inline constexpr const char* kChannelNames[kChannelCount] = {"X", "Y",  "Z",  "H", "P",
                                                             "B", "SX", "SY", "SZ"};

// The mask bit of a channel: set, the channel keeps the follower's own value.
constexpr std::uint16_t channelBit(int channel) {
    return static_cast<std::uint16_t>(1u << channel);
}

// Bits 9 to 15 stand for no channel.
inline constexpr std::uint16_t kChannelBits = static_cast<std::uint16_t>((1u << kChannelCount) - 1);

} // namespace drovel
