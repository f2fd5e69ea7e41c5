// A lag's text that lies exactly halfway between two doubles is read as the
// double above, where the C library's reading takes the even one: as a
// reader that rounds half up does. A tie between doubles takes at least 16
// significant digits, so here every text that long is read as a hair more
// than it says (a digit 1 behind its last), which moves exact ties alone.
#include <string>

#include "plugin/text/nearest_float.h"
#include "plugin/text/number_text.h"
#include "tests/mutants/mutant.h"
#include "tests/mutants/read_lag.h"

namespace drovel::mutants {

namespace {

float readTiesUp(const char* text) {
    std::string number(text);
    std::size_t at = number.find_first_not_of(" \t");
    if (at == std::string::npos) {
        return text::nearestFloat(text::readDecimal(text));
    }
    if (number[at] == '+' || number[at] == '-') ++at;
    // The significant digits, from the first that is not 0.
    std::size_t significant = 0;
    bool point = false;
    for (; at < number.size(); ++at) {
        const char c = number[at];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (significant > 0 || c != '0') ++significant;
        } else {
            break;
        }
    }
    if (significant >= 16) {
        number.insert(at, point ? "1" : ".1");
    }
    return text::nearestFloat(text::readDecimal(number.c_str()));
}

extern "C" const char* DROVEL_CALL loadReadingTiesUp(void* instance,
                                                     const DrovelLoadStream* stream) {
    return loadReadingLag(instance, stream, readTiesUp);
}

} // namespace

constinit const Mutant kMutant = {.load = loadReadingTiesUp};

} // namespace drovel::mutants
