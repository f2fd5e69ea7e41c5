// For the mutants whose second list control goes to the host with words
// the module did not write again for it: what the host left in the
// ControlDesc after the control before it.
#pragma once

#include "plugin/hostapi/host.h"

namespace drovel::mutants {

// The module's panel activation, the second list's words 0 to `words` - 1
// left as the host left them (all six, or just word 1, the lookup).
int32_t activatePanelLeavingWords(int32_t version, DrovelGlobalLookup lookup, void* instance,
                                  void* serverData, int words);

} // namespace drovel::mutants
