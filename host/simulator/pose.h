// An item's motion at one time, as the host reports it.
#pragma once

#include <array>

#include "host/testhost/scene_items.h"

namespace drovel::simulator {

// An item's position, rotation and scaling at one time.
struct Pose {
    std::array<testhost::Vec3, 3> group{}; // by group: position, rotation, scaling
    double channel(int c) const { return group[c / 3][c % 3]; }
};

} // namespace drovel::simulator
