// The module's operations timed beside their floors, through the descriptor
// of the module file, as the host calls them. After the runs a summary gives
// each operation's time against its floor and the targets:
//   evaluation            at most 1.15 times its floor
//   first evaluation      at most 1.3 times its floor at every scene size,
//                         its cost growing linearly with the scene
//   allocations           none, but the one of create
// The targets are reported, not enforced: the exit code says only whether
// the benchmarks ran.
//
// Usage: drovel-bench [--module=PATH] [Google Benchmark options]
//   e.g. --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/allocation_count.h"
#include "bench/cases.h"

namespace drovel::bench {

namespace {

// Points to a local of main, set before the benchmarks are registered. The registered lambdas read
// it only when they run, while main is still in RunSpecifiedBenchmarks.
Cases* cases = nullptr;

constexpr std::uint32_t kSceneSizes[] = {10, 1000, 100000};

// Frame times at 30 per second from 1 s on, later than every lag used.
constexpr std::size_t kTimeCount = 1024;
// Filled by main before the first run, from 1.0 up to 1 + 1023/30 = 35.1 s; the loops go round it
// by modulo.
double frameTimes[kTimeCount];

// Turns totals into calls per iteration, so it must come after the timed loop, when the iteration
// count is complete. Its callers stop the counting in the argument, before this body runs, so heap
// use by the counter map itself is not counted.
void countHeap(benchmark::State& state, const HeapCalls& calls) {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["allocs"] = static_cast<double>(calls.allocations) / iterations;
    state.counters["frees"] = static_cast<double>(calls.releases) / iterations;
}

// Only the time changes between iterations, so consecutive calls do not ask for the same moment.
// The access is built once, before counting starts, to keep its setup out of both figures.
void evaluations(benchmark::State& state, const EvaluationCase& c) {
    MotionAccess access = motionAccess(1.0);
    std::size_t frame = 0;
    startCounting();
    for (auto _ : state) {
        access.time = frameTimes[frame++ % kTimeCount];
        c.entry(c.data, &access);
    }
    countHeap(state, stopCounting());
}

// Differs from evaluations in writing 0 to *c.unresolved before each call; without that, only the
// first iteration could start as a first evaluation. The write is inside the timed loop, so module
// and floors all carry its cost.
void firstEvaluations(benchmark::State& state, const EvaluationCase& c) {
    MotionAccess access = motionAccess(1.0);
    std::size_t frame = 0;
    startCounting();
    for (auto _ : state) {
        access.time = frameTimes[frame++ % kTimeCount];
        *c.unresolved = 0;
        c.entry(c.data, &access);
    }
    countHeap(state, stopCounting());
}

void saves(benchmark::State& state, const SaveCase& c) {
    startCounting();
    for (auto _ : state) {
        // Puts the block back to its start, so that each iteration saves from the same position
        // instead of adding to what the last one wrote.
        c.block->count = 0;
        c.entry(c.data, &c.stream);
    }
    countHeap(state, stopCounting());
}

void loads(benchmark::State& state, const LoadCase& c) {
    startCounting();
    for (auto _ : state) {
        // Rewinds the reading position, so that each iteration reads the same data again rather
        // than going on behind it.
        c.block->next = 0;
        c.entry(c.data, &c.stream);
    }
    countHeap(state, stopCounting());
}

void descriptions(benchmark::State& state) {
    // The entry and the instance are fetched before the loop, which leaves only the call itself to
    // be timed and counted.
    const DescribeEntry describe = cases->module().describe;
    void* instance = cases->describedInstance();
    startCounting();
    for (auto _ : state) {
        benchmark::DoNotOptimize(describe(instance));
    }
    countHeap(state, stopCounting());
}

// The floor of a create and destroy is the allocation itself.
void createAndDestroy(benchmark::State& state, Side side) {
    const HandlerEntries& module = cases->module();
    startCounting();
    for (auto _ : state) {
        if (side == Side::module) {
            module.destroy(module.create(nullptr, nullptr));
        } else {
            void* record = std::calloc(1, 80);
            // Makes the pointer observable; without it the compiler may remove the calloc and free
            // as a pair and time an empty loop.
            benchmark::DoNotOptimize(record);
            std::free(record);
        }
    }
    countHeap(state, stopCounting());
}

// These strings end the benchmark names, and the summary finds its runs by them: a change here
// must be made in printRatio, printLinearity and printAllocations too.
const char* sideName(Side side) {
    switch (side) {
    case Side::module: return "module";
    case Side::floor: return "floor";
    case Side::programFloor: return "program-floor";
    }
    return "";
}

// Needs at least one value, as it dereferences the result of min_element. Measured::best is
// reached through find, which turns away entries without times.
double minimum(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// Every benchmark also reports the minimum over its repetitions, the figure
// least disturbed by whatever else the machine does, which the summary uses.
template <typename Function>
void add(const std::string& name, Function&& function) {
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Function>(function))
        ->ComputeStatistics("min", minimum);
}

// Names follow operation/side, the keys the summary looks up. The lambdas capture side and objects
// by value because they run long after these loops have ended, and each fetches its case before
// its timed loop begins.
void registerBenchmarks() {
    for (Side side : {Side::module, Side::floor, Side::programFloor}) {
        const std::string suffix = std::string("/") + sideName(side);
        add("evaluate/fixed-lag" + suffix,
            [side](benchmark::State& s) { evaluations(s, cases->fixedLag(side)); });
        add("evaluate/lag-control" + suffix,
            [side](benchmark::State& s) { evaluations(s, cases->lagControl(side)); });
        add("evaluate/no-reference" + suffix,
            [side](benchmark::State& s) { evaluations(s, cases->noReference(side)); });
        for (std::uint32_t objects : kSceneSizes) {
            add("first-evaluation/" + std::to_string(objects) + suffix,
                [side, objects](benchmark::State& s) {
                    firstEvaluations(s, cases->firstEvaluation(side, objects));
                });
        }
        add("save" + suffix, [side](benchmark::State& s) { saves(s, cases->save(side)); });
        add("load" + suffix, [side](benchmark::State& s) { loads(s, cases->load(side)); });
    }
    // The program floor is left out, since createAndDestroy runs the same calloc and free for
    // every side but the module.
    for (Side side : {Side::module, Side::floor}) {
        add(std::string("create-destroy/") + sideName(side),
            [side](benchmark::State& s) { createAndDestroy(s, side); });
    }
    add("describe/module", descriptions);
}

// What the summary needs of every run: the time of each repetition, and the
// heap calls per iteration.
struct Measured {
    // The unit holds because add sets none and the library reports in nanoseconds by default.
    std::vector<double> nanoseconds;
    double allocations = 0.0;
    double releases = 0.0;

    double best() const { return minimum(nanoseconds); }
};

// Prints the usual console output through its base class and, on the side, gathers times and heap
// counts by benchmark name for printSummary, which must therefore wait until the runs are over.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            // Each repetition, or only the aggregates of them when the
            // repetitions themselves are not reported.
            const bool repetition = run.run_type == Run::RT_Iteration;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            // The function name has no suffix for repetitions, so all the repetitions of a
            // benchmark share one entry. An entry made here may stay without times; find treats it
            // as absent.
            Measured& measured = measured_[run.run_name.function_name];
            // With ten repetitions shown, ten times and their minimum are stored, and the extra
            // value leaves best unchanged. With only aggregates shown, the minimum arrives alone.
            // A single repetition has no aggregates and counts as itself.
            if (repetition || (aggregate && run.aggregate_name == "min")) {
                measured.nanoseconds.push_back(run.GetAdjustedCPUTime());
            }
            // The counts come from the mean, not the minimum, which could hide a repetition that
            // allocated. Keeping the largest value has the same purpose: counts of 0, 0 and 1 give
            // 1.
            if (repetition || (aggregate && run.aggregate_name == "mean")) {
                measured.allocations = std::max(measured.allocations, counter(run, "allocs"));
                measured.releases = std::max(measured.releases, counter(run, "frees"));
            }
        }
    }

    const Measured* find(const std::string& name) const {
        const auto found = measured_.find(name);
        return found == measured_.end() || found->second.nanoseconds.empty() ? nullptr
                                                                             : &found->second;
    }
    const std::map<std::string, Measured>& all() const { return measured_; }

private:
    // The names must match those countHeap sets; a counter that is absent reads as 0.
    static double counter(const Run& run, const char* name) {
        const auto found = run.counters.find(name);
        return found == run.counters.end() ? 0.0 : found->second.value;
    }

    std::map<std::string, Measured> measured_;
};

const char* verdict(double ratio, double target) {
    return ratio <= target ? "met" : "MISSED";
}

// Prints one row, or nothing when either side did not run, as under a benchmark filter. A target
// of 0 means there is none. With 12 ns against 10 ns the ratio is 1.200, which misses a target of
// 1.15.
void printRatio(const SummaryReporter& reporter, const std::string& operation, double target) {
    const Measured* module = reporter.find(operation + "/module");
    const Measured* floor = reporter.find(operation + "/floor");
    if (module == nullptr || floor == nullptr) {
        return;
    }
    const double ratio = module->best() / floor->best();
    std::printf("  %-24s %11.2f %11.2f %7.3f", operation.c_str(), module->best(), floor->best(),
                ratio);
    if (target > 0.0) {
        std::printf("  <= %.2f %-6s", target, verdict(ratio, target));
    } else {
        std::printf("  %-13s", "");
    }
    if (const Measured* programFloor = reporter.find(operation + "/program-floor")) {
        std::printf(" %11.2f %7.3f", programFloor->best(), module->best() / programFloor->best());
    }
    std::printf("\n");
}

// Linear cost shows as figures that stay level down the column: 1,000,000 ns for 100,000 objects
// is 10 ns each. Fixed costs weigh most in the row of 10 objects.
void printLinearity(const SummaryReporter& reporter) {
    std::printf("\nFirst evaluation per object in the scene (two scans visit each object):\n");
    std::printf("  %-10s %14s %14s\n", "objects", "module ns/obj", "floor ns/obj");
    for (std::uint32_t objects : kSceneSizes) {
        const std::string name = "first-evaluation/" + std::to_string(objects);
        const Measured* module = reporter.find(name + "/module");
        const Measured* floor = reporter.find(name + "/floor");
        if (module == nullptr || floor == nullptr) {
            continue;
        }
        std::printf("  %-10u %14.3f %14.3f\n", objects, module->best() / objects,
                    floor->best() / objects);
    }
}

void printAllocations(const SummaryReporter& reporter) {
    std::printf("\nHeap calls per call of the module (target: none, but create's one):\n");
    bool met = true;
    for (const auto& [name, measured] : reporter.all()) {
        // The length test comes first because size() is unsigned: for a shorter name size() - 7
        // would wrap round to a huge position, and compare would throw.
        if (name.size() < 7 || name.compare(name.size() - 7, 7, "/module") != 0) {
            continue;
        }
        const bool creates = name.rfind("create-destroy", 0) == 0;
        // Exact comparison works because equal totals divide to exactly 1.0. It is also stricter
        // than the printed figure: one extra allocation in a million iterations misses the target,
        // though %.3g still shows 1.
        const bool ok = creates ? measured.allocations == 1.0 && measured.releases == 1.0
                                : measured.allocations == 0.0 && measured.releases == 0.0;
        met = met && ok;
        std::printf("  %-34s allocations %.3g  frees %.3g%s\n", name.c_str(), measured.allocations,
                    measured.releases, ok ? "" : "   MISSED");
    }
    std::printf("  target %s\n", met ? "met" : "MISSED");
}

void printSummary(const SummaryReporter& reporter) {
    std::printf("\nModule against its floor, best CPU time per call over the repetitions.\n"
                "The floor is loaded from a library, as the module is; the program floor is the\n"
                "same code inside the benchmark program, without the boundary between images.\n");
    std::printf("  %-24s %11s %11s %7s  %-13s %11s %7s\n", "operation", "module ns", "floor ns",
                "ratio", "target", "program ns", "ratio");
    printRatio(reporter, "evaluate/fixed-lag", 1.15);
    printRatio(reporter, "evaluate/lag-control", 1.15);
    printRatio(reporter, "evaluate/no-reference", 1.15);
    for (std::uint32_t objects : kSceneSizes) {
        printRatio(reporter, "first-evaluation/" + std::to_string(objects), 1.3);
    }
    printRatio(reporter, "save", 0.0);
    printRatio(reporter, "load", 0.0);
    printRatio(reporter, "create-destroy", 0.0);
    // Describe is registered for the module alone, so its row has a time but no ratio.
    if (const Measured* describe = reporter.find("describe/module")) {
        std::printf("  %-24s %11.2f\n", "describe", describe->best());
    }
    printLinearity(reporter);
    printAllocations(reporter);
}

} // namespace

} // namespace drovel::bench

int main(int argc, char** argv) {
    using namespace drovel::bench;
    // Must come before the library sees the arguments: ReportUnrecognizedArguments would reject
    // --module and end the program with 2.
    const std::string path = modulePathFromArguments(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    std::string error;
    const std::unique_ptr<LoadedModule> module = LoadedModule::open(path, error);
    // The floors are opened only if the module was, so error keeps the first reason and the one
    // null check below covers both failures.
    const FloorEntries* floors = module ? openFloorLibrary(DROVEL_FLOOR_FILE, error) : nullptr;
    if (floors == nullptr) {
        std::fprintf(stderr, "drovel-bench: %s\n", error.c_str());
        return 2;
    }
    for (std::size_t i = 0; i < kTimeCount; ++i) {
        frameTimes[i] = 1.0 + static_cast<double>(i) / 30.0;
    }
    // Declared after module and so destroyed before it, which keeps the module's entries callable
    // for as long as the cases exist.
    Cases all(module->entries(), *floors);
    cases = &all;
    registerBenchmarks();

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
