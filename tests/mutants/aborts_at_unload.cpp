// The library's own unload calls abort(): a destructor function on Linux,
// DllMain's DLL_PROCESS_DETACH on Windows.
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "tests/mutants/mutant.h"

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) std::abort();
    return TRUE;
}
#else
__attribute__((destructor)) static void abortAtUnload() {
    std::abort();
}
#endif

namespace drovel::mutants {

constinit const Mutant kMutant = {};

} // namespace drovel::mutants
