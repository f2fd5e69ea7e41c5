/*
 * Stands between the module's panel activation and the host: the message and panel services reach
 * the module as copies of the host's tables with some entries swapped, other services as the host
 * gave them. activatePanelWithFaults stores the host's lookup and the faults before it calls the
 * module; lookupWithFaults then fills the copies as the module asks for each service, and the
 * wrapped entries forward through the saved host pointers.
 */
#include "tests/mutants/wrapped_panel_host.h"

#include <cstring>

#include "plugin/module/callbacks.h"
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

// Of the activation in progress; the host's tables are plain C functions,
// so these are module-wide, as the host's own are.
DrovelGlobalLookup hostLookup = nullptr;
const DrovelMessageService* hostMessageTable = nullptr;
DrovelPanelService* hostPanelTable = nullptr;
// Points at the caller's object, so the faults must live as long as the module may call through
// these tables.
const PanelHostFaults* activeFaults = nullptr;
DrovelMessageService messages{};
DrovelPanelService panels{};

extern "C" {

void* DROVEL_CALL lookupWithFaults(const char* name, int mode);

void* DROVEL_CALL createPanelEntry(const char* title, DrovelPanelService*) {
    return hostPanelTable->createPanel(title, hostPanelTable);
}

DrovelPanelControl* DROVEL_CALL addControlEntry(void* panel, const char* typeName,
                                                DrovelControlDesc* desc, const char* label) {
    // The list controls carry the lookup the module was given: the host's.
    if (desc != nullptr && desc->word[1] == reinterpret_cast<uintptr_t>(&lookupWithFaults)) {
        // Written into the module's own desc: a description added again unchanged already holds
        // the host's lookup and passes through as it is.
        desc->word[1] = reinterpret_cast<uintptr_t>(hostLookup);
    }
    const auto add =
        activeFaults->addControl != nullptr ? activeFaults->addControl : hostPanelTable->addControl;
    return add(panel, typeName, desc, label);
}

void* DROVEL_CALL lookupWithFaults(const char* name, int mode) {
    void* service = hostLookup(name, mode);
    if (service == nullptr || name == nullptr) {
        return service;
    }
    if (std::strcmp(name, DROVEL_SERVICE_MESSAGES) == 0) {
        hostMessageTable = static_cast<const DrovelMessageService*>(service);
        // Copied afresh at each lookup, which drops the replacements of an earlier activation.
        messages = *hostMessageTable;
        replace(messages.showError, activeFaults->showError);
        return &messages;
    }
    if (std::strcmp(name, DROVEL_SERVICE_PANELS) == 0) {
        hostPanelTable = static_cast<DrovelPanelService*>(service);
        panels = *hostPanelTable;
        // These two are wrapped even without a fault, as they hand the host its own table and
        // lookup back.
        panels.createPanel = createPanelEntry;
        panels.addControl = addControlEntry;
        replace(panels.destroyPanel, activeFaults->destroyPanel);
        replace(panels.openPanel, activeFaults->openPanel);
        return &panels;
    }
    return service;
}

} // extern "C"

} // namespace

int32_t activatePanelWithFaults(int32_t version, DrovelGlobalLookup lookup, void* instance,
                                void* serverData, const PanelHostFaults& faults) {
    // A null lookup is passed on bare, so that the module meets the null itself.
    if (lookup == nullptr) {
        return drovelActivateOptionsPanel(version, lookup, instance, serverData);
    }
    hostLookup = lookup;
    activeFaults = &faults;
    return drovelActivateOptionsPanel(version, lookupWithFaults, instance, serverData);
}

const DrovelMessageService& hostMessages() {
    return *hostMessageTable;
}

const DrovelPanelService& hostPanels() {
    return *hostPanelTable;
}

} // namespace drovel::mutants
