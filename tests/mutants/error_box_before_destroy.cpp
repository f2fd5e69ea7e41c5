// When a control cannot be made, the error box is shown while the broken
// panel still exists, and the panel is destroyed only after it.
#include "tests/mutants/mutant.h"
#include "tests/mutants/wrapped_panel_host.h"

namespace drovel::mutants {

namespace {

bool controlFailed = false;
void* panelToDestroy = nullptr;

extern "C" DrovelPanelControl* DROVEL_CALL noteFailedControl(void* panel, const char* typeName,
                                                             DrovelControlDesc* desc,
                                                             const char* label) {
    DrovelPanelControl* control = hostPanels().addControl(panel, typeName, desc, label);
    // Sticky: a control made after a failed one does not clear the flag.
    controlFailed = controlFailed || control == nullptr;
    return control;
}

// After a failed control the panel is only remembered here and stays alive. showThenDestroy
// destroys it once the host's error box has returned. With no failure the destroy goes straight to
// the host.
extern "C" void DROVEL_CALL destroyAfterTheBox(void* panel) {
    if (controlFailed) {
        panelToDestroy = panel;
        return;
    }
    hostPanels().destroyPanel(panel);
}

extern "C" void DROVEL_CALL showThenDestroy(const char* first, const char* second) {
    hostMessages().showError(first, second);
    // Null when no destroy was held back, so an error box shown for another reason destroys
    // nothing. Clearing the pointer keeps a second box from destroying the same panel twice.
    if (panelToDestroy != nullptr) {
        hostPanels().destroyPanel(panelToDestroy);
        panelToDestroy = nullptr;
    }
}

constexpr PanelHostFaults kFaults = {
    .showError = showThenDestroy,
    .destroyPanel = destroyAfterTheBox,
    .addControl = noteFailedControl,
};

extern "C" int32_t DROVEL_CALL activateBoxFirst(int32_t version, DrovelGlobalLookup lookup,
                                                void* instance, void* serverData) {
    // Both variables outlive an activation: a failure left over from an earlier one would hold
    // back the destroy of a panel whose controls were all made.
    controlFailed = false;
    panelToDestroy = nullptr;
    return activatePanelWithFaults(version, lookup, instance, serverData, kFaults);
}

} // namespace

constinit const Mutant kMutant = {.panelActivation = activateBoxFirst};

} // namespace drovel::mutants
