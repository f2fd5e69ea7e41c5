// The lag a block gives is narrowed to a float by the FPU in whatever
// rounding mode the host left it: under rounding downward, LAG_RATE 0.3
// gives 0.29999998 where the nearest float is 0.30000001.
#include "plugin/text/number_text.h"
#include "tests/mutants/mutant.h"
#include "tests/mutants/read_lag.h"

namespace drovel::mutants {

namespace {

float narrowedInHostMode(const char* lagText) {
    volatile double value = text::readDecimal(lagText);
    return static_cast<float>(value);
}

extern "C" const char* DROVEL_CALL loadNarrowingInHostMode(void* instance,
                                                           const DrovelLoadStream* stream) {
    return loadReadingLag(instance, stream, narrowedInHostMode);
}

} // namespace

constinit const Mutant kMutant = {.load = loadNarrowingInHostMode};

} // namespace drovel::mutants
