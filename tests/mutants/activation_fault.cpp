// A handler activation that goes wrong one of four ways, chosen by the
// build (tests/CMakeLists.txt makes one mutant of each):
//   ACTIVATION_WRITES_NOTHING   returns 0 and writes no entry: every entry is
//                               as the host filled it
//   ACTIVATION_NULL_ENTRIES     returns 0 with every entry set to null
//   ACTIVATION_RETURNS_1        fills the table as it should, then returns 1,
//                               a refusal, for every version
//   ACTIVATION_RETURNS_MINUS_5  returns -5, writing no entry
#include <cstddef>
#include <cstring>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL activateWrongly(int32_t version, DrovelGlobalLookup lookup,
                                               void* table, void* serverData) {
#if defined(ACTIVATION_WRITES_NOTHING)
    (void)version, (void)lookup, (void)table, (void)serverData;
    return DROVEL_ACTIVATION_SUCCESS;
#elif defined(ACTIVATION_NULL_ENTRIES)
    (void)lookup, (void)serverData;
    if (table != nullptr) {
        const std::size_t entries = version == 1 ? 6 : 7;
        std::memset(table, 0, entries * sizeof(void*));
    }
    return DROVEL_ACTIVATION_SUCCESS;
#elif defined(ACTIVATION_RETURNS_1)
    drovelActivateMotionHandler(version, lookup, table, serverData);
    return DROVEL_ACTIVATION_UNSUPPORTED_VERSION;
#elif defined(ACTIVATION_RETURNS_MINUS_5)
    (void)version, (void)lookup, (void)table, (void)serverData;
    return -5;
#else
#error "define one of the ACTIVATION_ faults"
#endif
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateWrongly};

} // namespace drovel::mutants
