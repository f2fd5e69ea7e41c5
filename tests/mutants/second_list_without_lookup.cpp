// The second list control is described again but for its word 1, the
// lookup: it keeps what the host left there after the first list.
#include "tests/mutants/mutant.h"
#include "tests/mutants/second_list_described.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL activateMutantPanel(int32_t version, DrovelGlobalLookup lookup,
                                                   void* instance, void* serverData) {
    return activatePanelLeavingWords(version, lookup, instance, serverData, 1);
}

} // namespace

constinit const Mutant kMutant = {.panelActivation = activateMutantPanel};

} // namespace drovel::mutants
