// A panel closed with Cancel is read back as if closed with OK: the
// animator's discarded edits reach the settings.
#include "tests/mutants/mutant.h"
#include "tests/mutants/wrapped_panel_host.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL openAsIfOk(void* panel, int32_t flags) {
    hostPanels().openPanel(panel, flags);
    return 1;
}

constexpr PanelHostFaults kFaults = {.openPanel = openAsIfOk};

extern "C" int32_t DROVEL_CALL activateReadingCancel(int32_t version, DrovelGlobalLookup lookup,
                                                     void* instance, void* serverData) {
    return activatePanelWithFaults(version, lookup, instance, serverData, kFaults);
}

} // namespace

constinit const Mutant kMutant = {.panelActivation = activateReadingCancel};

} // namespace drovel::mutants
