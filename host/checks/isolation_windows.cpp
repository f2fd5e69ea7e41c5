// Workers: this program started again on its own command line, told the
// first check to make; each result comes back over a pipe of its own, and
// the worker and whatever it starts run in a job that ends them all.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/checks/isolation.h"
#include "host/checks/process_start_windows.h"
#include "host/paths/system_path.h"

namespace drovel::checks {

namespace {

// The exit code of a worker whose module called abort: its own, since the
// C runtime's abort ends with 3, which a module's exit(3) gives as well.
constexpr DWORD kAborted = 0x40000015; // STATUS_FATAL_APP_EXIT

// What a worker may take to start, before it says it is ready: under an
// emulated Wine a start takes tens of seconds, and that time is no check's.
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

// A worker and the pipes the run holds of it.
struct Worker {
    HANDLE process = nullptr;
    HANDLE job = nullptr;     // holds the worker and every process it starts
    HANDLE channel = nullptr; // the read end of its result channel
    HANDLE output = nullptr;  // the read end of its standard output and error
    bool channelOpen = true;

    ~Worker() {
        if (job != nullptr) {
            TerminateJobObject(job, 1);
        } else if (process != nullptr) {
            TerminateProcess(process, 1);
        }
        if (process != nullptr) {
            WaitForSingleObject(process, 2000);
            CloseHandle(process);
        }
        for (HANDLE handle : {job, channel, output}) {
            if (handle != nullptr) CloseHandle(handle);
        }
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

std::wstring wide(const char* text) {
    std::wstring out;
    for (const char* c = text; *c != '\0'; ++c)
        out += static_cast<wchar_t>(*c);
    return out;
}

// A pipe whose end for the worker alone is inheritable.
bool makePipe(HANDLE& readEnd, HANDLE& writeEnd, bool workerReads) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return false;
    SetHandleInformation(workerReads ? writeEnd : readEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// A job that ends every process in it once the run lets go of it, and
// holds each to the memory limit.
HANDLE makeJob(const Isolation& isolation) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (isolation.memoryMegabytes > 0) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = static_cast<SIZE_T>(isolation.memoryMegabytes) << 20;
    }
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// The worker from step first on, for the module at path (the command line
// may name several), given the run's secret; false with the reason.
bool startWorker(std::size_t first, const std::string& path, const std::string& secret,
                 const Isolation& isolation, Worker& worker, std::string& error) {
    HANDLE channelWrite = nullptr, outputWrite = nullptr, inputRead = nullptr, inputWrite = nullptr;
    if (!makePipe(worker.channel, channelWrite, false) ||
        !makePipe(worker.output, outputWrite, false) || !makePipe(inputRead, inputWrite, true)) {
        error = "no pipe for a worker: Windows error " + std::to_string(GetLastError());
        for (HANDLE handle : {channelWrite, outputWrite, inputRead, inputWrite}) {
            if (handle != nullptr) CloseHandle(handle);
        }
        return false;
    }

    std::wstring line = GetCommandLineW();
    line += L" " + wide(kWorkerOption) + L" " + std::to_wstring(first);
    line += L" " + wide(kWorkerModuleOption) + L" " + quotedWord(path);
    line += L" " + wide(kWorkerChannelOption) + L" " +
            std::to_wstring(
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(channelWrite)));
    const std::wstring program = paths::thisProgram();

    // The worker inherits its three pipes and nothing else this process
    // holds; it makes the channel its own before it loads the module
    // (openWorkerChannel), so no process the module starts inherits it.
    HANDLE inherited[] = {inputRead, outputWrite, channelWrite};
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBytes(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    const bool listed = InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
                        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = listed ? sizeof startup : sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inputRead;
    startup.StartupInfo.hStdOutput = outputWrite;
    startup.StartupInfo.hStdError = outputWrite;
    startup.lpAttributeList = listed ? list : nullptr;
    worker.job = makeJob(isolation);
    PROCESS_INFORMATION started{};
    const DWORD flags = CREATE_SUSPENDED | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL made = startRetrying([&] {
        return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                              nullptr, &startup.StartupInfo, &started);
    });
    const DWORD why = GetLastError();
    if (listed) DeleteProcThreadAttributeList(list);
    for (HANDLE handle : {channelWrite, outputWrite, inputRead}) {
        CloseHandle(handle);
    }
    if (!made) {
        CloseHandle(inputWrite);
        error = "no worker process: Windows error " + std::to_string(why);
        return false;
    }
    // In its job before it runs a line of its own; where jobs cannot nest
    // (Windows 7) it runs without, ended by its handle alone.
    if (worker.job != nullptr && !AssignProcessToJobObject(worker.job, started.hProcess)) {
        CloseHandle(worker.job);
        worker.job = nullptr;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    worker.process = started.hProcess;
    // The secret on the worker's standard input, never on its command line.
    DWORD written = 0;
    WriteFile(inputWrite, secret.data(), static_cast<DWORD>(secret.size()), &written, nullptr);
    CloseHandle(inputWrite);
    return true;
}

// What a record read is to the step waiting for it.
enum class Taken { Yes, No, Later };

// Reads what is in one pipe now, up to 1 MiB, so that a stream without
// end leaves time to look at the clock; false once its write end is closed
// and nothing is left.
template <typename Take>
bool readAvailable(HANDLE pipe, Take take) {
    for (int chunks = 0; chunks < 16; ++chunks) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            return false;
        }
        if (available == 0) return true;
        char chunk[65536];
        DWORD read = 0;
        if (!ReadFile(pipe, chunk, sizeof chunk < available ? sizeof chunk : available, &read,
                      nullptr)) {
            return false;
        }
        take(chunk, static_cast<std::size_t>(read));
    }
    return true;
}

// The processes of the worker's job still running but the worker, each
// ended with the whole job.
std::vector<long> endLeftovers(Worker& worker) {
    std::vector<long> left;
    if (worker.job == nullptr) return left;
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[255];
    } ids{};
    ids.list.NumberOfAssignedProcesses = 256;
    if (QueryInformationJobObject(worker.job, JobObjectBasicProcessIdList, &ids, sizeof ids,
                                  nullptr)) {
        const DWORD self = GetProcessId(worker.process);
        for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
            const auto pid = static_cast<DWORD>(ids.list.ProcessIdList[i]);
            if (pid == self) continue;
            left.push_back(static_cast<long>(pid));
            if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 2000);
                CloseHandle(process);
            }
        }
    }
    TerminateJobObject(worker.job, 1);
    return left;
}

LONG WINAPI endOnException(EXCEPTION_POINTERS*) {
    return EXCEPTION_EXECUTE_HANDLER; // the process ends with the exception's code
}

void endOnAbort(int) {
    TerminateProcess(GetCurrentProcess(), kAborted);
}

} // namespace

void prepareWorkerProcess() {
    _setmode(_fileno(stdin), _O_BINARY);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnException);
    std::signal(SIGABRT, endOnAbort);
}

std::FILE* openWorkerChannel(long long channel) {
    if (channel <= 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(channel));
    // Its own, no process the module starts inherits it.
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
    return fd < 0 ? nullptr : _fdopen(fd, "wb");
}

std::vector<Result> validateIsolated(const std::string& path, const Options& options,
                                     const Observer& observer, const Isolation& isolation) {
    std::vector<Result> results;
    const std::vector<Step> plan = planOf(options);
    const std::string secret = freshSecret();
    auto finish = [&](Result result) {
        if (observer.finished) observer.finished(result);
        results.push_back(std::move(result));
    };
    std::size_t next = 0;
    bool stop = false;
    while (next < plan.size() && !stop) {
        Worker worker;
        std::string error;
        const bool started = startWorker(next, path, secret, isolation, worker, error);
        ChannelReader reader(secret);
        bool ready = false;
        std::size_t outOfPlace = 0; // bytes of records of this run out of their place
        Result printed;             // what the module printed in the current step
        // Reads both pipes; takes the records, in order, to `take`.
        auto pump = [&](const auto& take) {
            readAvailable(worker.output, [&](const char* bytes, std::size_t size) {
                keepModuleOutput(printed, bytes, size);
            });
            if (worker.channelOpen) {
                worker.channelOpen =
                    readAvailable(worker.channel, [&](const char* bytes, std::size_t size) {
                        reader.add(bytes, size);
                    });
                if (!worker.channelOpen) reader.close();
            }
            RecordKind kind;
            Result record;
            while (reader.next(kind, record)) {
                const Taken taken = take(kind, record);
                if (taken == Taken::Later) {
                    reader.putBack(kind, std::move(record));
                    break;
                }
                if (taken == Taken::No) {
                    outOfPlace += kind == RecordKind::Result ? encodeResult(secret, record).size()
                                                             : encodeMark(secret, kind).size();
                }
            }
        };
        auto ended = [&] { return WaitForSingleObject(worker.process, 0) == WAIT_OBJECT_0; };
        auto exitCode = [&] {
            WaitForSingleObject(worker.process, 5000);
            DWORD code = 0;
            GetExitCodeProcess(worker.process, &code);
            return code;
        };
        auto flooded = [&] { return reader.junk() + outOfPlace > kLargestRecord; };

        // The worker's start has a limit of its own: until it says it is
        // ready, before it loads the module, no check's time has begun.
        std::string notStarted = error;
        if (started) {
            const ULONGLONG deadline = GetTickCount64() + 1000ull * kWorkerStartSeconds;
            for (;;) {
                // Looked at before the pipes are read: all that a worker
                // which has ended wrote is read now.
                const bool over = ended();
                pump([&](RecordKind kind, const Result&) {
                    if (ready) return Taken::Later;
                    if (kind != RecordKind::Ready) return Taken::No;
                    ready = true;
                    return Taken::Yes;
                });
                if (ready) break;
                if (flooded()) {
                    notStarted = "more than " + std::to_string(kLargestRecord) +
                                 " bytes on its result channel that are no result";
                    break;
                }
                if (!worker.channelOpen || over) {
                    const DWORD code = exitCode();
                    notStarted = "the worker process ended as it started: " +
                                 (code == 0 ? std::string("status 0") : endingOf(code));
                    break;
                }
                if (GetTickCount64() >= deadline) {
                    notStarted = "the worker process did not start in " +
                                 std::to_string(kWorkerStartSeconds) + " s";
                    break;
                }
                WaitForSingleObject(worker.process, 5);
            }
        }
        while (next < plan.size()) {
            const Step& step = plan[next];
            if (observer.started) observer.started(step.check.group, step.check.name, step.round);
            ++next;
            if (!ready) {
                finish(endedWithoutResult(step, notStarted));
                if (step.isLoad()) stop = true;
                break;
            }
            // The last step of the plan passes only once the worker has
            // unloaded the module and ended well.
            const bool last = next == plan.size();
            ProcessEnd end;
            const ULONGLONG deadline = GetTickCount64() + 1000ull * isolation.timeoutSeconds;
            auto take = [&](RecordKind kind, Result& record) {
                if (end.answered && !last) {
                    return Taken::Later; // the next check's
                }
                if (kind == RecordKind::Result && !end.answered &&
                    record.group == step.check.group && record.name == step.check.name &&
                    record.round == step.round) {
                    end.answered = true;
                    end.result = std::move(record);
                    return Taken::Yes;
                }
                if (kind == RecordKind::Unloaded && end.answered && !end.unloaded) {
                    end.unloaded = true;
                    return Taken::Yes;
                }
                return Taken::No;
            };
            bool workerEnded = false;
            for (;;) {
                pump(take);
                const bool loadFailed = end.answered && step.isLoad() && !end.result.outcome.passed;
                if (end.answered && !last && !loadFailed) break;
                if (flooded()) {
                    end.flooded = true;
                    break;
                }
                if (ended()) {
                    // What it wrote before it ended.
                    for (int i = 0; i < 64 && !flooded(); ++i) {
                        pump(take);
                    }
                    workerEnded = true;
                    break;
                }
                if (GetTickCount64() >= deadline) {
                    end.timedOut = true;
                    break;
                }
                // Wakes at once when the worker ends; else looks at the pipes again.
                WaitForSingleObject(worker.process, 5);
            }
            const bool goesOn = end.answered && !last && !end.flooded && !workerEnded;
            if (!goesOn) {
                if (workerEnded) {
                    const DWORD code = exitCode();
                    end.ending = code == 0 ? "" : endingOf(code);
                    end.lostChannel = code == static_cast<DWORD>(kLostChannelStatus);
                } else {
                    TerminateProcess(worker.process, 1);
                    WaitForSingleObject(worker.process, 5000);
                }
                end.leftovers = endLeftovers(worker);
            } else {
                // Not yet: the worker's end tells, on the last check it
                // makes. It runs ahead of what this process has read, so
                // what it started is looked for only then.
                end.unloaded = true;
            }
            end.junk = reader.junk() + outOfPlace;
            reader.forgetJunk();
            outOfPlace = 0;
            Result verdict = verdictOf(step, end, isolation.timeoutSeconds);
            verdict.moduleOutput = std::move(printed.moduleOutput);
            verdict.moduleOutputBytes = printed.moduleOutputBytes;
            printed = Result{};
            const bool loaded = end.answered && end.result.outcome.passed;
            finish(std::move(verdict));
            // A module that does not load leaves nothing else to check.
            if (step.isLoad() && !loaded) {
                stop = true;
                break;
            }
            if (!goesOn) {
                break; // the next worker goes on from the next step
            }
        }
    }
    return results;
}

} // namespace drovel::checks
