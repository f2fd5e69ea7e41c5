// A save writes its block and then returns an error text, which a host
// shows the animator and may take for a failed save of the scene.
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" const char* DROVEL_CALL saveReportingAnError(void* instance,
                                                        const DrovelSaveStream* stream) {
    drovelSaveInstance(instance, stream);
    return "Drovel: settings not saved";
}

} // namespace

constinit const Mutant kMutant = {.save = saveReportingAnError};

} // namespace drovel::mutants
