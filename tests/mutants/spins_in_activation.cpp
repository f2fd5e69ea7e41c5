// The handler activation never returns: it spins.
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL activateForever(int32_t, DrovelGlobalLookup, void*, void*) {
    volatile bool forever = true;
    while (forever) {
    }
    return 0;
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateForever};

} // namespace drovel::mutants
