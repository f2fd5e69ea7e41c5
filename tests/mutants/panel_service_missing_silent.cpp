// Without "LWPanelServices" the panel activation gives 2 but shows no error
// box: the animator is not told why no panel opens.
#include <cstring>

#include "tests/mutants/mutant.h"
#include "tests/mutants/wrapped_panel_host.h"

namespace drovel::mutants {

namespace {

extern "C" void DROVEL_CALL showAllButThePanelServiceError(const char* first, const char* second) {
    if (first != nullptr && std::strstr(first, DROVEL_SERVICE_PANELS) != nullptr) {
        return;
    }
    hostMessages().showError(first, second);
}

constexpr PanelHostFaults kFaults = {.showError = showAllButThePanelServiceError};

extern "C" int32_t DROVEL_CALL activateSilentPanel(int32_t version, DrovelGlobalLookup lookup,
                                                   void* instance, void* serverData) {
    return activatePanelWithFaults(version, lookup, instance, serverData, kFaults);
}

} // namespace

constinit const Mutant kMutant = {.panelActivation = activateSilentPanel};

} // namespace drovel::mutants
