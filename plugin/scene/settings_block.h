// The eight-line settings block in which an instance lives in the scene file.
#pragma once

#include "plugin/follower/lag_instance.h"
#include "plugin/hostapi/host.h"

namespace drovel {

// Writes "DROVEL_START" .. "DROVEL_END", one host write per line. A name
// whose id is set is first refreshed from the host's current name, when
// there is item information (info may be null) to ask.
void saveInstance(LagInstance& instance, const SaveStream& stream, const ItemInfoService* info);
// Reads one block; the names are resolved again at the next evaluation. A
// first line that does not start the block is consumed and changes nothing.
void loadInstance(LagInstance& instance, const LoadStream& stream);

} // namespace drovel
