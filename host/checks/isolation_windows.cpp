// Workers: this program started again on its own command line, told the
// first check to make; each result comes back over its standard output.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/checks/isolation.h"
#include "host/paths/system_path.h"

namespace drovel::checks {

namespace {

// The exit code of a worker whose module called abort: its own, since the
// C runtime's abort ends with 3, which a module's exit(3) gives as well.
constexpr DWORD kAborted = 0x40000015; // STATUS_FATAL_APP_EXIT

// What a worker may take to start, beyond its first check's time limit.
constexpr ULONGLONG kWorkerStartSeconds = 120;

std::string hexCode(DWORD code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// How a worker ended, as its check's FAIL tells it.
std::string endingOf(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation (" + hexCode(code) + ")";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction (" + hexCode(code) + ")";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction (" + hexCode(code) + ")";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow (" + hexCode(code) + ")";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero (" + hexCode(code) + ")";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned access (" + hexCode(code) + ")";
    case 0xC0000409: return "stack buffer overrun or fast fail (" + hexCode(code) + ")";
    case kAborted: return "abort (" + hexCode(code) + ")";
    default: break;
    }
    if (code >= 0xC0000000) {
        return "exception " + hexCode(code);
    }
    return "the module ended the process with status " + std::to_string(code);
}

std::wstring thisProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return L"";
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

struct Worker {
    HANDLE process = nullptr;
    HANDLE output = nullptr; // the read end of its standard output

    ~Worker() {
        if (process != nullptr) {
            if (WaitForSingleObject(process, 2000) != WAIT_OBJECT_0) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 2000);
            }
            CloseHandle(process);
        }
        if (output != nullptr) CloseHandle(output);
    }
};

// A command-line word as the C runtime reads it back.
std::wstring quotedWord(const std::string& word) {
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : paths::wideText(word)) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += static_cast<wchar_t>(c);
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

// The worker from step first on, for the module at path (the command line
// may name several); false with the reason.
bool startWorker(std::size_t first, const std::string& path, Worker& worker, std::string& error) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        error = "no pipe for a worker: Windows error " + std::to_string(GetLastError());
        return false;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    worker.output = readEnd;
    HANDLE errorCopy = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                    &errorCopy, 0, TRUE, DUPLICATE_SAME_ACCESS);

    std::wstring line = GetCommandLineW();
    line += L" ";
    for (const char* c = kWorkerOption; *c != '\0'; ++c)
        line += static_cast<wchar_t>(*c);
    line += L" " + std::to_wstring(first);
    for (const char* c = kWorkerModuleOption; *c != '\0'; ++c)
        line += static_cast<wchar_t>(*c);
    line += L" " + quotedWord(path);
    const std::wstring program = thisProgram();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd;
    startup.hStdError = errorCopy;
    PROCESS_INFORMATION started{};
    const BOOL made = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                     nullptr, nullptr, &startup, &started);
    const DWORD why = GetLastError();
    CloseHandle(writeEnd);
    if (errorCopy != nullptr) CloseHandle(errorCopy);
    if (!made) {
        error = "no worker process: Windows error " + std::to_string(why);
        return false;
    }
    CloseHandle(started.hThread);
    worker.process = started.hProcess;
    return true;
}

enum class Wait { Answered, Ended, TimedOut };

// Reads the worker's output until a whole result is there, the worker has
// ended with none, or the time is up.
Wait awaitResult(Worker& worker, std::string& buffer, Result& result, ULONGLONG seconds) {
    const ULONGLONG deadline = GetTickCount64() + 1000ull * seconds;
    for (;;) {
        if (takeResult(buffer, result)) {
            return Wait::Answered;
        }
        DWORD available = 0;
        if (!PeekNamedPipe(worker.output, nullptr, 0, nullptr, &available, nullptr)) {
            return Wait::Ended; // the write end is closed and nothing is left
        }
        if (available > 0) {
            char chunk[4096];
            DWORD read = 0;
            if (!ReadFile(worker.output, chunk, sizeof chunk < available ? sizeof chunk : available,
                          &read, nullptr)) {
                return Wait::Ended;
            }
            buffer.append(chunk, read);
            continue;
        }
        if (GetTickCount64() >= deadline) {
            return Wait::TimedOut;
        }
        // Wakes at once when the worker ends; else looks at the pipe again.
        WaitForSingleObject(worker.process, 5);
    }
}

LONG WINAPI endOnException(EXCEPTION_POINTERS*) {
    return EXCEPTION_EXECUTE_HANDLER; // the process ends with the exception's code
}

void endOnAbort(int) {
    TerminateProcess(GetCurrentProcess(), kAborted);
}

} // namespace

void prepareWorkerProcess() {
    _setmode(_fileno(stdout), _O_BINARY);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnException);
    std::signal(SIGABRT, endOnAbort);
}

std::vector<Result> validateIsolated(const std::string& path, const Options& options,
                                     const Observer& observer, const Isolation& isolation) {
    std::vector<Result> results;
    const std::vector<Step> plan = planOf(options);
    auto finish = [&](Result result) {
        if (observer.finished) observer.finished(result);
        results.push_back(std::move(result));
    };
    std::size_t next = 0;
    bool stop = false;
    while (next < plan.size() && !stop) {
        Worker worker;
        std::string error;
        const bool started = startWorker(next, path, worker, error);
        std::string buffer;
        bool firstOfWorker = true;
        while (next < plan.size()) {
            const Step& step = plan[next];
            if (observer.started) observer.started(step.check.group, step.check.name, step.round);
            ++next;
            if (!started) {
                finish(endedWithoutResult(step, error));
                break;
            }
            Result result;
            // The first check of a worker also waits for the worker to
            // start and load the module, which under an emulated Wine can
            // take tens of seconds: that time is not the check's.
            const ULONGLONG seconds = static_cast<ULONGLONG>(isolation.timeoutSeconds) +
                                      (firstOfWorker ? kWorkerStartSeconds : 0);
            firstOfWorker = false;
            const Wait wait = awaitResult(worker, buffer, result, seconds);
            if (wait == Wait::Answered) {
                finish(std::move(result));
                // A module that does not load leaves nothing else to check.
                if (step.isLoad() && !results.back().outcome.passed) {
                    stop = true;
                    break;
                }
                continue;
            }
            if (wait == Wait::TimedOut) {
                TerminateProcess(worker.process, 1);
                WaitForSingleObject(worker.process, 5000);
                finish(endedWithoutResult(step, noAnswerIn(isolation.timeoutSeconds)));
            } else {
                WaitForSingleObject(worker.process, 5000);
                DWORD code = 0;
                GetExitCodeProcess(worker.process, &code);
                finish(endedWithoutResult(step, endingOf(code)));
            }
            if (step.isLoad()) {
                stop = true;
            }
            break; // the next worker goes on from the next step
        }
    }
    return results;
}

} // namespace drovel::checks
