// The description entry writes to an address nothing maps: SIGSEGV, or an
// access violation on Windows.
#include <cstdint>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" const char* DROVEL_CALL describeThroughNull(void* instance) {
    // An address in the first page, which nothing maps: not null, so the
    // store is made as written, under a sanitizer too.
    volatile std::uintptr_t nowhere = 16;
    *reinterpret_cast<volatile char*>(nowhere) = static_cast<char>(instance != nullptr);
    return "never";
}

} // namespace

constinit const Mutant kMutant = {.describe = describeThroughNull};

} // namespace drovel::mutants
