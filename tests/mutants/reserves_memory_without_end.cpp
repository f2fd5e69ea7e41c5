// Each handler activation reserves 64 MiB blocks until it has 8 GiB of
// them, touching one byte of each, and keeps them: a runaway that only the
// check's memory limit stops (then a block is null, and writing to it
// crashes).
#include <cstdlib>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" int32_t DROVEL_CALL activateAndReserve(int32_t version, DrovelGlobalLookup lookup,
                                                  void* table, void* serverData) {
    for (int i = 0; i < 128; ++i) {
        auto* volatile block = static_cast<volatile char*>(std::malloc(64u << 20));
        block[0] = 1;
    }
    return drovelActivateMotionHandler(version, lookup, table, serverData);
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateAndReserve};

} // namespace drovel::mutants
