// The simulator over generated scenes of chains of followers: each chain a
// leader and followers that each trail the one before by 0.25 s.
//   RunFrames/f               100 chains of depth 10 (1,000 followers) over
//                             f frames, in the process: the time per frame
//                             stays the same from 1,000 to 100,000 frames
//   RunChainDepth/d           10 chains of depth d, 200 frames: the time per
//                             frame grows linearly with d
//   RunCommand/f/csv          `drovel-host run` of the 1,000 followers over f
//                             frames as a child process, the table (every
//                             1,000th frame), the plot and, with csv 1, the
//                             CSV written to files in a folder of its own:
//                             its peak memory (peak_MB) stays the same
//   FirstFrame                the first frame of 1,000 chains of depth 10
//                             (10,000 followers, 11,000 objects), where each
//                             follower looks its two names up among all
//                             objects, per visited object
//   ItemWalk/host             a module's walk over 11,000 objects by name
//                             (firstItem, nextItem, itemName, strcmp) through
//                             the simulator's Host (0) and the benchmark
//                             host (1), per visited object
// Evaluations per frame are counted where the module is evaluated. Nothing
// here is checked: the figures are for docs/performance.md.
//
// Usage: drovel-bench-simulator [--module=PATH] [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "bench/bench_host.h"
#include "bench/loaded_module.h"
#include "host/simulator/scene_file.h"
#include "host/simulator/simulator.h"
#include "host/testhost/module_library.h"

namespace drovel::bench {

namespace {

std::unique_ptr<testhost::ModuleLibrary> library;
std::string modulePath;

simulator::SceneObject leader(int chain, int frames, double fps) {
    simulator::SceneObject object;
    object.name = "Leader " + std::to_string(chain);
    const double end = frames / fps;
    for (int k = 0; k <= 8; ++k) {
        const double t = end * k / 8.0;
        for (int channel : {testhost::X, testhost::Y, testhost::Z, testhost::H}) {
            object.keys.push_back(simulator::SceneKey{channel,
                                                      t,
                                                      (k % 3) * 1.5 - channel + chain * 0.01,
                                                      testhost::Interpolation::Smooth,
                                                      {},
                                                      0});
        }
    }
    return object;
}

simulator::SceneObject follower(const std::string& name, const std::string& reference,
                                const std::string& lag = "0.250000") {
    simulator::SceneObject object;
    object.name = name;
    simulator::SceneModifier modifier;
    modifier.server = DROVEL_SERVER_NAME;
    modifier.block = {"DROVEL_START", "LAG_RATE " + lag, "ELEMENT 0.000000", "CTRL",
                      "none",         "REFERENCE",       reference,          "DROVEL_END"};
    object.modifier = modifier;
    return object;
}

simulator::SceneFile chains(int count, int depth, int frames, double fps = 24.0,
                            const std::string& lag = "0.250000") {
    simulator::SceneFile scene;
    scene.path = "generated";
    scene.fps = fps;
    scene.firstFrame = 0;
    scene.lastFrame = frames - 1;
    for (int c = 0; c < count; ++c) {
        scene.objects.push_back(leader(c, frames, scene.fps));
        std::string previous = scene.objects.back().name;
        for (int d = 1; d <= depth; ++d) {
            const std::string name = "Chain " + std::to_string(c) + "." + std::to_string(d);
            scene.objects.push_back(follower(name, previous, lag));
            previous = name;
        }
    }
    return scene;
}

void perFrame(benchmark::State& state, double frames, std::size_t evaluations) {
    // Seconds per frame, shown by the reporter with its SI prefix (u, m).
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (evaluations != 0) {
        state.counters["evaluations_per_frame"] = static_cast<double>(evaluations) / frames;
    }
}

// A simulator made anew for each iteration over the scene that makeScene
// gives, and only work on it timed; the evaluations of the last iteration.
template <typename MakeScene, typename Work>
std::size_t timeWork(benchmark::State& state, MakeScene makeScene, Work work) {
    std::size_t evaluations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto simulator = std::make_unique<simulator::Simulator>(*library, makeScene());
        state.ResumeTiming();
        work(*simulator);
        state.PauseTiming();
        evaluations = simulator->evaluations();
        simulator.reset();
        state.ResumeTiming();
    }
    return evaluations;
}

// Every frame of the simulator's scene, its poses left unread.
void runAll(simulator::Simulator& simulator) {
    simulator.run([](int, const std::vector<simulator::Pose>& poses) {
        benchmark::DoNotOptimize(poses.data());
    });
}

void runScene(benchmark::State& state, int count, int depth, int frames) {
    const std::size_t evaluations = timeWork(
        state, [&] { return chains(count, depth, frames); }, runAll);
    perFrame(state, frames, evaluations);
    state.counters["followers"] = count * depth;
}

void RunFrames(benchmark::State& state) {
    runScene(state, 100, 10, static_cast<int>(state.range(0)));
}
BENCHMARK(RunFrames)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void RunChainDepth(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    runScene(state, 10, depth, 200);
    state.SetComplexityN(depth);
}
BENCHMARK(RunChainDepth)
    ->RangeMultiplier(2)
    ->Range(1, 32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity();

// The lag in milliseconds as the scene file writes it ("%f" of seconds).
std::string lagText(std::int64_t milliseconds) {
    const std::string digits = std::to_string(milliseconds);
    const std::string padded = std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
    return padded.substr(0, padded.size() - 3) + "." + padded.substr(padded.size() - 3) + "000";
}

// One chain of depth d, lag l ms, at fps frames per second over f frames:
// evaluations per follower-frame and the time per frame. The poses of a
// lag of whole frames are asked for again a few frames later; at 24 fps a
// frame time less the lag is not always bit for bit the earlier frame's
// time, and the times that differ are new poses (distinct_per_follower_
// frame counts them: every one needs an evaluation of its own).
void Chain(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    const double fps = static_cast<double>(state.range(2));
    const std::string lag = lagText(state.range(3));
    std::size_t evaluations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto simulator =
            std::make_unique<simulator::Simulator>(*library, chains(1, depth, frames, fps, lag));
        state.ResumeTiming();
        simulator->run([](int, const std::vector<simulator::Pose>& poses) {
            benchmark::DoNotOptimize(poses.data());
        });
        state.PauseTiming();
        evaluations = simulator->evaluations();
        simulator.reset();
        state.ResumeTiming();
    }
    perFrame(state, frames, 0);
    state.counters["evaluations_per_follower_frame"] =
        static_cast<double>(evaluations) / (static_cast<double>(depth) * frames);
    state.SetLabel("depth " + std::to_string(depth) + ", " + std::to_string(frames) +
                   " frames at " + std::to_string(state.range(2)) + " fps, lag " + lag);
}
BENCHMARK(Chain)
    ->Args({1000, 1000, 24, 250})
    ->Args({1000, 1000, 32, 250})
    ->Args({300, 1000, 24, 250})
    ->Args({300, 1000, 32, 250})
    ->Args({10, 1000, 24, 250})
    ->Args({10, 1000, 24, 1000})
    ->Args({10, 1000, 24, 2000})
    ->Args({10, 1000, 24, 10000})
    ->Args({10, 1000, 30, 10000})
    ->Args({10, 1000, 60, 10000})
    ->Args({10, 1000, 24, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// A follower that trails itself by 0.1 s over f frames at 24 fps. Each
// frame's pose needs the poses at every 0.1 s before it, down to time 0,
// and no two frames share one of these times: the work of a frame grows
// with its time, whatever is kept.
void SelfTrailing(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const auto selfTrailing = [&] {
        simulator::SceneFile scene = chains(1, 0, frames);
        scene.objects.push_back(follower("Self", "Self", "0.100000"));
        return scene;
    };
    perFrame(state, frames, timeWork(state, selfTrailing, runAll));
}
BENCHMARK(SelfTrailing)
    ->Arg(1200)
    ->Arg(2400)
    ->Arg(4800)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// What `run --html` asks of the simulator: every frame's poses and every
// follower's read of its reference at that frame; evaluations per
// follower-frame, with the reads (1) and without (0).
void RunWithReads(benchmark::State& state) {
    const bool reads = state.range(0) != 0;
    constexpr int kFrames = 200;
    std::size_t followers = 0;
    const auto readAll = [&](simulator::Simulator& simulator) {
        followers = simulator.followers().size();
        simulator.run([&](int frame, const std::vector<simulator::Pose>& poses) {
            benchmark::DoNotOptimize(poses.data());
            if (reads) {
                const double time = simulator.scene().timeOfFrame(frame);
                for (const auto& f : simulator.followers()) {
                    benchmark::DoNotOptimize(simulator.referenceReadAt(f, time));
                }
            }
        });
    };
    const std::size_t evaluations = timeWork(
        state, [] { return chains(100, 10, kFrames); }, readAll);
    perFrame(state, kFrames, 0);
    state.counters["evaluations_per_follower_frame"] =
        static_cast<double>(evaluations) / (static_cast<double>(followers) * kFrames);
    state.SetLabel(reads ? "poses and reads" : "poses");
}
BENCHMARK(RunWithReads)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

#if !defined(_WIN32)
// drovel-host as a user runs it, in a folder of its own; its peak resident
// memory from the kernel's count for a child.
void RunCommand(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const bool csv = state.range(1) != 0;
    char pattern[] = "/tmp/drovel-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path folder(pattern);
    const std::string scene = (folder / "chains.scene").string();
    simulator::writeSceneFile(chains(100, 10, frames), scene);
    const std::string table = (folder / "table.txt").string();
    const std::string plot = (folder / "plot.svg").string();
    const std::string rows = (folder / "run.csv").string();
    long peakKilobytes = 0;
    bool ran = true;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            if (std::freopen(table.c_str(), "w", stdout) == nullptr) _exit(127);
            std::vector<const char*> args = {
                DROVEL_HOST_FILE, "--module", modulePath.c_str(), "run", scene.c_str(), "--step",
                "1000",           "--svg",    plot.c_str()};
            if (csv) {
                args.push_back("--csv");
                args.push_back(rows.c_str());
            }
            args.push_back(nullptr);
            execv(args[0], const_cast<char* const*>(args.data()));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        ran = ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        peakKilobytes = std::max(peakKilobytes, usage.ru_maxrss);
    }
    std::error_code ignored;
    const std::uintmax_t csvBytes = csv ? std::filesystem::file_size(rows, ignored) : 0;
    state.counters["csv_MB"] = ignored ? 0.0 : static_cast<double>(csvBytes) / 1e6;
    std::filesystem::remove_all(folder, ignored);
    if (!ran) {
        state.SkipWithError("drovel-host run failed");
        return;
    }
    perFrame(state, frames, 0);
    state.counters["peak_MB"] = static_cast<double>(peakKilobytes) / 1024.0;
}
BENCHMARK(RunCommand)
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
#endif

// The module's walk over every object by name, as its name lookup makes it,
// for a name that no object has.
std::size_t walk(const ItemInfoService& info, const char* name) {
    std::size_t visited = 0;
    for (ItemId id = info.firstItem(DROVEL_ITEM_TYPE_OBJECT, 0); id != 0; id = info.nextItem(id)) {
        const char* candidate = info.itemName(id);
        benchmark::DoNotOptimize(candidate != nullptr && std::strcmp(name, candidate) == 0);
        ++visited;
    }
    return visited;
}

constexpr std::uint32_t kWalkedObjects = 11000;

// The walked objects, with the same names on both sides: the benchmark
// host's.
simulator::SceneFile walkedScene() {
    setScene(kWalkedObjects);
    simulator::SceneFile scene;
    scene.path = "generated";
    for (std::uint32_t id = 1; id <= kWalkedObjects; ++id) {
        simulator::SceneObject object;
        object.name = objectName(id);
        scene.objects.push_back(object);
    }
    return scene;
}

void ItemWalk(benchmark::State& state) {
    const bool benchHost = state.range(0) != 0;
    simulator::Simulator simulator(*library, walkedScene());
    const ItemInfoService& info = benchHost ? itemInfo() : simulator.host().itemInfoService();
    std::size_t visited = 0;
    for (auto _ : state) {
        visited += walk(info, "Item 99999x");
    }
    state.counters["per_object"] = benchmark::Counter(
        static_cast<double>(visited), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(benchHost ? "benchmark host" : "simulator's Host");
}
BENCHMARK(ItemWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same walk, a fixed number of times in one iteration, for an
// instruction count of the item services (callgrind toggled on the
// services' entries, run with 1 and with 11 walks: the difference over
// 10 walks of 11,000 objects is the count per visited object).
void ItemWalkCount(benchmark::State& state) {
    const bool benchHost = state.range(0) != 0;
    const auto walks = static_cast<int>(state.range(1));
    simulator::Simulator simulator(*library, walkedScene());
    const ItemInfoService& info = benchHost ? itemInfo() : simulator.host().itemInfoService();
    std::size_t visited = 0;
    for (auto _ : state) {
        for (int k = 0; k < walks; ++k) {
            visited += walk(info, "Item 99999x");
        }
    }
    state.counters["visited"] = static_cast<double>(visited);
    state.SetLabel(benchHost ? "benchmark host" : "simulator's Host");
}
BENCHMARK(ItemWalkCount)->Args({0, 1})->Args({0, 11})->Args({1, 1})->Args({1, 11})->Iterations(1);

void FirstFrame(benchmark::State& state) {
    constexpr int kChains = 1000, kDepth = 10;
    std::size_t evaluations = 0;
    double visited = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto simulator =
            std::make_unique<simulator::Simulator>(*library, chains(kChains, kDepth, 2));
        const std::size_t objects = simulator->scene().objects.size();
        visited = 0;
        for (const auto& f : simulator->followers()) {
            // Its lag-control name ("none") matches no object, its reference
            // is the object just before it.
            visited += static_cast<double>(objects + f.object);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(simulator->evaluateFrame(0));
        state.PauseTiming();
        evaluations = simulator->evaluations();
        simulator.reset();
        state.ResumeTiming();
    }
    state.counters["visited"] = visited;
    state.counters["per_visited_object"] =
        benchmark::Counter(visited * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["evaluations"] = static_cast<double>(evaluations);
}
BENCHMARK(FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

} // namespace drovel::bench

int main(int argc, char** argv) {
    drovel::bench::modulePath = drovel::bench::modulePathFromArguments(argc, argv);
    std::string error;
    drovel::bench::library =
        drovel::testhost::ModuleLibrary::open(drovel::bench::modulePath, error);
    if (!drovel::bench::library) {
        std::fprintf(stderr, "drovel-bench-simulator: %s\n", error.c_str());
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    drovel::bench::library.reset();
    return 0;
}
