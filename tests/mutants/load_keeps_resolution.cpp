// A load leaves the names as resolved as they were: the objects the block
// names are never looked up, and an instance that followed one object
// before the load still follows it.
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" const char* DROVEL_CALL loadKeepingResolution(void* instance,
                                                         const DrovelLoadStream* stream) {
    LagInstance* settings = record(instance);
    if (settings == nullptr) {
        return drovelLoadInstance(instance, stream);
    }
    const LagInstance before = *settings;
    const char* result = drovelLoadInstance(instance, stream);
    settings->namesResolved = before.namesResolved;
    settings->ctrlId = before.ctrlId;
    settings->referenceId = before.referenceId;
    return result;
}

} // namespace

constinit const Mutant kMutant = {.load = loadKeepingResolution};

} // namespace drovel::mutants
