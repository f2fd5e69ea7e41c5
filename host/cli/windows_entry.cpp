// The start of drovel-host on Windows: its UTF-16 command line, the
// console's code page, and its end by Ctrl-C or the console's closing.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>

#include "host/cli/program_entry.h"
#include "host/paths/system_path.h"

namespace drovel::cli {

namespace {

UINT givenOutputCodePage = 0; // the console's own, to give back; 0: unchanged

void giveBackCodePage() {
    if (givenOutputCodePage != 0) {
        SetConsoleOutputCP(givenOutputCodePage);
        givenOutputCodePage = 0;
    }
}

bool isConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Run after the writer's own handler, which removes the temporary files
// (handlers run last registered first, and that one comes with the first
// temporary file). The process ends here, with no more of the run: what
// the main thread does at this moment may be anything.
BOOL WINAPI endOnConsoleEvent(DWORD) {
    giveBackCodePage();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

} // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(paths::narrowText(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

void startOnConsole() {
    if (isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE)) {
        const UINT own = GetConsoleOutputCP();
        // A worker of validate, on its parent's console, finds UTF-8 set
        // already and leaves it to the parent to give back.
        if (own != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
            givenOutputCodePage = own;
            std::atexit(giveBackCodePage);
        }
    }
    SetConsoleCtrlHandler(endOnConsoleEvent, TRUE);
}

} // namespace drovel::cli
