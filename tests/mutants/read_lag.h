// For the mutants whose fault lies in how a load reads the lag: the
// module's own load, then the lag set again from the LAG_RATE line's text
// by the mutant's reader.
#pragma once

#include "plugin/hostapi/host.h"

namespace drovel::mutants {

// text: the LAG_RATE line from the blank behind the keyword.
using LagReader = float (*)(const char* text);

const char* loadReadingLag(void* instance, const DrovelLoadStream* stream, LagReader reader);

} // namespace drovel::mutants
