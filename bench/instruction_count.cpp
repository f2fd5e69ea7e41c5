// Runs one measured situation a given number of times, for callgrind to
// count the instructions of each call (bench/callgrind.sh toggles collection
// on the module's entry or the floor's). Nothing here is timed.
//
// Usage: drovel-bench-count [--module=PATH] CASE SIDE CALLS
//   CASE  fixed-lag | lag-control | no-reference | first-evaluation-N |
//         save | load | describe
//   SIDE  module | floor
//   or:   drovel-bench-count [--module=PATH] --all CALLS   (every case, both sides)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/cases.h"

namespace drovel::bench {

namespace {

void evaluate(const EvaluationCase& c, long calls) {
    MotionAccess access = motionAccess(1.0);
    for (long i = 0; i < calls; ++i) {
        // The time moves in steps of a thirtieth and wraps: call 0 is at 1.0, call 30 at 2.0, call
        // 1023 at 35.1 and call 1024 at 1.0 again, so it stays small however many calls are made.
        access.time = 1.0 + static_cast<double>(i % 1024) / 30.0;
        // Done before the entry is called, so the store is not part of the entry's own
        // instructions.
        if (c.unresolved != nullptr) {
            *c.unresolved = 0;
        }
        c.entry(c.data, &access);
    }
}

void save(const SaveCase& c, long calls) {
    for (long i = 0; i < calls; ++i) {
        // A save writes eight lines, so without this the block would be full after two, and later
        // calls would take writeLine's path for dropped lines.
        c.block->count = 0;
        c.entry(c.data, &c.stream);
    }
}

void load(const LoadCase& c, long calls) {
    for (long i = 0; i < calls; ++i) {
        // Without the rewind, every load after the first would read empty lines.
        c.block->next = 0;
        c.entry(c.data, &c.stream);
    }
}

// False for a case or side it does not know.
bool run(Cases& cases, const std::string& name, const std::string& sideName, long calls) {
    // Refused here because the conversion below turns anything but "module" into the floor.
    if (sideName != "module" && sideName != "floor") {
        return false;
    }
    const Side side = sideName == "module" ? Side::module : Side::floor;
    constexpr char kFirst[] = "first-evaluation-";
    if (name == "fixed-lag") {
        evaluate(cases.fixedLag(side), calls);
    } else if (name == "lag-control") {
        evaluate(cases.lagControl(side), calls);
    } else if (name == "no-reference") {
        evaluate(cases.noReference(side), calls);
    } else if (name.rfind(kFirst, 0) == 0) {
        // sizeof counts the NUL, so the offset is the 17 characters of the prefix:
        // "first-evaluation-1000" leaves "1000".
        const long objects = std::atol(name.c_str() + sizeof kFirst - 1);
        // atol gives 0 for text with no number, so a missing or malformed size is refused here
        // too.
        if (objects <= 0) {
            return false;
        }
        evaluate(cases.firstEvaluation(side, static_cast<std::uint32_t>(objects)), calls);
    } else if (name == "save") {
        save(cases.save(side), calls);
    } else if (name == "load") {
        load(cases.load(side), calls);
    } else if (name == "describe" && side == Side::module) {
        // The description has no floor, so "describe" with "floor" falls through to the refusal
        // below.
        void* instance = cases.describedInstance();
        for (long i = 0; i < calls; ++i) {
            cases.module().describe(instance);
        }
    } else {
        return false;
    }
    return true;
}

// Each entry must be a name that run knows: main ignores the result under --all, so a misspelt one
// would be passed over in silence.
constexpr const char* kAllCases[] = {
    "fixed-lag",
    "lag-control",
    "no-reference",
    "first-evaluation-10",
    "first-evaluation-1000",
    "first-evaluation-100000",
    "save",
    "load",
    "describe",
};

} // namespace

} // namespace drovel::bench

int main(int argc, char** argv) {
    using namespace drovel::bench;
    const std::string path = modulePathFromArguments(argc, argv);
    // The counts here and below assume that the --module option is no longer among the arguments.
    const bool all = argc == 3 && std::strcmp(argv[1], "--all") == 0;
    if (!all && argc != 4) {
        std::fprintf(stderr,
                     "usage: %s [--module=PATH] CASE module|floor CALLS\n"
                     "       %s [--module=PATH] --all CALLS\n",
                     argv[0], argv[0]);
        return 2;
    }
    // CALLS comes last in both forms. Text that is no number gives 0, and then the case is set up
    // but never called.
    const long calls = std::atol(argv[argc - 1]);
    std::string error;
    const std::unique_ptr<LoadedModule> module = LoadedModule::open(path, error);
    // When the module fails to open, floors stays null and error still tells why, so one check
    // covers both failures.
    const FloorEntries* floors = module ? openFloorLibrary(DROVEL_FLOOR_FILE, error) : nullptr;
    if (floors == nullptr) {
        std::fprintf(stderr, "drovel-bench-count: %s\n", error.c_str());
        return 2;
    }
    // Declared after module and so destroyed before it, which matters because the destructor calls
    // the module's destroy.
    Cases cases(module->entries(), *floors);
    if (all) {
        for (const char* name : kAllCases) {
            run(cases, name, "module", calls);
            // For "describe" this returns false and runs nothing, which is expected.
            run(cases, name, "floor", calls);
        }
        return 0;
    }
    if (!run(cases, argv[1], argv[2], calls)) {
        std::fprintf(stderr, "drovel-bench-count: no case %s for %s\n", argv[1], argv[2]);
        return 2;
    }
    return 0;
}
