/*
 * Turns run options into an ordered plan of checks and carries it out on one module file, giving a
 * result for each step reached. validateFile drives the run: planOf puts the load first,
 * loadModule opens the file, and runStep makes the later steps on the module it gave. A
 * ProcessWatch spans the load and each check, and can turn a pass into a FAIL. Loaded modules go
 * into a list shared by the whole process, which unloadKeptModules empties; pointers from
 * loadModule are dead after that.
 */
#include "host/checks/suite.h"

#include "host/checks/groups.h"
#include "host/testhost/entry_call.h"
#include "host/testhost/host_faults.h"
#include "host/testhost/process_state.h"
#include "host/testhost/thread_watch.h"

namespace drovel::checks {

namespace {

// FNV-1a: the same on every build, unlike std::hash.
std::uint32_t nameHash(const Check& check) {
    std::uint32_t hash = 2166136261u;
    for (const char* part : {check.group, "/", check.name}) {
        // Hashes the text "group/name" byte by byte, so renaming a check or its group changes what
        // it draws. The cast keeps bytes above 127 the same where char is signed, and the product
        // wraps modulo 2^32.
        for (const char* c = part; *c != '\0'; ++c) {
            hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
        }
    }
    return hash;
}

// The modules checked in this process, kept loaded to its end. Reachable
// from here, so that a leak checker does not count the records themselves.
std::vector<testhost::ModuleLibrary*>& keptModules() {
    // The vector is allocated and not deleted, so it can still be used while static objects are
    // destroyed at exit.
    static auto* kept = new std::vector<testhost::ModuleLibrary*>();
    return *kept;
}

// Both filters must hold: group "a" with check "b/c" selects nothing.
bool selected(const Check& check, const Options& options) {
    if (!options.group.empty() && options.group != check.group) {
        return false;
    }
    return options.check.empty() || options.check == std::string(check.group) + "/" + check.name;
}

} // namespace

namespace {

// The groups in the order they run. A group is listed, and can be run,
// before it has a check.
struct Group {
    const char* name;
    std::vector<CheckRow> (*checks)();
};

// Each entry of groups.def becomes one row: a group called x gives {"x", xChecks}, so a function
// of that name must exist. The about text is dropped here.
constexpr Group kGroups[] = {
#define DROVEL_CHECK_GROUP(group, about) {#group, group##Checks},
#include "host/checks/groups.def"
#undef DROVEL_CHECK_GROUP
};

} // namespace

std::vector<Check> allChecks() {
    std::vector<Check> all;
    for (const Group& group : kGroups) {
        for (const CheckRow& row : group.checks()) {
            // The row's fields go in by position, and Check has run before about while CheckRow
            // has them the other way round.
            all.push_back(Check{group.name, row.name, row.run, row.about});
        }
    }
    return all;
}

std::vector<std::string> groups() {
    std::vector<std::string> names;
    for (const Group& group : kGroups) {
        names.emplace_back(group.name);
    }
    return names;
}

const Check& loadCheck() {
    // The null run function is what Step::isLoad() tests, so this check must go to loadModule and
    // not to runStep, which would call it.
    static const Check load{"descriptor", "loads", nullptr,
                            "The file loads as a library of this machine and exports "
                            "_mod_descrip with the sync word 0x04121994."};
    return load;
}

std::vector<Check> listedChecks() {
    std::vector<Check> listed{loadCheck()};
    const std::vector<Check> all = allChecks();
    listed.insert(listed.end(), all.begin(), all.end());
    return listed;
}

std::vector<Step> planOf(const Options& options) {
    // The load is planned once, whatever the filters and the repeat count.
    std::vector<Step> plan{Step{loadCheck(), 1, options.seed}};
    if (options.check == "descriptor/loads") {
        return plan;
    }
    const std::vector<Check> all = allChecks();
    for (int round = 1; round <= options.repeat; ++round) {
        // Seed 7 with repeat 3 gives rounds seeded 7, 8 and 9. The sum is unsigned, so it wraps
        // past the largest seed.
        const std::uint32_t seed = options.seed + static_cast<std::uint32_t>(round - 1);
        for (const Check& check : all) {
            if (selected(check, options)) {
                plan.push_back(Step{check, round, seed});
            }
        }
    }
    return plan;
}

const testhost::ModuleLibrary* loadModule(const std::string& path, const Options& options,
                                          Result& result) {
    std::string error;
    const ProcessWatch watch;
    std::unique_ptr<testhost::ModuleLibrary> opened;
    {
        // The library's own initialisers run in the load: an entry too.
        const testhost::threads::EntryWatch threads("the library's load");
        opened = testhost::ModuleLibrary::open(path, error);
    }
    // Filled in before the null return, so a failed load is reported too. A file that loads but
    // disturbs the process gets a FAIL here, yet its module is still returned and the run goes on.
    result = Result{
        "descriptor", "loads", 1, options.seed,
        watch.held(Outcome{opened != nullptr,
                           "the file loads and exports _mod_descrip with the sync word 0x04121994",
                           opened ? "it does" : error})};
    if (!opened) {
        return nullptr;
    }
    // Never closed, as a host keeps its plug-ins to the end.
    keptModules().push_back(opened.release());
    return keptModules().back();
}

ProcessWatch::ProcessWatch()
    : before_(testhost::captureProcessState()), watched_(testhost::threads::watching()) {
    // Results dropped on purpose: what was recorded before this span must not be charged to it.
    testhost::threads::takeStarted();
    testhost::takeNotedProcessChanges();
    testhost::threads::watch(true);
}

ProcessWatch::~ProcessWatch() {
    // Puts back the setting found at construction rather than switching the watch off, so an
    // enclosing watch goes on.
    testhost::threads::watch(watched_);
}

Outcome ProcessWatch::held(Outcome outcome) const {
    std::string told;
    const auto tell = [&told](const std::string& what) {
        told += (told.empty() ? "" : "; ") + what;
    };
    for (const std::string& entry : testhost::threads::takeStarted()) {
        tell("the module started a thread in " + entry);
    }
    const std::vector<std::string> changes =
        testhost::processChanges(before_, testhost::captureProcessState());
    for (const std::string& change : testhost::takeNotedProcessChanges()) {
        tell(change);
    }
    for (const std::string& change : changes) {
        tell(change);
    }
    // Only differences from the state captured at construction call for restoring; noted changes
    // alone are just told.
    if (!changes.empty()) testhost::restoreProcessState(before_);
    if (told.empty()) {
        return outcome;
    }
    // A check that had already failed keeps its expected text and has the changes added to its
    // got. One that passed or was skipped becomes a new FAIL.
    if (!outcome.passed && !outcome.skipped) {
        outcome.got += "; and " + told;
        return outcome;
    }
    return Outcome{false,
                   "the host's process as the module found it: no thread of the module's own, and "
                   "the locale, the floating-point modes, the umask, the working folder and the "
                   "environment unchanged",
                   told};
}

void unloadKeptModules() {
    for (testhost::ModuleLibrary* module : keptModules()) {
        if (module->descriptor().shutdown != nullptr) {
            // Shutdown must come before the delete, while the module's code is still loaded.
            testhost::callEntry("shutdown", module->descriptor().shutdown);
        }
        delete module;
    }
    // Leaves no deleted pointers behind, so a second call does nothing.
    keptModules().clear();
}

namespace {

// What the test host could not answer while the check ran, as its FAIL.
Outcome withHostFaults(Outcome outcome) {
    const std::vector<std::string> faults = testhost::takeHostFaults();
    if (faults.empty()) {
        return outcome;
    }
    std::string told;
    for (const std::string& fault : faults) {
        told += (told.empty() ? "" : "; ") + fault;
    }
    // The faults replace the check's own got, even if it had failed; its expected text stays when
    // it has one.
    return Outcome{
        false, outcome.expected.empty() ? "a check the test host can carry out" : outcome.expected,
        "the test host could not go on: " + told};
}

} // namespace

Result runStep(const testhost::ModuleLibrary& module, const Step& step, const Options& options) {
    // Clears faults left from earlier, which withHostFaults would otherwise blame on this check.
    testhost::takeHostFaults();
    // Each check draws from its own generator: one check's draws do not
    // change another's, and a filtered run repeats a full one.
    std::seed_seq seeds{step.seed, nameHash(step.check)};
    std::mt19937 random(seeds);
    Context context{module, random, options.conditions, step.seed};
    Outcome outcome;
    const ProcessWatch watch;
    try {
        outcome = step.check.run(context);
    } catch (const CheckStopped& stopped) {
        outcome = stopped.outcome();
    } catch (const std::exception& fault) {
        outcome = Outcome{false, "a check the test host can carry out",
                          std::string("the test host stopped: ") + fault.what()};
    }
    return Result{step.check.group, step.check.name, step.round, step.seed,
                  withHostFaults(watch.held(std::move(outcome)))};
}

std::vector<Result> validateFile(const std::string& path, const Options& options,
                                 const Observer& observer) {
    std::vector<Result> results;
    const std::vector<Step> plan = planOf(options);
    const testhost::ModuleLibrary* module = nullptr;
    for (const Step& step : plan) {
        if (observer.started) observer.started(step.check.group, step.check.name, step.round);
        Result result;
        if (step.isLoad()) {
            module = loadModule(path, options, result);
        } else {
            // The plan starts with the load, and the loop ends if that gives null, so module is
            // set by the time a check gets here.
            result = runStep(*module, step, options);
        }
        if (observer.finished) observer.finished(result);
        results.push_back(std::move(result));
        // A module that does not load leaves nothing else to check.
        if (module == nullptr) {
            break;
        }
    }
    return results;
}

} // namespace drovel::checks
