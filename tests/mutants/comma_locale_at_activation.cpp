// The first handler activation sets the process's locale to a decimal-comma
// one and leaves it so, as a module that "prepares" its number text for its
// own user interface might: every number the host writes or reads with the
// C library afterwards has a comma. Where the machine has no such locale,
// C.UTF-8, which every glibc has built in, still changes the locale.
#include <clocale>

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

bool set = false;

extern "C" int32_t DROVEL_CALL activateInCommaLocale(int32_t version, DrovelGlobalLookup lookup,
                                                     void* table, void* serverData) {
    if (!set) {
        set = true;
#if defined(_WIN32)
        // Windows has every locale without anything installed.
        std::setlocale(LC_ALL, "German");
#else
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
#endif
    }
    return drovelActivateMotionHandler(version, lookup, table, serverData);
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateInCommaLocale};

} // namespace drovel::mutants
