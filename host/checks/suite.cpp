#include "host/checks/suite.h"

#include "host/checks/check_kit.h"

namespace drovel::checks {

namespace {

// FNV-1a: the same on every build, unlike std::hash.
std::uint32_t nameHash(const Check& check) {
    std::uint32_t hash = 2166136261u;
    for (const char* part : {check.group, "/", check.name}) {
        for (const char* c = part; *c != '\0'; ++c) {
            hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
        }
    }
    return hash;
}

// The modules checked in this process, kept loaded to its end. Reachable
// from here, so that a leak checker does not count the records themselves.
std::vector<host::ModuleLibrary*>& keptModules() {
    static auto* kept = new std::vector<host::ModuleLibrary*>();
    return *kept;
}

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
    std::vector<Check> (*checks)();
};

constexpr Group kGroups[] = {
    {"descriptor", descriptorChecks},   {"activation", activationChecks},
    {"instance", instanceChecks},       {"heap", heapChecks},
    {"evaluation", evaluationChecks},   {"fingerprint", fingerprintChecks},
    {"persistence", persistenceChecks}, {"panel", panelChecks},
    {"hostile", hostileChecks},         {"lifecycle", lifecycleChecks},
};

} // namespace

std::vector<Check> allChecks() {
    std::vector<Check> all;
    for (const Group& group : kGroups) {
        const std::vector<Check> checks = group.checks();
        all.insert(all.end(), checks.begin(), checks.end());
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

std::vector<Result> validateFile(const std::string& path, const Options& options,
                                 const Observer& observer) {
    std::vector<Result> results;
    auto finish = [&](Result result) {
        if (observer.finished) observer.finished(result);
        results.push_back(std::move(result));
    };
    auto start = [&](const std::string& group, const std::string& name, int round) {
        if (observer.started) observer.started(group, name, round);
    };

    // A module that does not load leaves nothing else to check.
    start("descriptor", "loads", 1);
    std::string error;
    std::unique_ptr<host::ModuleLibrary> opened = host::ModuleLibrary::open(path, error);
    finish(Result{"descriptor", "loads", 1, options.seed,
                  Outcome{opened != nullptr,
                          "the file loads and exports _mod_descrip with the sync word 0x04121994",
                          opened ? "it does" : error}});
    if (!opened) {
        return results;
    }
    // Never closed, as a host keeps its plug-ins to the end.
    keptModules().push_back(opened.release());
    const host::ModuleLibrary& module = *keptModules().back();
    for (int round = 1; round <= options.repeat; ++round) {
        const std::uint32_t seed = options.seed + static_cast<std::uint32_t>(round - 1);
        for (const Check& check : allChecks()) {
            if (!selected(check, options)) {
                continue;
            }
            start(check.group, check.name, round);
            // Each check draws from its own generator: one check's draws do
            // not change another's, and a filtered run repeats a full one.
            std::seed_seq seeds{seed, nameHash(check)};
            std::mt19937 random(seeds);
            Context context{module, random, options.conditions, seed};
            finish(Result{check.group, check.name, round, seed, check.run(context)});
        }
    }
    return results;
}

} // namespace drovel::checks
