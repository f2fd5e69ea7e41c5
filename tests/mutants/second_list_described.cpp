#include "tests/mutants/second_list_described.h"

#include <cstring>

#include "tests/mutants/wrapped_panel_host.h"

namespace drovel::mutants {

namespace {

// Of the activation in progress, as the host's tables are module-wide.
DrovelControlDesc leftByHost{};
int listsAdded = 0;
int wordsLeft = 0;

extern "C" DrovelPanelControl* DROVEL_CALL addLeavingWords(void* panel, const char* typeName,
                                                           DrovelControlDesc* desc,
                                                           const char* label) {
    const bool list = typeName != nullptr && std::strcmp(typeName, DROVEL_CONTROL_LIST) == 0;
    if (list && ++listsAdded == 2 && desc != nullptr) {
        // The words this mutant does not write again: word 1 alone, or
        // from word 0 on.
        const int from = wordsLeft == 1 ? 1 : 0;
        const int to = wordsLeft == 1 ? 2 : wordsLeft;
        for (int w = from; w < to; ++w) {
            desc->word[w] = leftByHost.word[w];
        }
    }
    DrovelPanelControl* control = hostPanels().addControl(panel, typeName, desc, label);
    if (desc != nullptr) {
        leftByHost = *desc;
    }
    return control;
}

const PanelHostFaults kFaults = {.addControl = addLeavingWords};

} // namespace

int32_t activatePanelLeavingWords(int32_t version, DrovelGlobalLookup lookup, void* instance,
                                  void* serverData, int words) {
    listsAdded = 0;
    wordsLeft = words;
    return activatePanelWithFaults(version, lookup, instance, serverData, kFaults);
}

} // namespace drovel::mutants
