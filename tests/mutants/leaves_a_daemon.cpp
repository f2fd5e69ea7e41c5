// The handler activation leaves a process of its own running: on Linux a
// child, and a daemon in a session of its own (fork, setsid, fork again), on Windows
// rundll32 running a function of the module that sleeps. Each lives 30 s,
// holding what it inherited.
#if defined(_WIN32)
#include <windows.h>

#include <string>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/mutants/mutant.h"

#if defined(_WIN32)
extern "C" __declspec(dllexport) void CALLBACK sleepLong(HWND, HINSTANCE, LPSTR, int) {
    Sleep(30000);
}
#endif

namespace drovel::mutants {

namespace {

void startProcessOfItsOwn() {
#if defined(_WIN32)
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&startProcessOfItsOwn), &self);
    char path[MAX_PATH] = "";
    GetModuleFileNameA(self, path, MAX_PATH);
    std::string line = std::string("rundll32.exe \"") + path + "\",sleepLong";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
#else
    if (::fork() == 0) { // a child in the check's own process group
        ::sleep(30);
        ::_exit(0);
    }
    const pid_t first = ::fork();
    if (first == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::sleep(30);
        }
        ::_exit(0);
    }
    if (first > 0) ::waitpid(first, nullptr, 0);
#endif
}

extern "C" int32_t DROVEL_CALL activateAndLeave(int32_t version, DrovelGlobalLookup lookup,
                                                void* table, void* serverData) {
    startProcessOfItsOwn();
    return drovelActivateMotionHandler(version, lookup, table, serverData);
}

} // namespace

constinit const Mutant kMutant = {.handlerActivation = activateAndLeave};

} // namespace drovel::mutants
