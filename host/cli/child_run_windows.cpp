// A watched command on Windows: the parent starts this program again, told
// by a hidden option that it is the child and which pipe takes its word.
#include <windows.h>

#include <charconv>
#include <cstdint>
#include <cstdio>

#include "host/cli/child_run.h"
#include "host/cli/commands.h"
#include "host/cli/leftover_temporaries.h"
#include "host/output_file/output_file_system.h"
#include "host/paths/system_path.h"

namespace drovel::cli {

namespace {

// In the child: the pipe its word goes to and the secret it bears; the
// parent's event of the user's stop, and when it was last looked at.
HANDLE wordChannel = nullptr;
std::string wordSecret;
HANDLE childStop = nullptr;
ULONGLONG lastLookAtStop = 0;

// In the parent, for its console handler: the child, and whether the user
// stopped the run (Ctrl-C, Ctrl-Break, the console closed).
HANDLE watchedProcess = nullptr;
volatile LONG stoppedByUser = 0;
// Set at the user's stop: the child is told by it too, since a console
// event may not reach it (Wine makes a Ctrl-C of a signal to the parent's
// process alone).
HANDLE stopEvent = nullptr;

BOOL WINAPI holdOn(DWORD event) {
    InterlockedExchange(&stoppedByUser, 1);
    if (stopEvent != nullptr) {
        SetEvent(stopEvent);
    }
    // The child, on the same console, has the event too; the parent waits
    // for it. Closing the console ends this process once the handler has
    // returned: the child is given the time the system gives.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && watchedProcess != nullptr) {
        WaitForSingleObject(watchedProcess, 4000);
    }
    return TRUE;
}

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end()); // ASCII only: options, digits
}

// This program's own command line with the option put first, after the
// program's name, so that every word the user gave stays as it was given
// (one after "--" included).
std::wstring childCommandLine(const std::wstring& option) {
    const std::wstring line = GetCommandLineW();
    // The program's name ends as the C runtime reads it: at the closing
    // quote, or at the first blank.
    std::size_t end = 0;
    if (!line.empty() && line[0] == L'"') {
        end = line.find(L'"', 1);
        end = end == std::wstring::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(L" \t");
        if (end == std::wstring::npos) end = line.size();
    }
    return line.substr(0, end) + L" " + option + line.substr(end);
}

// A standard handle as the child is to have it: an inheritable copy, or
// as it is where there is none.
HANDLE inheritableCopy(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

void drain(HANDLE channel, FinishedWatch& word) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(channel, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
            return;
        }
        char chunk[4096];
        DWORD read = 0;
        if (!ReadFile(channel, chunk, available < sizeof chunk ? available : sizeof chunk, &read,
                      nullptr) ||
            read == 0) {
            return;
        }
        word.take(chunk, read);
    }
}

// How a child ended, as its message tells it.
std::string endingOf(DWORD code) {
    if (code < 0xC0000000) {
        return "status " + std::to_string(code);
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    const char* name = code == EXCEPTION_ACCESS_VIOLATION ? " (access violation)"
                       : code == EXCEPTION_STACK_OVERFLOW ? " (stack overflow)"
                       : code == 0xC0000409               ? " (stack buffer overrun or fast fail)"
                                                          : "";
    return std::string("exception ") + text + name;
}

LONG WINAPI endOnException(EXCEPTION_POINTERS*) {
    return EXCEPTION_EXECUTE_HANDLER; // the process ends with the exception's code
}

// One handle of the hidden option's value, up to the colon after it; 0 when
// there is none.
std::uintptr_t handleAt(const std::string& option, std::size_t& at) {
    const std::size_t colon = option.find(':', at);
    if (colon == std::string::npos) return 0;
    std::uint64_t handle = 0;
    const auto [end, error] = std::from_chars(option.data() + at, option.data() + colon, handle);
    if (error != std::errc() || end != option.data() + colon) return 0;
    at = colon + 1;
    return static_cast<std::uintptr_t>(handle);
}

// Takes the hidden option's value, "CHANNEL:STOP:SECRET"; false when it is
// not one.
bool becomeChild(const std::string& option) {
    std::size_t at = 0;
    const std::uintptr_t channel = handleAt(option, at);
    const std::uintptr_t stop = channel != 0 ? handleAt(option, at) : 0;
    if (channel == 0 || stop == 0) {
        return false;
    }
    wordChannel = reinterpret_cast<HANDLE>(channel);
    wordSecret = option.substr(at);
    const std::string started = startedRecord(wordSecret);
    DWORD written = 0;
    WriteFile(wordChannel, started.data(), static_cast<DWORD>(started.size()), &written, nullptr);
    childStop = reinterpret_cast<HANDLE>(stop);
    // A crash ends the child with the exception's code, which the parent
    // tells: no error box, no debugger holding the console's handles.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnException);
    return true;
}

// The exit code for the command; none when the child ended before it began,
// having done nothing of the command, and ending tells how it ended.
std::optional<int> watch(const WatchedCommand& command, const PROCESS_INFORMATION& child,
                         HANDLE channel, const std::string& secret, std::string& ending) {
    FinishedWatch word(secret);
    // A process the module started may hold the pipe open after the child
    // has ended, so the pipe is read while the child is waited for.
    while (WaitForSingleObject(child.hProcess, 10) == WAIT_TIMEOUT) {
        drain(channel, word);
    }
    drain(channel, word);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(channel);

    if (const std::optional<int> finished = word.finished()) {
        // An end that fails after the command still fails.
        return *finished != 0 ? *finished : static_cast<int>(code);
    }
    if (stoppedByUser != 0) {
        // The child's own handling removed, or kept and told, what it had
        // written.
        return static_cast<int>(code);
    }
    if (!word.started()) {
        ending = endingOf(code);
        return std::nullopt;
    }
    removeLeftTemporaries(command.results, child.dwProcessId);
    tellEndedEarly(command, endingOf(code));
    return 1;
}

// This program again, as the child that does the command, with this one's
// standard handles; false with why when it could not be started.
bool startChild(std::wstring& line, PROCESS_INFORMATION& child, DWORD& why) {
    const std::wstring program = paths::thisProgram();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritableCopy(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritableCopy(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritableCopy(STD_ERROR_HANDLE);
    SetConsoleCtrlHandler(holdOn, TRUE);
    // A start that fails at once may succeed when tried again (Wine, busy
    // with other starts, has failed one so).
    BOOL made = FALSE;
    for (int attempt = 0; attempt < 3 && !made; ++attempt) {
        if (attempt > 0) Sleep(100 * attempt);
        made = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              nullptr, &startup, &child);
        why = GetLastError();
    }
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (handle != nullptr) CloseHandle(handle);
    }
    return made != FALSE;
}

// One start of the child, watched to its end: the command's exit code, or
// none when the child ended before it began (ending tells how).
std::optional<int> startAndWatch(const WatchedCommand& command, std::string& ending) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        complain("cannot start the command's process: no pipe: Windows error " +
                 std::to_string(GetLastError()));
        return 1;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const std::string secret = freshSecret();
    std::wstring line = childCommandLine(
        wide(std::string(kCommandChildOption) + " " +
             std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd)) + ":" +
             std::to_string(reinterpret_cast<std::uintptr_t>(stopEvent)) + ":" + secret));
    PROCESS_INFORMATION child{};
    DWORD why = 0;
    const bool made = startChild(line, child, why);
    CloseHandle(writeEnd);
    if (!made) {
        CloseHandle(readEnd);
        complain("cannot start the command's process: Windows error " + std::to_string(why));
        return 1;
    }
    CloseHandle(child.hThread);
    watchedProcess = child.hProcess;
    const std::optional<int> code = watch(command, child, readEnd, secret, ending);
    watchedProcess = nullptr;
    CloseHandle(child.hProcess);
    return code;
}

} // namespace

std::optional<int> runWatched(const WatchedCommand& command, const std::string& childOption) {
    if (!childOption.empty()) {
        if (!becomeChild(childOption)) {
            complain(std::string(kCommandChildOption) + " is for this program's own use");
            return 1;
        }
        return std::nullopt;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    stopEvent = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr) {
        complain("cannot start the command's process: no event: Windows error " +
                 std::to_string(GetLastError()));
        return 1;
    }
    // A child that ends before its first word did nothing of the command,
    // so it is started again: Wine run under an emulator has lost starts so.
    constexpr int kStarts = 3;
    std::string ending;
    for (int start = 0; start < kStarts; ++start) {
        if (const std::optional<int> code = startAndWatch(command, ending)) {
            return code;
        }
    }
    complain("cannot start the command's process: it ended with " + ending + " before it began, " +
             std::to_string(kStarts) + " times");
    return 1;
}

void endIfStopped() {
    if (childStop == nullptr) {
        return;
    }
    const ULONGLONG now = GetTickCount64();
    if (now - lastLookAtStop < 50) {
        return;
    }
    lastLookAtStop = now;
    if (WaitForSingleObject(childStop, 0) == WAIT_OBJECT_0) {
        output_file::system::removeTemporariesAtStop();
        TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    }
}

int tellFinished(int exitCode) {
    if (wordChannel != nullptr) {
        const std::string word = finishedRecord(wordSecret, exitCode);
        DWORD written = 0;
        WriteFile(wordChannel, word.data(), static_cast<DWORD>(word.size()), &written, nullptr);
        CloseHandle(wordChannel);
        wordChannel = nullptr;
    }
    return exitCode;
}

} // namespace drovel::cli
