// The first create sets flush-to-zero and denormals-are-zero in MXCSR and
// leaves them set, as a module built for speed with -ffast-math's start-up
// code might: from then on the host's own arithmetic loses every subnormal.
#include <cstdint>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

bool set = false;

void flushToZero() {
    if (!set) {
        set = true;
        unsigned csr = 0;
        asm volatile("stmxcsr %0" : "=m"(csr));
        csr |= 0x8040u;
        asm volatile("ldmxcsr %0" : : "m"(csr));
    }
}

extern "C" void* DROVEL_CALL createFlushingToZero(void* a, void* b) {
    flushToZero();
    return drovelCreateInstance(a, b);
}

extern "C" void* DROVEL_CALL createV1FlushingToZero(void* a) {
    flushToZero();
    return drovelCreateInstanceV1(a);
}

} // namespace

constinit const Mutant kMutant = {.create = createFlushingToZero,
                                  .createV1 = createV1FlushingToZero};

} // namespace drovel::mutants
