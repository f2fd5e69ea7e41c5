#include "scene/settings_block.h"

namespace drovel {

// Scene persistence is not built yet: nothing is written or read.
void saveInstance(LagInstance&, const SaveStream&) {}
void loadInstance(LagInstance&, const LoadStream&) {}

} // namespace drovel
