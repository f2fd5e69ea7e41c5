// The first handler activation starts a thread of the module's own, which
// crashes 300 ms later: long after the entry returned, wherever the host
// then is.
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

void crashLater() {
#if defined(_WIN32)
    Sleep(300);
#else
    ::usleep(300 * 1000);
#endif
    volatile std::uintptr_t nowhere = 16;
    *reinterpret_cast<volatile char*>(nowhere) = 1;
}

#if defined(_WIN32)
DWORD WINAPI threadMain(void*) {
    crashLater();
    return 0;
}
#else
void* threadMain(void*) {
    crashLater();
    return nullptr;
}
#endif

bool started = false;

extern "C" int32_t DROVEL_CALL activateAndStartThread(int32_t version, DrovelGlobalLookup lookup,
                                                      void* table, void* serverData) {
    if (!started) {
        started = true;
#if defined(_WIN32)
        const HANDLE thread = CreateThread(nullptr, 0, threadMain, nullptr, 0, nullptr);
        if (thread != nullptr) CloseHandle(thread);
#else
        pthread_t thread;
        if (pthread_create(&thread, nullptr, threadMain, nullptr) == 0) pthread_detach(thread);
#endif
    }
    return drovelActivateMotionHandler(version, lookup, table, serverData);
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateAndStartThread};

} // namespace drovel::mutants
