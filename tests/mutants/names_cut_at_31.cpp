// Object names are cut at 31 bytes, the limit of an older record: a longer
// name that a block, the host or the panel gives is stored and saved short,
// and its object is not found again.
#include <cstring>

#include "tests/mutants/edited_save.h"
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

constexpr std::size_t kOldNameLimit = 31;

void cut(char* name, std::size_t capacity) {
    if (capacity > kOldNameLimit) {
        std::memset(name + kOldNameLimit, 0, capacity - kOldNameLimit);
    }
}

void cutNames(void* instance) {
    if (LagInstance* settings = record(instance)) {
        cut(settings->ctrlName, sizeof settings->ctrlName);
        cut(settings->referenceName, sizeof settings->referenceName);
    }
}

void cutNameLines(void*, int line, char* text, std::size_t capacity) {
    if (line == kCtrlNameLine || line == kReferenceNameLine) {
        cut(text, capacity);
    }
}

extern "C" const char* DROVEL_CALL loadCut(void* instance, const DrovelLoadStream* stream) {
    const char* result = drovelLoadInstance(instance, stream);
    cutNames(instance);
    return result;
}

extern "C" const char* DROVEL_CALL saveCut(void* instance, const DrovelSaveStream* stream) {
    const char* result = saveEdited(instance, stream, cutNameLines);
    cutNames(instance);
    return result;
}

extern "C" int32_t DROVEL_CALL panelCut(int32_t version, DrovelGlobalLookup lookup, void* instance,
                                        void* serverData) {
    const int32_t result = drovelActivateOptionsPanel(version, lookup, instance, serverData);
    cutNames(instance);
    return result;
}

} // namespace

constinit const Mutant kMutant = {
    .load = loadCut,
    .save = saveCut,
    .panelActivation = panelCut,
};

} // namespace drovel::mutants
