// The modifier's modal options panel.
#pragma once

#include <cstdint>

#include "plugin/follower/lag_instance.h"
#include "plugin/hostapi/host.h"

namespace drovel {

// Builds the panel through the host's panel service, fills it from the
// instance, runs it and, when the animator closes it with OK, writes the
// edited settings back, the picked items' names taken from info.
// DROVEL_ACTIVATION_SUCCESS once the panel ran (OK or cancelled);
// DROVEL_ACTIVATION_UNAVAILABLE when a service (info included) or the
// instance is missing, or the panel cannot be built. On every path but OK
// the instance is left exactly as it was.
std::int32_t activateOptionsPanel(std::int32_t version, GlobalLookup lookup, LagInstance* instance,
                                  const ItemInfoService* info);

} // namespace drovel
