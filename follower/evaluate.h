// The lag itself: the motion handler's evaluate operation.
#pragma once

#include "follower/lag_instance.h"
#include "module/host.h"

namespace drovel {

// Replaces the follower's position, rotation and scaling with the reference
// object's at the lag time, channel by channel. Resolves the stored names
// first when the instance is unresolved. With no item-information service it
// does nothing at all, so the names resolve once a service is there.
void evaluateMotion(LagInstance& instance, const MotionAccess& access);

// The first object in the host's list whose name equals name byte for byte,
// or 0. An object whose name the host gives as null matches nothing.
ItemId findObjectByName(const char* name, const ItemInfoService& info);

} // namespace drovel
