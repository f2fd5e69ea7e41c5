// The handler activation returns 0 with every entry of the table set to null.
#include <cstddef>
#include <cstring>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL activateWrongly(int32_t version, DrovelGlobalLookup lookup,
                                               void* table, void* serverData) {
    (void)version;
    (void)lookup;
    (void)serverData;
    if (table != nullptr) {
        const std::size_t entries = version == 1 ? 6 : 7;
        std::memset(table, 0, entries * sizeof(void*));
    }
    return DROVEL_ACTIVATION_SUCCESS;
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateWrongly};

} // namespace drovel::mutants
