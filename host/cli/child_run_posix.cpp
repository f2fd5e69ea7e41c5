// A watched command on POSIX systems: the parent forks before the module is
// loaded, and the child's word that it finished comes over a pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "host/cli/child_run.h"
#include "host/cli/commands.h"
#include "host/cli/leftover_temporaries.h"

namespace drovel::cli {

namespace {

// In the child: its end of the channel and the secret its word bears; -1
// elsewhere.
int wordChannel = -1;
std::string wordSecret;

// The signals that stop a run. The parent passes each on to the child and
// ends by it only once the child has ended, so that it never leaves first.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::atomic<pid_t> watchedChild{0};
volatile std::sig_atomic_t stoppedBy = 0;

extern "C" void passOn(int signal) {
    stoppedBy = signal;
    const pid_t child = watchedChild.load();
    if (child > 0) {
        ::kill(child, signal);
    }
}

std::string signalName(int signal) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char* abbreviation = ::sigabbrev_np(signal)) {
        return std::string("SIG") + abbreviation;
    }
#endif
    return "signal " + std::to_string(signal);
}

// The end the child had, for whoever waits for the parent.
[[noreturn]] void endBy(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// What the channel holds now, to the watch; false once it is closed.
bool drain(int channel, FinishedWatch& watch) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(channel, chunk, sizeof chunk);
        if (n > 0) {
            watch.take(chunk, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
}

void writeAll(int channel, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(channel, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the parent is gone: nobody to tell
        done += static_cast<std::size_t>(n);
    }
}

// The parent's part: waits for the child, passing the stop signals on,
// and gives the code to exit with.
int watch(const WatchedCommand& command, pid_t child, int channel, const std::string& secret) {
    FinishedWatch word(secret);
    ::fcntl(channel, F_SETFL, O_NONBLOCK);
    bool open = true;
    int status = 0;
    for (;;) {
        if (open && !word.finished()) {
            pollfd watched{channel, POLLIN, 0};
            // A process the module started may hold the channel open after
            // the child has ended: the wait is looked at again now and then.
            ::poll(&watched, 1, 100);
            open = drain(channel, word);
        }
        // Its end is seen first and taken after: until then its pid stays
        // its own, and a signal passed on reaches no other process.
        siginfo_t ended{};
        const int flags = WEXITED | WNOWAIT | (open && !word.finished() ? WNOHANG : 0);
        const int done = ::waitid(P_PID, static_cast<id_t>(child), &ended, flags);
        if (done == 0 && ended.si_pid == child) {
            watchedChild = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (done < 0 && errno != EINTR) {
            complain(std::string("cannot wait for the command's process: ") + std::strerror(errno));
            return 1;
        }
    }
    drain(channel, word);
    ::close(channel);

    if (stoppedBy != 0) {
        // Stopped by the user: the parent ends as the child did, or as the
        // signal it passed on would have ended it. The child's own handlers
        // removed, or kept and told, what it had written.
        endBy(WIFSIGNALED(status) ? WTERMSIG(status) : static_cast<int>(stoppedBy));
    }
    if (const std::optional<int> code = word.finished()) {
        if (WIFEXITED(status)) {
            // An end that fails after the command (a leak check) still fails.
            return *code != 0 ? *code : WEXITSTATUS(status);
        }
        complain("the process ended by " + signalName(WTERMSIG(status)) +
                 " after the command had finished");
        return 1;
    }
    removeLeftTemporaries(command.results, static_cast<unsigned long long>(child));
    tellEndedEarly(command, WIFSIGNALED(status) ? signalName(WTERMSIG(status))
                                                : "status " + std::to_string(WEXITSTATUS(status)));
    return 1;
}

} // namespace

std::optional<int> runWatched(const WatchedCommand& command, const std::string&) {
    int fds[2];
    if (::pipe(fds) != 0) {
        complain(std::string("cannot start the command's process: pipe: ") + std::strerror(errno));
        return 1;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    const std::string secret = freshSecret();
    // The stop signals wait until the parent passes them on, so that none
    // ends it between the fork and its handlers.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int signal : kStopSignals) {
        sigaddset(&stops, signal);
    }
    ::sigprocmask(SIG_BLOCK, &stops, &before);
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        complain(std::string("cannot start the command's process: fork: ") + std::strerror(error));
        return 1;
    }
    if (child == 0) {
        ::close(fds[0]);
        wordChannel = fds[1];
        wordSecret = secret;
#if defined(__linux__)
        // A parent killed outright (SIGKILL) takes the child with it, by a
        // signal that lets the child remove its temporary files.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::raise(SIGTERM);
        }
#endif
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return std::nullopt;
    }
    ::close(fds[1]);
    watchedChild = child;
    struct sigaction action {};
    action.sa_handler = passOn;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) {
        struct sigaction old {};
        // One that is ignored (nohup) stays ignored, in the child as well.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
            ::sigaction(signal, &action, nullptr);
        }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return watch(command, child, fds[0], secret);
}

void endIfStopped() {
    // A stop reaches the child as the signal itself.
}

int tellFinished(int exitCode) {
    if (wordChannel >= 0) {
        writeAll(wordChannel, finishedRecord(wordSecret, exitCode));
        ::close(wordChannel);
        wordChannel = -1;
    }
    return exitCode;
}

} // namespace drovel::cli
