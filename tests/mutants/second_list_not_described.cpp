// The second list control is added with the ControlDesc as the first one's
// addControl left it: the module does not write its six words again. The
// same as the first list's words on a host that leaves the description
// alone; whatever the host wrote there on one that does not.
#include "tests/mutants/mutant.h"
#include "tests/mutants/second_list_described.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL activateMutantPanel(int32_t version, DrovelGlobalLookup lookup,
                                                   void* instance, void* serverData) {
    return activatePanelLeavingWords(version, lookup, instance, serverData, 6);
}

} // namespace

constinit const Mutant kMutant = {.panelActivation = activateMutantPanel};

} // namespace drovel::mutants
