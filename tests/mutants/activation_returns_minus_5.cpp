// The handler activation returns -5, writing no entry.
#include <cstddef>
#include <cstring>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL activateWrongly(int32_t version, DrovelGlobalLookup lookup,
                                               void* table, void* serverData) {
    (void)version;
    (void)lookup;
    (void)serverData;
    (void)table;
    return -5;
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateWrongly};

} // namespace drovel::mutants
