// The save entry calls abort().
#include <cstdlib>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" const char* DROVEL_CALL saveAndAbort(void*, const DrovelSaveStream*) {
    std::abort();
}

} // namespace

constinit const Mutant kMutant = {.save = saveAndAbort};

} // namespace drovel::mutants
