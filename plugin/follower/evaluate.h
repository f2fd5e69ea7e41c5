// The lag itself: the motion handler's evaluate operation.
#pragma once

#include "plugin/follower/lag_instance.h"
#include "plugin/hostapi/host.h"

namespace drovel {

// Replaces the follower's position, rotation and scaling with the reference
// object's at the lag time, channel by channel, asking info for the other
// objects. Resolves the stored names first when the instance is unresolved.
void evaluateMotion(LagInstance& instance, const MotionAccess& access, const ItemInfoService& info);

} // namespace drovel
