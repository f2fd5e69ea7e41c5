// A NaN typed into the options panel is stored as the plain quiet NaN of
// its sign: the payload the host gave is dropped in the narrowing, where
// the hardware's narrowing keeps its top.
#include <cmath>
#include <limits>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL activatePanelDroppingPayload(int32_t version,
                                                            DrovelGlobalLookup lookup,
                                                            void* instance, void* serverData) {
    const int32_t result = drovelActivateOptionsPanel(version, lookup, instance, serverData);
    LagInstance* lag = record(instance);
    if (lag != nullptr && std::isnan(lag->lagRate)) {
        lag->lagRate = std::copysign(std::numeric_limits<float>::quiet_NaN(), lag->lagRate);
    }
    return result;
}

} // namespace

constinit const Mutant kMutant = {.panelActivation = activatePanelDroppingPayload};

} // namespace drovel::mutants
