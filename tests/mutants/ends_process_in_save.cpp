// The save entry ends the host's process with _Exit(0): at once, past every
// exit handler, so that only another process can tell the save never ended.
#include <cstdlib>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" const char* DROVEL_CALL saveAndEnd(void*, const DrovelSaveStream*) {
    std::_Exit(0);
}

} // namespace

constinit const Mutant kMutant = {.save = saveAndEnd};

} // namespace drovel::mutants
