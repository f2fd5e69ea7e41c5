// Before the lag only blanks and tabs are skipped: a form feed, vertical
// tab, carriage return or line feed there, which the C library skips as
// white space, gives a lag of 0.
#include "plugin/text/nearest_float.h"
#include "plugin/text/number_text.h"
#include "tests/mutants/mutant.h"
#include "tests/mutants/read_lag.h"

namespace drovel::mutants {

namespace {

float skippingBlankAndTab(const char* text) {
    const char* c = text;
    while (*c == ' ' || *c == '\t')
        ++c;
    if (*c == '\f' || *c == '\v' || *c == '\r' || *c == '\n') {
        return 0.0f;
    }
    return text::nearestFloat(text::readDecimal(c));
}

extern "C" const char* DROVEL_CALL loadSkippingBlankAndTab(void* instance,
                                                           const DrovelLoadStream* stream) {
    return loadReadingLag(instance, stream, skippingBlankAndTab);
}

} // namespace

constinit const Mutant kMutant = {.load = loadSkippingBlankAndTab};

} // namespace drovel::mutants
