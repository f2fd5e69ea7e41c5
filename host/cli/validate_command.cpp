// `validate`: the checks on a module file, a line per check, under the host
// conditions asked for.
#include <cstdio>

#include "host/checks/isolation.h"
#include "host/checks/suite.h"
#include "host/cli/commands.h"
#include "host/cli/session.h"
#include "host/cli/terminal_text.h"
#include "host/cli/validate_report.h"
#include "host/testhost/entry_call.h"
#include "host/testhost/process_settings.h"

namespace drovel::cli {

namespace {

// Prints the names as GROUP/NAME, the same form knownCheck compares with, so a listed name can be
// given back as the check to run.
void listChecks() {
    for (const auto& check : checks::listedChecks()) {
        const std::string name = std::string(check.group) + "/" + check.name;
        if (check.about != nullptr) {
            std::printf("%s  %s\n", name.c_str(), check.about);
        } else {
            std::printf("%s\n", name.c_str());
        }
    }
}

void listGroups() {
    for (const std::string& group : checks::groups()) {
        std::printf("%s\n", group.c_str());
    }
}

bool knownGroup(const std::string& group) {
    for (const std::string& known : checks::groups()) {
        if (known == group) return true;
    }
    return false;
}

bool knownCheck(const std::string& check) {
    for (const auto& known : checks::listedChecks()) {
        if (check == std::string(known.group) + "/" + known.name) return true;
    }
    return false;
}

// What was asked for is something to run; told when it is not.
bool selectionKnown(const ValidateOptions& options) {
    // An empty group or check means no restriction and passes. Each is looked up by itself;
    // whether the check belongs to the group is not looked at here.
    if (!options.group.empty() && !knownGroup(options.group)) {
        std::string known;
        for (const std::string& group : checks::groups()) {
            known += (known.empty() ? "" : ", ") + group;
        }
        complain("no group of checks named \"" + options.group + "\"; the groups: " + known);
        return false;
    }
    if (!options.check.empty() && !knownCheck(options.check)) {
        complain("no check named \"" + options.check +
                 "\"; `drovel-host validate --list` lists them as GROUP/NAME");
        return false;
    }
    return true;
}

// Puts the process under the conditions asked for, before anything of the
// module runs; false (and told) when this build or machine cannot.
bool imposeConditions(const ValidateOptions& options) {
    if (!options.locale.empty() && !testhost::setProcessLocale(options.locale)) {
        complain("locale \"" + options.locale + "\" is not available on this system");
        return false;
    }
    if (options.stackOffset != 0 && !testhost::setEntryStackOffset(options.stackOffset)) {
        complain("--stack-offset is possible on the 32-bit Windows build only: a 64-bit or "
                 "Linux host keeps its stack aligned to 16 bytes");
        return false;
    }
    if (options.x87 != 0 && !testhost::setX87Precision(options.x87)) {
        complain("--x87 is possible on the 32-bit Windows build only: elsewhere doubles are "
                 "not computed on the x87");
        return false;
    }
    return true;
}

// "(seed 1, 1 round, group persistence, locale de_DE.UTF-8)"
std::string runDescription(const ValidateOptions& options) {
    std::string text = "seed " + std::to_string(options.seed) + ", " +
                       std::to_string(options.repeat) +
                       (options.repeat == 1 ? " round" : " rounds");
    auto add = [&](const std::string& part) { text += ", " + part; };
    if (!options.group.empty()) add("group " + options.group);
    if (!options.check.empty()) add("check " + options.check);
    if (!options.locale.empty()) add("locale " + options.locale);
    if (options.stackOffset != 0) add("stack offset " + std::to_string(options.stackOffset));
    if (options.x87 != 0) add("x87 " + std::to_string(options.x87) + " bits");
    if (options.lifecycles != 0) add(std::to_string(options.lifecycles) + " lifecycles");
    if (!options.commaLocale.empty()) add("comma locale " + options.commaLocale);
    if (options.inProcess) add("in one process");
    if (options.timeout != 60) add("time limit " + std::to_string(options.timeout) + " s");
    if (options.memory != checks::kDefaultMemoryMegabytes && !options.inProcess) {
        add(options.memory == 0 ? std::string("no memory limit")
                                : "memory limit " + std::to_string(options.memory) + " MB");
    }
    return "(" + text + ")";
}

// Skipped is asked first, because an outcome may carry passed as well and must still read SKIP.
const char* verdict(const checks::Outcome& outcome) {
    return outcome.skipped ? "SKIP" : outcome.passed ? "PASS" : "FAIL";
}

// What the checks are given of the options.
checks::Options checkOptions(const ValidateOptions& options) {
    checks::Options run;
    run.seed = options.seed;
    run.repeat = options.repeat;
    run.group = options.group;
    run.check = options.check;
    run.conditions.commaLocale = options.commaLocale;
    if (options.lifecycles != 0) {
        run.conditions.lifecycles = options.lifecycles;
    }
    return run;
}

// A line per check: its name when it starts, its verdict when it ends.
checks::Observer checkLines(const ValidateOptions& options) {
    checks::Observer observer;
    observer.started = [&options](const std::string& group, const std::string& name, int round) {
        // Out before the check runs: a module that brings the host down in
        // a run in one process is caught at the check that did it.
        if (options.repeat > 1) {
            std::fprintf(report(), "[%d] ", round);
        }
        std::fprintf(report(), "%-40s ", (group + "/" + name).c_str());
        if (standardOutputFailed()) throw StandardOutputLost{};
    };
    observer.finished = [](const checks::Result& result) {
        const checks::Outcome& outcome = result.outcome;
        if (outcome.passed && !outcome.skipped) {
            std::fprintf(report(), "PASS\n");
        } else {
            // A reason quotes the module's path and what the module wrote.
            std::fprintf(report(), "%s  expected %s; %s %s\n", verdict(outcome),
                         terminalLine(outcome.expected).c_str(),
                         outcome.skipped ? "skipped:" : "got", terminalLine(outcome.got).c_str());
        }
        if (result.moduleOutputBytes > 0) {
            std::printf("    %s\n", moduleOutputLine(result).c_str());
        }
        if (standardOutputFailed()) throw StandardOutputLost{};
    };
    return observer;
}

// The checks, each in a process of its own or all in this one.
std::vector<checks::Result> runChecks(const ValidateOptions& options, const checks::Options& run,
                                      const checks::Observer& observer) {
    if (options.inProcess) {
        return checks::validateFile(options.module, run, observer);
    }
    checks::Isolation isolation;
    isolation.timeoutSeconds = options.timeout;
    isolation.memoryMegabytes = options.memory;
    return checks::validateIsolated(options.module, run, observer, isolation);
}

// The totals line; the number of checks that failed.
std::size_t printTotals(const std::vector<checks::Result>& results) {
    std::size_t passed = 0, failed = 0, skipped = 0;
    for (const auto& result : results) {
        if (result.outcome.skipped) {
            ++skipped;
        } else if (result.outcome.passed) {
            ++passed;
        } else {
            ++failed;
        }
    }
    std::fprintf(report(), "\n%zu checks, %zu passed, %zu failed, %zu skipped\n", results.size(),
                 passed, failed, skipped);
    return failed;
}

// The reports asked for beside the lines; false (and told) when one could
// not be written.
bool writeReports(const ValidateOptions& options, const std::vector<checks::Result>& results) {
    bool written = true;
    if (!options.junit.empty()) {
        written = writeOutput(options.junit, junitReport(options.module, results)) && written;
    }
    if (!options.json.empty()) {
        written = writeOutput(options.json, jsonReport(options.module, results)) && written;
    }
    return written;
}

} // namespace

int validateModule(const ValidateOptions& options) {
    if (options.list) {
        listChecks();
        return 0;
    }
    if (options.listGroups) {
        listGroups();
        return 0;
    }
    if (!selectionKnown(options) || !imposeConditions(options)) {
        return 1;
    }
    const checks::Options run = checkOptions(options);
    if (options.workerFrom >= 0) {
        return checks::runWorker(options.module, run, static_cast<std::size_t>(options.workerFrom),
                                 options.workerChannel);
    }
    // A report on standard output is all it holds: the lines go to
    // standard error then.
    const std::vector<NamedPath> reports = {{"--junit", options.junit}, {"--json", options.json}};
    if (!oneOnStandardOutput(reports)) {
        return kUsageError;
    }
    if (!resultsStandApart({{"the module being checked", options.module}}, reports)) {
        return 1;
    }
    reportBeside(reports);
    // The path and the names given are shown escaped, each on the one line
    // it belongs to.
    std::fprintf(report(), "validate %s %s\n", terminalLine(options.module).c_str(),
                 terminalLine(runDescription(options)).c_str());
    std::vector<checks::Result> results;
    try {
        results = runChecks(options, run, checkLines(options));
    } catch (const StandardOutputLost&) {
        return 1; // told when the command returns
    }
    const std::size_t failed = printTotals(results);
    return writeReports(options, results) && failed == 0 ? 0 : 1;
}

} // namespace drovel::cli
