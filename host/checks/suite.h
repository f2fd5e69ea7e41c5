// `drovel-host validate`: checks of any build of the module, of what a host
// relies on, in the manner of the validators of other plug-in formats. Each
// check has a group and a name; the randomised ones draw from a seeded
// generator, so a failing run can be repeated exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/testhost/module_library.h"

namespace drovel::host::validator {

// What a check expected and what it got; both are told whether it passed or
// not.
struct Outcome {
    bool passed = true;
    std::string expected;
    std::string got;
};

struct Context {
    const ModuleLibrary& module;
    std::mt19937& random;
};

struct Check {
    const char* group;
    const char* name;
    Outcome (*run)(Context&);
};

// Every check, in the order they run: descriptor, activation, defaults,
// lifecycle, persistence, evaluation, panel.
std::vector<Check> allChecks();
std::vector<std::string> groups();

struct Options {
    std::uint32_t seed = 1;
    int repeat = 1;      // every check that many times, the seed rising by one each round
    std::string group;   // only this group; empty for all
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
// runs the checks on it. Gives every result.
std::vector<Result> validateFile(const std::string& path, const Options& options,
                                 const Observer& observer);

} // namespace drovel::host::validator
