// The handler activation ends the host's process with _Exit(0): at once,
// past every exit handler (where ends_process_in_activation's exit(0) runs
// them).
#include <cstdlib>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL activateAndEnd(int32_t, DrovelGlobalLookup, void*, void*) {
    std::_Exit(0);
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateAndEnd};

} // namespace drovel::mutants
