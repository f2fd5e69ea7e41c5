// The checks run each in a process of its own, so that a module that
// crashes, aborts, ends the process or never answers fails the check it did
// it in, and the run goes on to the next check and to its summary.
//
// On Linux the run forks a child per check: the child loads the module,
// makes its one check, sends the result back over a pipe, then shuts the
// module down and unloads it as a host does, and ends; the parent never
// loads the module itself. On Windows, where starting a process is costly,
// drovel-host.exe starts itself as a worker that makes the checks in order
// from the one it is told and writes each result to a pipe of its own as it
// has it; a worker that dies or hangs is replaced by a new one from the
// next check. Both send results as the same records.
//
// Nothing the module writes can pass for a result: each record bears a
// secret made fresh for the run, which the module is never handed, and
// names the check it answers; the parent takes one result per check, for
// the check it asked, and any other bytes on the channel fail that check.
// What the module prints on standard output and standard error goes to a
// pipe of its own, kept apart from the report's lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "host/checks/suite.h"

namespace drovel::checks {

struct Isolation {
    // How long one check may take before its process is ended: its check,
    // the module's unload and the end of the process.
    int timeoutSeconds = 60;
    // The address space a check's process may take, in MiB; 0 for no limit
    // (a build under AddressSanitizer, whose shadow memory alone is
    // terabytes of address space, has none).
    long long memoryMegabytes = 0;
};

// The address space a check's process may take unless told otherwise: the
// whole suite fits in 16 MiB natively, so this leaves checks of long use
// room to grow and is still far below what brings a machine down.
inline constexpr long long kDefaultMemoryMegabytes = 1024;

// The options, added to this program's own command line, that make it a
// worker (Windows): from the step it names; for the module it names, as a
// command line of several modules names more than one; writing its records
// to the pipe whose handle it names.
inline constexpr const char* kWorkerOption = "--worker-from";
inline constexpr const char* kWorkerModuleOption = "--worker-module";
inline constexpr const char* kWorkerChannelOption = "--worker-channel";

// The same run as validateFile, each step in a process of its own.
std::vector<Result> validateIsolated(const std::string& path, const Options& options,
                                     const Observer& observer, const Isolation& isolation);

// A worker's whole work: the secret read from its standard input, the
// steps of the run's plan from `first` on, each result written to the
// channel (the handle the run gave it) as a record and flushed, then the
// module shut down and unloaded. Stops after a load that failed. Gives the
// process's exit code.
int runWorker(const std::string& path, const Options& options, std::size_t first,
              long long channel);
// The channel whose handle a worker was given, to write to; null when it
// is none.
std::FILE* openWorkerChannel(long long channel);

// What a worker's process needs before its first check: on Windows, its
// results kept byte for byte, no error box for a crash (the process just
// ends, with the exception's code) and an abort ended with a code of its
// own. Nothing elsewhere.
void prepareWorkerProcess();

// ---- What the two platforms share

// Fresh random bytes as 32 hexadecimal digits.
std::string freshSecret();

// A record: a marker, the secret, its kind, then each field as its length
// and its bytes, so that text of any kind (line breaks, NULs) comes through.
enum class RecordKind : char {
    Ready = 'W',    // the worker has started, before it loads the module
    Result = 'R',   // one check's result
    Unloaded = 'U', // the module is shut down and unloaded
};
std::string encodeResult(const std::string& secret, const Result& result);
std::string encodeMark(const std::string& secret, RecordKind kind);

// The status a check's process ends with when its result channel is gone
// (the module closed it, or put another file in its place).
inline constexpr int kLostChannelStatus = 125;

// The largest record a process may send; a result's texts are cut to fit.
inline constexpr std::size_t kLargestRecord = 1 << 20;
// What the parent keeps of what a module prints in one check.
inline constexpr std::size_t kKeptModuleOutput = 64 << 10;

// A result channel read as its bytes come: the records of this run are
// taken out, and every other byte is counted as junk. Holds at most a
// record's worth of bytes, whatever comes.
class ChannelReader {
public:
    explicit ChannelReader(std::string secret) : secret_(std::move(secret)) {}
    void add(const char* bytes, std::size_t size);
    // The next whole record, in the order they came: its kind, and for a
    // result the result. False while none is whole.
    bool next(RecordKind& kind, Result& result);
    // A record next() gave, back in front, for the check it belongs to.
    void putBack(RecordKind kind, Result result);
    // Everything held that is no whole record counts as junk once the
    // channel has closed.
    void close();
    std::size_t junk() const { return junk_; }
    // Starts counting junk again, for the next check on the same channel.
    void forgetJunk() { junk_ = 0; }

private:
    bool takeOne();

    std::string secret_;
    std::string buffer_;
    std::vector<std::pair<RecordKind, Result>> taken_;
    std::size_t junk_ = 0;
};

// What a module printed in one check, kept up to kKeptModuleOutput bytes.
void keepModuleOutput(Result& result, const char* bytes, std::size_t size);

// How a check's process went after it was started, as the parent saw it.
struct ProcessEnd {
    bool answered = false; // its result came, for the check asked
    Result result;         // that result
    bool unloaded = false; // then it said the module was shut down and unloaded
    bool timedOut = false; // it was ended at the time limit
    // How it ended: "" for status 0, else "SIGABRT", "ended with status 3".
    std::string ending;
    bool lostChannel = false;    // it could not write its result: the channel was gone
    std::size_t junk = 0;        // bytes on its channel that are no result
    bool flooded = false;        // more junk than a record's worth: it was ended
    std::vector<long> leftovers; // processes the module left, each ended
    // A signal the module sent to the run's own process: "SIGTERM".
    std::string signalToParent;
};

// The verdict of a step from how its process went: its own result, unless
// anything else about the process fails it.
Result verdictOf(const Step& step, const ProcessEnd& end, int timeoutSeconds);

// One step alone in this process: the module loaded, then the check made.
Result runStepAlone(const std::string& path, const Step& step, const Options& options);

// The FAIL of a step whose process ended, or was ended, before it gave its
// result: "SIGSEGV", "the module ended the process with status 0", "no
// answer in 60 s".
Result endedWithoutResult(const Step& step, const std::string& what);

// "no answer in 60 s"
std::string noAnswerIn(int seconds);

} // namespace drovel::checks
