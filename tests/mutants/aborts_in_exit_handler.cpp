// The module keeps itself loaded to the end of the process (no unload
// takes it away) and registers an exit handler that calls abort().
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

void abortAtExit() {
    std::abort();
}

struct StaysToTheEnd {
    StaysToTheEnd() {
#if defined(_WIN32)
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&abortAtExit), &self);
#else
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&abortAtExit), &info) != 0) {
            dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
#endif
        std::atexit(abortAtExit);
    }
};

const StaysToTheEnd staysToTheEnd;

} // namespace

constinit const Mutant kMutant = {};

} // namespace drovel::mutants
