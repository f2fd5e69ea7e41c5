// The handler activation returns 0 and writes no entry: every entry is as the host filled it.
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
    return DROVEL_ACTIVATION_SUCCESS;
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateWrongly};

} // namespace drovel::mutants
