// The start of drovel-host on Windows: its UTF-16 command line, what it
// writes to a console, and its end by Ctrl-C or the console's closing.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <io.h>

#include "host/cli/program_entry.h"
#include "host/paths/system_path.h"

namespace drovel::cli {

namespace {

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// What the program writes to a console goes through a pipe to a thread
// that hands it on as UTF-16 (WriteConsoleW): the C runtime would convert
// each byte by its own locale, whatever the console's code page, so that
// every non-ASCII name came out wrong. A file or a pipe as standard output
// takes the bytes as they are.
struct ConsoleRelay {
    HANDLE console = nullptr;
    HANDLE readEnd = nullptr;
    HANDLE thread = nullptr;
};
ConsoleRelay relay;

// The length of the longest start of text that ends on a whole UTF-8
// character; the rest waits for the next read.
std::size_t wholeCharacters(const std::string& text) {
    std::size_t cut = text.size();
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80) continue; // a continuation byte
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > back) cut = text.size() - back;
        break;
    }
    return cut;
}

DWORD WINAPI relayToConsole(void*) {
    std::string pending;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(relay.readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        pending.append(chunk, got);
        const std::size_t whole = wholeCharacters(pending);
        const std::wstring text = paths::wideText(pending.substr(0, whole));
        pending.erase(0, whole);
        DWORD written = 0;
        WriteConsoleW(relay.console, text.data(), static_cast<DWORD>(text.size()), &written,
                      nullptr);
    }
    const std::wstring rest = paths::wideText(pending);
    DWORD written = 0;
    WriteConsoleW(relay.console, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr);
    return 0;
}

// At the end: everything written reaches the console before the process
// ends.
void drainRelay() {
    std::fflush(stdout);
    std::fflush(stderr);
    _close(1);
    _close(2);
    WaitForSingleObject(relay.thread, 5000);
}

// Standard output and error, those of them on a console, into one pipe
// (so that they stay in the order written) to the relay.
void startRelay() {
    const bool outOnConsole = isConsole(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool errorOnConsole = isConsole(GetStdHandle(STD_ERROR_HANDLE));
    if (!outOnConsole && !errorOnConsole) return;
    // A handle of its own: the descriptors' handles close with them.
    if (!DuplicateHandle(GetCurrentProcess(),
                         GetStdHandle(outOnConsole ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
                         GetCurrentProcess(), &relay.console, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return;
    }
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&relay.readEnd, &writeEnd, nullptr, 0)) return;
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_WRONLY | _O_TEXT);
    if (descriptor < 0) {
        CloseHandle(writeEnd);
        return;
    }
    relay.thread = CreateThread(nullptr, 0, relayToConsole, nullptr, 0, nullptr);
    if (relay.thread == nullptr) {
        _close(descriptor);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (outOnConsole) _dup2(descriptor, 1);
    if (errorOnConsole) _dup2(descriptor, 2);
    _close(descriptor);
    // Each line as it comes, as on the console itself.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::atexit(drainRelay);
}

// The writer's own handler, which removes the temporary files, runs first
// (handlers run last registered first, and that one comes with the first
// temporary file). The process ends here, with no more of the run: what
// the main thread does at this moment may be anything.
BOOL WINAPI endOnConsoleEvent(DWORD) {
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
    startRelay();
    SetConsoleCtrlHandler(endOnConsoleEvent, TRUE);
}

} // namespace drovel::cli
