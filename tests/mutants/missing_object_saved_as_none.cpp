// A save writes "none" for an object it has no id for: a link to an object
// missing from this scene (or not yet looked up) is lost from the file.
#include <cstring>

#include "tests/mutants/edited_save.h"
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

void noneWithoutId(void* instance, int line, char* text, std::size_t capacity) {
    const LagInstance* settings = record(instance);
    const bool noId = (line == kCtrlNameLine && settings->ctrlId == 0) ||
                      (line == kReferenceNameLine && settings->referenceId == 0);
    if (noId && capacity > std::strlen("none")) {
        std::strcpy(text, "none");
    }
}

extern "C" const char* DROVEL_CALL saveLosingMissingObjects(void* instance,
                                                            const DrovelSaveStream* stream) {
    return saveEdited(instance, stream, noneWithoutId);
}

} // namespace

constinit const Mutant kMutant = {.save = saveLosingMissingObjects};

} // namespace drovel::mutants
