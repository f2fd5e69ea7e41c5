// A lag between the largest float and 2^129 (4e38, -5e38) becomes NaN
// instead of an infinity of its sign: saved as "nan", it reads back as 0.
#include <cmath>
#include <limits>

#include "plugin/text/nearest_float.h"
#include "plugin/text/number_text.h"
#include "tests/mutants/mutant.h"
#include "tests/mutants/read_lag.h"

namespace drovel::mutants {

namespace {

float nanJustBeyondTheRange(const char* lagText) {
    const double value = text::readDecimal(lagText);
    const double size = std::fabs(value);
    if (size > std::numeric_limits<float>::max() && size < 0x1p129) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return text::nearestFloat(value);
}

extern "C" const char* DROVEL_CALL loadWithNan(void* instance, const DrovelLoadStream* stream) {
    return loadReadingLag(instance, stream, nanJustBeyondTheRange);
}

} // namespace

constinit const Mutant kMutant = {.load = loadWithNan};

} // namespace drovel::mutants
