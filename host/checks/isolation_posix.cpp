// A child process per check: fork, the child loads the module and makes
// the check, its result comes back over a pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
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

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the parent is gone: nobody to tell
        done += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void childWork(int fd, const std::string& path, const Step& step,
                            const Options& options) {
    Result result = runStepAlone(path, step, options);
#if defined(__SANITIZE_ADDRESS__)
    // The child ends with _exit, past the leak check a whole run makes at
    // its exit: the check's leaks are looked for here, while its result can
    // still tell them.
    if (__lsan_do_recoverable_leak_check() != 0 && !result.outcome.skipped) {
        result.outcome.passed = false;
        result.outcome.got += "; and LeakSanitizer found memory leaked (its report is on "
                              "standard error)";
    }
#endif
    writeAll(fd, encodeResult(result));
    // Nothing of the parent's (its buffers, its exit handlers) runs again.
    ::_exit(0);
}

void endChild(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

Result runInChild(const std::string& path, const Step& step, const Options& options,
                  const Isolation& isolation) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return endedWithoutResult(step, std::string("no process for the check: pipe: ") +
                                            std::strerror(errno));
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    // What this process has printed is out before the child has a copy of
    // it to print again, should the module end the child through exit.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return endedWithoutResult(step, std::string("no process for the check: fork: ") +
                                            std::strerror(error));
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::setpgid(0, 0);
        // A crash ends the child by its signal, which the parent names,
        // also where a sanitizer would catch it and exit with a status.
        for (int fatal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
            ::signal(fatal, SIG_DFL);
        }
#if defined(__linux__)
        // A child outlives no parent: a run stopped by the user stops all.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        childWork(fds[1], path, step, options);
    }
    ::setpgid(pid, pid); // also in the parent, whichever runs first
    ::close(fds[1]);

    const auto deadline = Clock::now() + std::chrono::seconds(isolation.timeoutSeconds);
    std::string buffer;
    Result result;
    bool open = true;
    int status = 0;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ::close(fds[0]);
            endChild(pid);
            return endedWithoutResult(step, noAnswerIn(isolation.timeoutSeconds));
        }
        if (open) {
            pollfd watched{fds[0], POLLIN, 0};
            const int wait = static_cast<int>(std::min<long long>(left, 1000));
            if (::poll(&watched, 1, wait) > 0) {
                char chunk[4096];
                const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
                if (n > 0) {
                    buffer.append(chunk, static_cast<std::size_t>(n));
                    if (takeResult(buffer, result)) {
                        // All the child does after its result is end:
                        // it is ended at once, with anything it started.
                        ::close(fds[0]);
                        endChild(pid);
                        return result;
                    }
                } else if (n == 0 || errno != EINTR) {
                    open = false; // the child ended, or closed its end
                }
            }
        } else {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                break;
            }
            ::usleep(200);
        }
    }
    ::close(fds[0]);
    ::kill(-pid, SIGKILL); // anything the module started in the check's group
    if (WIFSIGNALED(status)) {
        return endedWithoutResult(step, signalName(WTERMSIG(status)));
    }
    return endedWithoutResult(step, "the module ended the process with status " +
                                        std::to_string(WEXITSTATUS(status)));
}

} // namespace

void prepareWorkerProcess() {}

std::vector<Result> validateIsolated(const std::string& path, const Options& options,
                                     const Observer& observer, const Isolation& isolation) {
    std::vector<Result> results;
    for (const Step& step : planOf(options)) {
        if (observer.started) observer.started(step.check.group, step.check.name, step.round);
        Result result = runInChild(path, step, options, isolation);
        if (observer.finished) observer.finished(result);
        results.push_back(std::move(result));
        // A module that does not load leaves nothing else to check.
        if (step.isLoad() && !results.back().outcome.passed) {
            break;
        }
    }
    return results;
}

} // namespace drovel::checks
