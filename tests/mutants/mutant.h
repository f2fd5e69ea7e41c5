// A deliberately wrong build of the module, for the checks to catch and
// never shipped: the module's own code behind a descriptor of its own, with
// one subtle fault of the kind a careful host notices. Each mutant's file
// says what it replaces in a Mutant record; everything else is the module's
// C layer (plugin/module/callbacks.h), as a correct build has it.
#pragma once

#include "plugin/follower/lag_instance.h"
#include "plugin/hostapi/host.h"
#include "plugin/module/callbacks.h"

namespace drovel::mutants {

struct Mutant {
    // In place of the module's create, in the table of each version.
    void*(DROVEL_CALL* create)(void* a, void* b) = nullptr;
    void*(DROVEL_CALL* createV1)(void* a) = nullptr;
    // In place of the module's entries, in the tables of both interface
    // versions (describe is version 2's alone); null keeps the module's own.
    DrovelLoadEntry load = nullptr;
    DrovelSaveEntry save = nullptr;
    DrovelEvaluateEntry evaluate = nullptr;
    DrovelDescribeEntry describe = nullptr;
    // In place of the module's version-1 copy adapter.
    const char* (*copyV1)(void* source, void* destination) = nullptr;
    // In place of the module's two activations.
    DrovelServerActivation handlerActivation = nullptr;
    DrovelServerActivation panelActivation = nullptr;
};

// An entry of a table the mutant's own where it has one: null keeps the
// entry as it is.
template <typename Entry>
void replace(Entry& entry, Entry replacement) {
    if (replacement != nullptr) {
        entry = replacement;
    }
}

// Each mutant's file defines it.
extern const Mutant kMutant;

// The module's record behind an instance pointer: what the fault reaches
// for, where it needs more than the host's view. Null stays null.
inline LagInstance* record(void* instance) {
    return static_cast<LagInstance*>(instance);
}

} // namespace drovel::mutants
