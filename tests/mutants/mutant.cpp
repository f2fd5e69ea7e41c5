// The descriptor every mutant exports: the module's own, with the mutant's
// activations and entries in place of the module's where it has any.
#include "tests/mutants/mutant.h"

#if defined(_WIN32)
#define MUTANT_EXPORT __declspec(dllexport)
#else
// Keeps the symbol exported even when the build hides symbols by default.
#define MUTANT_EXPORT __attribute__((visibility("default")))
#endif

namespace drovel::mutants {

namespace {

// The entries both versions' tables have.
template <typename Table>
void replaceShared(Table& table) {
    replace(table.load, kMutant.load);
    replace(table.save, kMutant.save);
    replace(table.evaluate, kMutant.evaluate);
}

extern "C" {

int32_t DROVEL_CALL activateHandler(int32_t version, DrovelGlobalLookup lookup, void* local,
                                    void* serverData) {
    const DrovelServerActivation activate = kMutant.handlerActivation != nullptr
                                                ? kMutant.handlerActivation
                                                : drovelActivateMotionHandler;
    const int32_t result = activate(version, lookup, local, serverData);
    // The module fills the table on every result but this one.
    if (local == nullptr || result == DROVEL_ACTIVATION_UNSUPPORTED_VERSION) {
        return result;
    }
    if (version == 1) {
        auto& table = *static_cast<DrovelMotionHandlerTableV1*>(local);
        replace(table.create, kMutant.createV1);
        replace(table.copy, kMutant.copyV1);
        replaceShared(table);
    } else if (version == 2) {
        auto& table = *static_cast<DrovelMotionHandlerTable*>(local);
        replace(table.create, kMutant.create);
        replaceShared(table);
        replace(table.describe, kMutant.describe);
    }
    return result;
}

int32_t DROVEL_CALL activatePanel(int32_t version, DrovelGlobalLookup lookup, void* instance,
                                  void* serverData) {
    const DrovelServerActivation activate =
        kMutant.panelActivation != nullptr ? kMutant.panelActivation : drovelActivateOptionsPanel;
    // No entries are replaced for a panel: the activation's result goes back unchanged.
    return activate(version, lookup, instance, serverData);
}

void* DROVEL_CALL startup(void) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(4));
}

void DROVEL_CALL shutdown(void) {}

} // extern "C"

// The row of nulls marks the end, as the descriptor hands over a bare pointer without a count.
constexpr DrovelServerRecord serverTable[] = {
    {DROVEL_CLASS_MOTION_HANDLER, DROVEL_SERVER_NAME, activateHandler},
    {DROVEL_CLASS_MOTION_INTERFACE, DROVEL_SERVER_NAME, activatePanel},
    {nullptr, nullptr, nullptr},
};

} // namespace

} // namespace drovel::mutants

// A const object would have internal linkage by default; extern "C" directly on the declaration
// makes it external and keeps the name unmangled. constinit has it filled in before any static
// constructor runs.
extern "C" MUTANT_EXPORT constinit const DrovelModuleDescriptor _mod_descrip = {
    DROVEL_SYNC_WORD,         DROVEL_DESCRIPTOR_VERSION, DROVEL_MACHINE_TYPE,
    drovel::mutants::startup, drovel::mutants::shutdown, drovel::mutants::serverTable,
};
