// The handler activation ends the host's process with exit(0).
#include <cstdlib>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL activateAndExit(int32_t, DrovelGlobalLookup, void*, void*) {
    std::exit(0);
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateAndExit};

} // namespace drovel::mutants
