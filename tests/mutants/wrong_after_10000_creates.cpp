// Instances go wrong after the 10,000th create: the module counts its
// creates in a 16-bit word that it also uses to pick a default, as if from
// a table of 10,000 records, and from the 10,001st on a new instance starts
// with a lag of 0 instead of 0.25.
#include <cstdint>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

std::uint16_t creates = 0;

void* wrongLater(void* instance) {
    if (instance != nullptr && ++creates > 10000) {
        record(instance)->lagRate = 0.0f;
    }
    return instance;
}

extern "C" void* DROVEL_CALL createCounted(void* a, void* b) {
    return wrongLater(drovelCreateInstance(a, b));
}

extern "C" void* DROVEL_CALL createV1Counted(void* a) {
    return wrongLater(drovelCreateInstanceV1(a));
}

} // namespace

constinit const Mutant kMutant = {.create = createCounted, .createV1 = createV1Counted};

} // namespace drovel::mutants
