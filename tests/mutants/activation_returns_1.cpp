// The handler activation fills the table as it should and then returns 1, a refusal, for every version.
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
    drovelActivateMotionHandler(version, lookup, table, serverData);
    return DROVEL_ACTIVATION_UNSUPPORTED_VERSION;
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateWrongly};

} // namespace drovel::mutants
