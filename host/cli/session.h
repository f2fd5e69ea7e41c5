// What every scene command starts from: the module loaded, the scene read
// and in the simulator. Failures are told on stderr.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/simulator/simulator.h"
#include "host/testhost/module_library.h"

namespace drovel::cli {

struct Session {
    std::unique_ptr<testhost::ModuleLibrary> module;
    std::unique_ptr<simulator::Simulator> simulator;
};

// Null members when the module does not load or the scene cannot be read
// or served; the reason has been told.
Session openSession(const std::string& modulePath, const std::string& scenePath);

// The simulator's warnings, each once, on stderr.
void tellWarnings(const simulator::Simulator& simulator);

// A file a command reads or writes, with what it is to the command: "the
// module being run", "--csv".
struct NamedPath {
    std::string role;
    std::string path; // empty: not given
    // Of an input: the result that may write it back, as an editor saves
    // the file it has read whole ("--save" for the scene); empty: none.
    std::string savedBy = {};
};

// Whether each result file given names a file of its own: not one of the
// inputs (but an input that its savedBy result writes back), not another
// result (through links and hard links, or by name for a file still to be
// made; one FIFO too, which would take both at once). False, and told,
// when one does not; then nothing may be written.
bool resultsStandApart(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& results);

// Whether one result at most is "-": two would run into one stream that is
// neither. False, and told as the usage error it is (exit kUsageError).
bool oneOnStandardOutput(const std::vector<NamedPath>& results);

// Both checks above for a command that reads a module and a scene, the
// scene being one its --save may write back: 0 when the results may be
// written, else the command's exit status, the reason told.
int refusedResults(const std::vector<NamedPath>& results, const std::string& module,
                   const std::string& scene);

// Where what the command tells a person goes (the scene's facts, the
// follower list, "wrote PATH"): standard output, or standard error when
// one of the results is "-", so that standard output holds that result
// alone. Decided by reportBeside, before the command prints anything.
std::FILE* report();
// Whether a result goes to standard output; report() is then standard
// error.
bool reportBeside(const std::vector<NamedPath>& results);

// Writes a result file whole or not at all and says "wrote PATH"; false (and
// told) on failure.
bool writeOutput(const std::string& path, const std::string& content);
// "wrote PATH", on the report's stream.
void tellWritten(const std::string& path);

// Whether something printed on standard output so far did not reach it (a
// full disk, a closed pipe); a long output stops when it did.
bool standardOutputFailed();

// A command's exit code once standard output is checked like any result
// file: 1, and the reason told, when what was printed did not all reach it.
int finishStandardOutput(int exitCode);

} // namespace drovel::cli
