// A lag with a second decimal point reads on past it, "1.2.5" as 1.25,
// where the C library's reading ends at it and gives 1.2.
#include <string>

#include "plugin/text/nearest_float.h"
#include "plugin/text/number_text.h"
#include "tests/mutants/mutant.h"
#include "tests/mutants/read_lag.h"

namespace drovel::mutants {

namespace {

float readOnPastSecondPoint(const char* text) {
    std::string number;
    bool point = false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '.') {
            if (point) continue;
            point = true;
        }
        number += *c;
    }
    return text::nearestFloat(text::readDecimal(number.c_str()));
}

extern "C" const char* DROVEL_CALL loadReadingOn(void* instance, const DrovelLoadStream* stream) {
    return loadReadingLag(instance, stream, readOnPastSecondPoint);
}

} // namespace

constinit const Mutant kMutant = {.load = loadReadingOn};

} // namespace drovel::mutants
