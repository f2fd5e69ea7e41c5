// `validate`: the validator's checks on a module file, a line per check.
#include <cstdio>

#include "host/cli/commands.h"
#include "host/cli/session.h"
#include "host/checks/suite.h"

namespace drovel::cli {

namespace {

void listChecks() {
    for (const auto& check : checks::allChecks()) {
        std::printf("%s/%s\n", check.group, check.name);
    }
}

// Thrown by the observer when standard output takes no more: the checks
// stop, since nobody would see their results.
struct StandardOutputLost {};

bool knownGroup(const std::string& group) {
    for (const std::string& known : checks::groups()) {
        if (known == group) return true;
    }
    return false;
}

} // namespace

int validateModule(const ValidateOptions& options) {
    if (options.list) {
        listChecks();
        return 0;
    }
    if (!options.group.empty() && !knownGroup(options.group)) {
        std::string known;
        for (const std::string& group : checks::groups()) {
            known += (known.empty() ? "" : ", ") + group;
        }
        complain("no group of checks named \"" + options.group + "\"; the groups: " + known);
        return 1;
    }
    std::printf("validate %s (seed %u, %d round%s%s)\n", options.module.c_str(),
                static_cast<unsigned>(options.seed), options.repeat,
                options.repeat == 1 ? "" : "s",
                options.group.empty() ? "" : (", group " + options.group).c_str());

    checks::Observer observer;
    observer.started = [&](const std::string& group, const std::string& name, int round) {
        // Out before the check runs: a module that brings the host down is
        // caught at the check that did it.
        if (options.repeat > 1) {
            std::printf("[%d] ", round);
        }
        std::printf("%-40s ", (group + "/" + name).c_str());
        if (standardOutputFailed()) throw StandardOutputLost{};
    };
    observer.finished = [](const checks::Result& result) {
        std::printf("%s  expected %s; got %s\n", result.outcome.passed ? "PASS" : "FAIL",
                    result.outcome.expected.c_str(), result.outcome.got.c_str());
        if (standardOutputFailed()) throw StandardOutputLost{};
    };
    std::vector<checks::Result> results;
    try {
        results = checks::validateFile(
            options.module, {options.seed, options.repeat, options.group}, observer);
    } catch (const StandardOutputLost&) {
        return 1; // told when the command returns
    }

    std::size_t failed = 0;
    for (const auto& result : results) {
        failed += result.outcome.passed ? 0 : 1;
    }
    std::printf("\n%zu checks, %zu passed, %zu failed\n", results.size(), results.size() - failed,
                failed);
    return failed == 0 ? 0 : 1;
}

} // namespace drovel::cli
