// The version-1 activation writes a seventh entry, describe, into a table
// that has six: whatever the host keeps behind them is overwritten.
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL activateWritingEntry7(int32_t version, DrovelGlobalLookup lookup,
                                                     void* table, void* serverData) {
    const int32_t result = drovelActivateMotionHandler(version, lookup, table, serverData);
    if (version == 1 && table != nullptr) {
        static_cast<DrovelMotionHandlerTable*>(table)->describe = drovelDescribeInstance;
    }
    return result;
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateWritingEntry7};

} // namespace drovel::mutants
