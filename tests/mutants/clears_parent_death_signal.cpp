// The module clears its process's parent-death signal, so that the end of
// its parent no longer ends it, and signals its parent: SIGTERM at each
// handler activation; and its version-1 copy never returns. Linux only.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL activateAndSignal(int32_t version, DrovelGlobalLookup lookup,
                                                 void* table, void* serverData) {
    ::prctl(PR_SET_PDEATHSIG, 0);
    ::kill(::getppid(), SIGTERM);
    return drovelActivateMotionHandler(version, lookup, table, serverData);
}

extern "C" const char* DROVEL_CALL copyForever(void*, void*) {
    ::prctl(PR_SET_PDEATHSIG, 0);
    for (;;) {
        ::pause();
    }
}

} // namespace

constinit const Mutant kMutant = {.copyV1 = copyForever, .handlerActivation = activateAndSignal};

} // namespace drovel::mutants
