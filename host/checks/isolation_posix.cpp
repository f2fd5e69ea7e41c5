// A child process per check: fork, the child loads the module, makes the
// check, sends its result back over a pipe, unloads the module and ends.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "host/checks/isolation.h"

namespace drovel::checks {

namespace {

using Clock = std::chrono::steady_clock;

std::string signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGTRAP: return "SIGTRAP";
    case SIGPIPE: return "SIGPIPE";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGSYS: return "SIGSYS";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    default: return "signal " + std::to_string(signal);
    }
}

// The signals that end this process unless it handles them, which a user
// or the module may send.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

// The check's process now, for the signal handler: the run ends it, and
// what it left, when the run itself is stopped.
volatile sig_atomic_t currentChild = 0;

// A signal the module sent to this process (its check's process, or one of
// its group): noted for the check's FAIL, and the run goes on.
volatile sig_atomic_t signalFromModule = 0;

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The channel as the child was given it: the module may have closed it, or
// opened another file under its number.
struct ChannelIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

ChannelIdentity identityOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return {};
    return {status.st_dev, status.st_ino};
}

void sendOrEnd(int fd, const ChannelIdentity& channel, const std::string& record) {
    const ChannelIdentity now = identityOf(fd);
    if (now.device != channel.device || now.inode != channel.inode || !writeAll(fd, record)) {
        ::_exit(kLostChannelStatus);
    }
}

[[noreturn]] void childWork(int fd, const std::string& secret, const std::string& path,
                            const Step& step, const Options& options) {
    const ChannelIdentity channel = identityOf(fd);
    Result result = runStepAlone(path, step, options);
#if defined(__SANITIZE_ADDRESS__)
    // The check's leaks are looked for here, while its result can still
    // tell them.
    if (__lsan_do_recoverable_leak_check() != 0 && !result.outcome.skipped) {
        result.outcome.passed = false;
        result.outcome.got += "; and LeakSanitizer found memory leaked (its report is in the "
                              "check's module output)";
    }
#endif
    sendOrEnd(fd, channel, encodeResult(secret, result));
    unloadKeptModules();
    sendOrEnd(fd, channel, encodeMark(secret, RecordKind::Unloaded));
    // The process ends as a host's does, through its exit handlers (the
    // module's among them); what this process had printed was out before
    // the fork, so nothing is printed twice.
    std::exit(0);
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The processes whose parent this one is, as the system lists them: with
// this process the subreaper of everything below it, every process the
// module started that is still there comes back to it.
std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> children;
#if defined(__linux__)
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return children;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string file = std::string("/proc/self/task/") + task->d_name + "/children";
        if (std::FILE* list = std::fopen(file.c_str(), "r")) {
            long pid = 0;
            while (std::fscanf(list, "%ld", &pid) == 1) {
                children.push_back(static_cast<pid_t>(pid));
            }
            std::fclose(list);
        }
    }
    ::closedir(tasks);
#endif
    return children;
}

// Whether the process still runs: not a zombie waiting to be reaped.
bool running(pid_t pid) {
    const std::string file = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* stat = std::fopen(file.c_str(), "r");
    if (stat == nullptr) return false;
    char text[512];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[n] = '\0';
    // "pid (name) S ...": the state follows the name's last parenthesis.
    const char* close = std::strrchr(text, ')');
    return close != nullptr && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X';
}

// Ends every process left below this one and gives the pids of those that
// were still running. Each one ended hands its own children on to this
// process, so it looks again until none is left.
std::vector<long> endLeftovers() {
    std::vector<long> left;
    for (int round = 0; round < 64; ++round) {
        const std::vector<pid_t> children = childrenOfThisProcess();
        if (children.empty()) break;
        for (pid_t child : children) {
            if (running(child)) left.push_back(child);
            ::kill(child, SIGKILL);
        }
        for (pid_t child : children) {
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    return left;
}

void endChild(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string endingOf(int status) {
    if (WIFSIGNALED(status)) return signalName(WTERMSIG(status));
    if (WEXITSTATUS(status) == 0) return "";
    return "the module ended the process with status " + std::to_string(WEXITSTATUS(status));
}

// The child's side after the fork, up to the check.
[[noreturn]] void startChild(int channel, int output, const std::string& secret,
                             const std::string& path, const Step& step, const Options& options,
                             const Isolation& isolation) {
    ::setpgid(0, 0);
    // What the module prints goes to the parent, apart from the report.
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::close(output);
    // A crash ends the child by its signal, which the parent names,
    // also where a sanitizer would catch it and exit with a status.
    for (int fatal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        ::signal(fatal, SIG_DFL);
    }
    for (int stop : kStopSignals) {
        ::signal(stop, SIG_DFL);
    }
#if defined(__linux__)
    // A child outlives no parent: a run stopped by the user stops all.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
#if !defined(__SANITIZE_ADDRESS__)
    if (isolation.memoryMegabytes > 0) {
        const rlim_t bytes = static_cast<rlim_t>(isolation.memoryMegabytes) << 20;
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &limit);
    }
#else
    (void)isolation; // AddressSanitizer's shadow memory alone is terabytes of address space
#endif
    childWork(channel, secret, path, step, options);
}

Result runInChild(const std::string& path, const std::string& secret, const Step& step,
                  const Options& options, const Isolation& isolation, bool& loaded) {
    loaded = false;
    int channel[2];
    int output[2];
    if (::pipe(channel) != 0) {
        return endedWithoutResult(step, std::string("no process for the check: pipe: ") +
                                            std::strerror(errno));
    }
    if (::pipe(output) != 0) {
        const int error = errno;
        ::close(channel[0]);
        ::close(channel[1]);
        return endedWithoutResult(step, std::string("no process for the check: pipe: ") +
                                            std::strerror(error));
    }
    for (int fd : {channel[0], channel[1], output[0], output[1]}) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // What this process has printed is out before the child has a copy of
    // it to print again.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        for (int fd : {channel[0], channel[1], output[0], output[1]}) {
            ::close(fd);
        }
        return endedWithoutResult(step, std::string("no process for the check: fork: ") +
                                            std::strerror(error));
    }
    if (pid == 0) {
        ::close(channel[0]);
        ::close(output[0]);
        startChild(channel[1], output[1], secret, path, step, options, isolation);
    }
    currentChild = pid;
    ::setpgid(pid, pid); // also in the parent, whichever runs first
    ::close(channel[1]);
    ::close(output[1]);
    setNonBlocking(channel[0]);
    setNonBlocking(output[0]);

    ChannelReader reader(secret);
    ProcessEnd end;
    Result printed; // what the module printed
    auto takeRecords = [&] {
        RecordKind kind;
        Result record;
        while (reader.next(kind, record)) {
            const bool asked = kind == RecordKind::Result && !end.answered &&
                               record.group == step.check.group && record.name == step.check.name &&
                               record.round == step.round;
            if (asked) {
                end.answered = true;
                end.result = std::move(record);
            } else if (kind == RecordKind::Unloaded && end.answered && !end.unloaded) {
                end.unloaded = true;
            } else {
                // A record of this run out of its place is no result either.
                end.junk += kind == RecordKind::Result ? encodeResult(secret, record).size()
                                                       : encodeMark(secret, kind).size();
            }
        }
    };
    // Reads what is there, up to 1 MiB, so that a stream without end
    // leaves time to look at the clock; false once the pipe is closed.
    // `more` tells whether the 1 MiB was reached.
    bool more = false;
    auto drain = [&](int fd, bool isChannel) {
        more = false;
        char chunk[65536];
        for (int chunks = 0; chunks < 16; ++chunks) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                if (isChannel) {
                    reader.add(chunk, static_cast<std::size_t>(n));
                    takeRecords();
                    if (reader.junk() + end.junk > kLargestRecord) {
                        end.flooded = true;
                        return false;
                    }
                } else {
                    keepModuleOutput(printed, chunk, static_cast<std::size_t>(n));
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && errno == EAGAIN;
        }
        more = true;
        return true;
    };

    const auto deadline = Clock::now() + std::chrono::seconds(isolation.timeoutSeconds);
    bool channelOpen = true, outputOpen = true;
    int status = 0;
    bool ended = false;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            end.timedOut = true;
            break;
        }
        pollfd watched[2];
        nfds_t count = 0;
        if (channelOpen) watched[count++] = pollfd{channel[0], POLLIN, 0};
        if (outputOpen) watched[count++] = pollfd{output[0], POLLIN, 0};
        if (count > 0) {
            // The pipes may outlive the child (a process it started holds
            // them): the child's end is looked for between the waits.
            ::poll(watched, count, static_cast<int>(std::min<long long>(left, 50)));
            if (channelOpen) channelOpen = drain(channel[0], true);
            if (outputOpen) outputOpen = drain(output[0], false);
            if (end.flooded) break;
        } else {
            ::usleep(200);
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        ended = done == pid;
    }
    if (!ended) {
        endChild(pid);
    } else {
        // What it wrote before it ended.
        for (int i = 0; i < 64 && channelOpen && !end.flooded; ++i) {
            channelOpen = drain(channel[0], true) && more;
        }
        for (int i = 0; i < 64 && outputOpen; ++i) {
            outputOpen = drain(output[0], false) && more;
        }
    }
    currentChild = 0;
    ::close(channel[0]);
    ::close(output[0]);
    if (ended) {
        reader.close();
        takeRecords();
        end.ending = endingOf(status);
        end.lostChannel = WIFEXITED(status) && WEXITSTATUS(status) == kLostChannelStatus;
    }
    end.junk += reader.junk();
    // What the module started, found before its group is ended, so that
    // each is named.
    end.leftovers = endLeftovers();
    ::kill(-pid, SIGKILL);
    if (signalFromModule != 0) {
        end.signalToParent = signalName(signalFromModule);
        signalFromModule = 0;
    }
    loaded = end.answered && end.result.outcome.passed;
    Result verdict = verdictOf(step, end, isolation.timeoutSeconds);
    verdict.moduleOutput = std::move(printed.moduleOutput);
    verdict.moduleOutputBytes = printed.moduleOutputBytes;
    return verdict;
}

// The list of this process's children, for the signal handler, which
// may not build a path of its own.
char childrenList[64] = "";

bool sentByTheModule(const siginfo_t* info) {
    const pid_t child = currentChild;
    if (info == nullptr || info->si_code != SI_USER || child <= 0) return false;
    return info->si_pid == child || ::getpgid(info->si_pid) == child;
}

// A run stopped from outside (Ctrl-C, a kill) first ends the check's
// process and whatever it left, each with the calls a signal handler may
// make: a process that cleared its parent-death signal does not outlive
// the run.
void endRunAndStop(int signal, siginfo_t* info, void*) {
    if (sentByTheModule(info)) {
        signalFromModule = signal;
        return;
    }
    const pid_t child = currentChild;
    if (child > 0) {
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
    }
    for (int round = 0; round < 16 && childrenList[0] != '\0'; ++round) {
        const int fd = ::open(childrenList, O_RDONLY);
        if (fd < 0) break;
        char text[4096];
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        bool any = false;
        long pid = 0;
        for (ssize_t i = 0; i < got; ++i) {
            if (text[i] >= '0' && text[i] <= '9') {
                pid = pid * 10 + (text[i] - '0');
            } else if (pid > 0) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
                any = true;
                pid = 0;
            }
        }
        if (!any) break;
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void prepareWorkerProcess() {}

std::FILE* openWorkerChannel(long long) {
    return nullptr; // a run here has no workers
}

std::vector<Result> validateIsolated(const std::string& path, const Options& options,
                                     const Observer& observer, const Isolation& isolation) {
#if defined(__linux__)
    // Whatever the module starts comes back to this process when its
    // parent ends, even from a session of its own, so none outlives its
    // check.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    std::snprintf(childrenList, sizeof childrenList, "/proc/self/task/%ld/children",
                  static_cast<long>(::getpid()));
    for (int stop : kStopSignals) {
        struct sigaction action {};
        action.sa_sigaction = endRunAndStop;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(stop, &action, nullptr);
    }
    const std::string secret = freshSecret();
    std::vector<Result> results;
    for (const Step& step : planOf(options)) {
        if (observer.started) observer.started(step.check.group, step.check.name, step.round);
        bool loaded = false;
        Result result = runInChild(path, secret, step, options, isolation, loaded);
        if (observer.finished) observer.finished(result);
        results.push_back(std::move(result));
        // A module that does not load leaves nothing else to check; one
        // that fails only after its load is checked on.
        if (step.isLoad() && !loaded) {
            break;
        }
    }
    return results;
}

} // namespace drovel::checks
