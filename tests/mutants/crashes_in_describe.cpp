// The description entry writes through a null pointer: SIGSEGV, or an
// access violation on Windows.
#include <cstdint>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" const char* describeThroughNull(void* instance) {
    // An address the compiler cannot see is null, so the store is made.
    volatile std::uintptr_t nowhere = 0;
    *reinterpret_cast<volatile char*>(nowhere) = static_cast<char>(instance != nullptr);
    return "never";
}

} // namespace

constinit const Mutant kMutant = {.describe = describeThroughNull};

} // namespace drovel::mutants
