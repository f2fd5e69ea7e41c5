// The version-1 copy adapter hands its arguments on swapped: the host's
// source is overwritten with the destination.
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" const char* DROVEL_CALL swappedCopyV1(void* source, void* destination) {
    return drovelCopyInstance(destination, source, nullptr);
}

} // namespace

constinit const Mutant kMutant = {.copyV1 = swappedCopyV1};

} // namespace drovel::mutants
