// The version-1 copy never returns.
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" const char* DROVEL_CALL copyForever(void*, void*) {
    volatile bool forever = true;
    while (forever) {
    }
    return nullptr;
}

} // namespace

constinit const Mutant kMutant = {.copyV1 = copyForever};

} // namespace drovel::mutants
