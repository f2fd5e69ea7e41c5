// For the mutants whose fault lies in how the panel uses the host: the
// module's own panel activation, given the host's services through tables
// of the mutant's, each entry the host's own unless the mutant replaces it.
// Nothing else reaches the host changed: createPanel is given the host's
// own service table, and the list controls the host's own lookup.
#pragma once

#include "plugin/hostapi/host.h"

namespace drovel::mutants {

struct PanelHostFaults {
    // Null keeps the host's entry. A replacement forwards to hostMessages()
    // or hostPanels() as far as it does not break.
    void (*showError)(const char* first, const char* second) = nullptr;
    void (*destroyPanel)(void* panel) = nullptr;
    int32_t (*openPanel)(void* panel, int32_t flags) = nullptr;
    DrovelPanelControl* (*addControl)(void* panel, const char* typeName, DrovelControlDesc* desc,
                                      const char* label) = nullptr;
};

// The module's panel activation over the host's services with these faults.
int32_t activatePanelWithFaults(int32_t version, DrovelGlobalLookup lookup, void* instance,
                                void* serverData, const PanelHostFaults& faults);

// The host's own tables, once the module has looked them up.
const DrovelMessageService& hostMessages();
const DrovelPanelService& hostPanels();

} // namespace drovel::mutants
