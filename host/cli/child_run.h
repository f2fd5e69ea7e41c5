// The commands that load a module (run, describe, panel) run in a child
// process that a parent watches. A module may end the process anywhere,
// with _Exit or _exit as well, past every exit handler: only a process it
// is not in can tell that the command did not finish. The child does the
// whole command, its standard input, output and error the parent's own,
// and at its end tells the parent that it finished; an end before that is
// exit 1 with "the module ended the process with status N" (or the
// signal, or the exception), and the temporary files of the command's
// result files that the child made are removed.
//
// On Linux the parent forks before the module is loaded; on Windows it
// starts this program again, told by a hidden option that it is the child.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drovel::cli {

// The hidden option that makes a Windows start of the program the child of
// a watched command.
inline constexpr const char* kCommandChildOption = "--command-child";

struct WatchedCommand {
    std::string module;               // named in the message of an early end
    std::vector<std::string> results; // the result paths given (empty: none)
};

// In the parent: the command run in a child, and the exit code the parent
// is to end with (or the parent ends by the signal that stopped the run).
// In the child (childOption, on Windows, the hidden option's value): none,
// and the caller goes on to do the command.
std::optional<int> runWatched(const WatchedCommand& command, const std::string& childOption);

// At the very end of a command: in a watched child, tells the parent that
// the command finished with exitCode. Gives exitCode.
int tellFinished(int exitCode);

// In a watched child on Windows, called between pieces of the command's
// work (each frame): when the parent has been told of the user's stop,
// which no console event may bring to the child (Wine gives a Ctrl-C to the
// parent's process alone), ends the command as a Ctrl-C ends it, its
// temporary files removed. Looked at every 50 ms at most; nothing
// elsewhere. The child starts no thread of its own to wait for the stop:
// Wine run under an emulator hangs at such a thread's start.
void endIfStopped();

// ---- What the two systems share

// A secret made fresh for each run, which the child's word that it finished
// bears, so that nothing else written to the channel can pass for it.
std::string freshSecret();
// The child's word: the secret and its exit code.
std::string finishedRecord(const std::string& secret, int exitCode);
// The Windows child's first word, before it loads anything: the secret, and
// that it began. A child that ends before it says so did nothing of the
// command.
std::string startedRecord(const std::string& secret);

// What the parent has read of the channel, looked through for the child's
// word as it comes, in bounded memory whatever else is written there.
class FinishedWatch {
public:
    explicit FinishedWatch(std::string secret) : secret_(std::move(secret)) {}
    void take(const char* bytes, std::size_t size);
    // The exit code the child said it finished with; none before it said so.
    std::optional<int> finished() const { return finished_; }
    // Whether the channel began with the child's startedRecord.
    bool started() const { return started_; }

private:
    std::string secret_;
    std::string head_; // the channel's first bytes, as long as a startedRecord
    std::string tail_;
    std::optional<int> finished_;
    bool started_ = false;
};

// The parent's message for a child that ended before it finished: how it
// ended, "status 3", "SIGSEGV".
void tellEndedEarly(const WatchedCommand& command, const std::string& how);

} // namespace drovel::cli
