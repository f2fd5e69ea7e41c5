// The checks of a build of the module: everything a host can observe
// through the descriptor (the host calls it makes, the lines it saves, its
// descriptions and evaluations, the error boxes it shows, its results and,
// where the platform lets the host count them, its heap calls), held against
// what the host relies on. The same checks run as `drovel-host validate` and
// under CTest, so neither is weaker than the other.
//
// Each check has a group and a name. The randomised ones draw from a
// generator seeded by the run's seed and the check's name, so a failing run
// is repeated exactly by its seed, and one check alone draws what it drew in
// the whole run.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/testhost/module_library.h"
#include "host/testhost/process_state.h"

namespace drovel::checks {

// What a check expected and what it got; both are told whether it passed or
// not. A check that cannot be made here (heap calls that this platform does
// not let the host count, a locale the machine lacks) is skipped, saying why
// in `got`.
struct Outcome {
    bool passed = true;
    std::string expected;
    std::string got;
    bool skipped = false;
};

// Thrown where a check cannot go on (the module refused its set-up, or the
// test host could not answer a call): the run makes it that check's FAIL
// and goes on with the next.
class CheckStopped : public std::exception {
public:
    explicit CheckStopped(Outcome outcome) : outcome_(std::move(outcome)) {}
    const Outcome& outcome() const { return outcome_; }
    const char* what() const noexcept override { return outcome_.got.c_str(); }

private:
    Outcome outcome_;
};

// What a run is given beyond the module.
struct Conditions {
    // A locale whose decimal separator is a comma, for the checks that a
    // host's locale changes nothing the module writes or reads; empty for
    // this platform's usual one ("de_DE.UTF-8", or "German" on Windows).
    std::string commaLocale;
    // How many random lifecycles the lifecycle group runs in a round.
    int lifecycles = 200;
};

struct Context {
    const testhost::ModuleLibrary& module;
    std::mt19937& random;
    const Conditions& conditions;
    std::uint32_t seed; // of this round
};

// One check as its group's file lists it; the group is the one whose list
// of rows it is in (groups.h).
struct CheckRow {
    const char* name;
    // One sentence: what the check holds the module to, for `validate --list`.
    const char* about;
    Outcome (*run)(Context&);
};

// A check of the suite: its row and the group it came from.
struct Check {
    const char* group;
    const char* name;
    Outcome (*run)(Context&);
    const char* about = nullptr;
};

// Every check, in the order they run, group by group as groups() lists them;
// descriptor/loads, which comes before them all, is loadCheck().
std::vector<Check> allChecks();
std::vector<std::string> groups();
// The load of the module file: the first check of every run, with no run
// function of its own, since it is what the others start from.
const Check& loadCheck();
// loadCheck() and then allChecks(), as `validate --list` shows them.
std::vector<Check> listedChecks();

struct Options {
    std::uint32_t seed = 1;
    int repeat = 1;    // every check that many times, the seed rising by one each round
    std::string group; // only this group; empty for all
    std::string check; // only this check, "group/name"; empty for all
    Conditions conditions;
};

struct Result {
    std::string group, name;
    int round = 1;
    std::uint32_t seed = 0;
    Outcome outcome;
    // What the module printed on standard output and standard error while
    // its process made this check (a run in processes of their own): the
    // first bytes of it, and how many there were in all.
    std::string moduleOutput = {};
    std::size_t moduleOutputBytes = 0;
};

// One check of a run in one round, in the order the run makes them.
struct Step {
    Check check;
    int round = 1;
    std::uint32_t seed = 0;
    bool isLoad() const { return check.run == nullptr; }
};

// What a run with these options makes: descriptor/loads first, then each
// selected check, round after round.
std::vector<Step> planOf(const Options& options);

// What a host's process holds that a module must leave as it found it,
// watched over a span of entries (a check, the load): no thread of the
// module's own (testhost/thread_watch.h) and the locale, the floating-point
// modes, the umask, the working folder and the environment as they were
// (testhost/process_state.h). held() makes the span's outcome a FAIL naming
// each thread and change, and puts the state back for what comes next.
class ProcessWatch {
public:
    ProcessWatch();
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;
    Outcome held(Outcome outcome) const;

private:
    testhost::ProcessState before_;
    bool watched_;
};

// The outcome of the load of the module file at path, and the module when
// it loaded (kept loaded to the end of the process).
const testhost::ModuleLibrary* loadModule(const std::string& path, const Options& options,
                                          Result& result);

// Every module loadModule kept, shut down and unloaded, as a host does
// before it ends.
void unloadKeptModules();

// One step on a loaded module: the check's own generator seeded, and what
// stops it (a set-up the module refused, a fault the test host could not
// answer) turned into its FAIL.
Result runStep(const testhost::ModuleLibrary& module, const Step& step, const Options& options);

struct Observer {
    // Before a check runs, so that a module that crashes the host is caught
    // in the act; and once it has.
    std::function<void(const std::string& group, const std::string& name, int round)> started;
    std::function<void(const Result&)> finished;
};

// Loads the module file (itself the first check, "descriptor/loads") and
// runs the checks on it, all in this process. Gives every result. The module stays loaded until
// the process ends, as a host keeps its plug-ins, so that a leak report at
// exit can name the module's own lines.
std::vector<Result> validateFile(const std::string& path, const Options& options,
                                 const Observer& observer);

} // namespace drovel::checks
