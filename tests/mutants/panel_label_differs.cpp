// The panel's lag field has another label, "Lag rate" for "LAGRATE": a
// host, or a script of the animator's, that finds the control by its label
// finds none.
#include <cstring>

#include "tests/mutants/mutant.h"
#include "tests/mutants/wrapped_panel_host.h"

namespace drovel::mutants {

namespace {

extern "C" DrovelPanelControl* DROVEL_CALL addRelabelled(void* panel, const char* typeName,
                                                         DrovelControlDesc* desc,
                                                         const char* label) {
    if (label != nullptr && std::strcmp(label, "LAGRATE") == 0) {
        label = "Lag rate";
    }
    return hostPanels().addControl(panel, typeName, desc, label);
}

const PanelHostFaults kFaults = {.addControl = addRelabelled};

extern "C" int32_t DROVEL_CALL activateMutantPanel(int32_t version, DrovelGlobalLookup lookup,
                                                   void* instance, void* serverData) {
    return activatePanelWithFaults(version, lookup, instance, serverData, kFaults);
}

} // namespace

constinit const Mutant kMutant = {.panelActivation = activateMutantPanel};

} // namespace drovel::mutants
