// The checks run each in a process of its own, so that a module that
// crashes, aborts, ends the process or never answers fails the check it did
// it in, and the run goes on to the next check and to its summary.
//
// On Linux the run forks a child per check: the child loads the module,
// makes its one check and sends the result back over a pipe; the parent
// never loads the module itself. On Windows, where starting a process is
// costly, drovel-host.exe starts itself as a worker that makes the checks
// in order from the one it is told and writes each result to its standard
// output as it has it; a worker that dies or hangs is replaced by a new one
// from the next check. Both send results as the same records.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "host/checks/suite.h"

namespace drovel::checks {

struct Isolation {
    // How long one check may take before its process is ended.
    int timeoutSeconds = 60;
};

// The option, added to this program's own command line, that makes it a
// worker from the step it names (Windows).
inline constexpr const char* kWorkerOption = "--worker-from";
// With it (a leading blank included), the module the worker checks, as a
// command line of several modules names more than one.
inline constexpr const char* kWorkerModuleOption = " --worker-module";

// The same run as validateFile, each step in a process of its own.
std::vector<Result> validateIsolated(const std::string& path, const Options& options,
                                     const Observer& observer, const Isolation& isolation);

// A worker's whole work: the steps of the run's plan from `first` on, in
// this process, each result written to `out` as a record and flushed.
// Stops after a load that failed. Gives the process's exit code.
int runWorker(const std::string& path, const Options& options, std::size_t first, std::FILE* out);

// What a worker's process needs before its first check: on Windows, its
// results kept byte for byte, no error box for a crash (the process just
// ends, with the exception's code) and an abort ended with a code of its
// own. Nothing elsewhere.
void prepareWorkerProcess();

// ---- What the two platforms share

// One result as a record: a marker, then each field as its length and its
// bytes, so that text of any kind (line breaks, NULs) comes through, and
// anything else the process writes before a record is skipped.
std::string encodeResult(const Result& result);
// Takes the first whole record out of buffer, and what came before it;
// false, leaving the buffer, while none is whole.
bool takeResult(std::string& buffer, Result& result);

// One step alone in this process: the module loaded, then the check made.
Result runStepAlone(const std::string& path, const Step& step, const Options& options);

// The FAIL of a step whose process ended, or was ended, before it gave its
// result: "SIGSEGV", "the module ended the process with status 0", "no
// answer in 60 s".
Result endedWithoutResult(const Step& step, const std::string& what);

// "no answer in 60 s"
std::string noAnswerIn(int seconds);

} // namespace drovel::checks
