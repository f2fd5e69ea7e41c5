// The handler goes wrong after 1,000 activations: the module keeps each
// activation's item information in a fixed table of 1,000 slots, and once
// the table is full it hands out an evaluation that finds no item
// information, so it asks nothing and writes nothing, as if the host had
// none to give.
#include <cstdint>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

int activations = 0;

extern "C" void DROVEL_CALL evaluateWithoutSlot(void*, const DrovelMotionAccess*) {}

extern "C" int32_t DROVEL_CALL activateIntoSlot(int32_t version, DrovelGlobalLookup lookup,
                                                void* table, void* serverData) {
    const int32_t result = drovelActivateMotionHandler(version, lookup, table, serverData);
    if (result == DROVEL_ACTIVATION_SUCCESS && table != nullptr && ++activations > 1000) {
        if (version == 1) {
            static_cast<DrovelMotionHandlerTableV1*>(table)->evaluate = evaluateWithoutSlot;
        } else {
            static_cast<DrovelMotionHandlerTable*>(table)->evaluate = evaluateWithoutSlot;
        }
    }
    return result;
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateIntoSlot};

} // namespace drovel::mutants
