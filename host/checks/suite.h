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
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/testhost/module_library.h"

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
    const host::ModuleLibrary& module;
    std::mt19937& random;
    const Conditions& conditions;
    std::uint32_t seed; // of this round
};

struct Check {
    const char* group;
    const char* name;
    Outcome (*run)(Context&);
};

// Every check, in the order they run, group by group as groups() lists them.
std::vector<Check> allChecks();
std::vector<std::string> groups();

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
};

struct Observer {
    // Before a check runs, so that a module that crashes the host is caught
    // in the act; and once it has.
    std::function<void(const std::string& group, const std::string& name, int round)> started;
    std::function<void(const Result&)> finished;
};

// Loads the module file (itself the first check, "descriptor/loads") and
// runs the checks on it. Gives every result. The module stays loaded until
// the process ends, as a host keeps its plug-ins, so that a leak report at
// exit can name the module's own lines.
std::vector<Result> validateFile(const std::string& path, const Options& options,
                                 const Observer& observer);

} // namespace drovel::checks
