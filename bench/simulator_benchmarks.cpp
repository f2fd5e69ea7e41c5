// The simulator's `run` over generated scenes of chains of followers: each
// chain a leader and followers that each trail the one before by 0.25 s.
//   RunThousandFollowers  100 chains of depth 10, 1,000 frames
//   RunChainDepth/d       10 chains of depth d, 200 frames: the time per frame
//                         grows linearly with d (the fitted complexity and the
//                         evaluations per frame say so)
//
// Usage: drovel-bench-simulator [--module=PATH] [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/module_library.h"
#include "host/scene_file.h"
#include "host/simulator.h"

namespace drovel::bench {

namespace {

std::unique_ptr<host::ModuleLibrary> library;

host::SceneObject leader(int chain, int frames, double fps) {
    host::SceneObject object;
    object.name = "Leader " + std::to_string(chain);
    const double end = frames / fps;
    for (int k = 0; k <= 8; ++k) {
        const double t = end * k / 8.0;
        for (int channel : {host::X, host::Y, host::Z, host::H}) {
            object.keys.push_back(host::SceneKey{channel, t, (k % 3) * 1.5 - channel + chain * 0.01,
                                                 host::Interpolation::Smooth, {}, 0});
        }
    }
    return object;
}

host::SceneObject follower(const std::string& name, const std::string& reference) {
    host::SceneObject object;
    object.name = name;
    host::SceneModifier modifier;
    modifier.server = "Drovel";
    modifier.block = {"DROVEL_START", "LAG_RATE 0.250000", "ELEMENT 0.000000", "CTRL",
                      "none",         "REFERENCE",         reference,          "DROVEL_END"};
    object.modifier = modifier;
    return object;
}

host::SceneFile chains(int count, int depth, int frames) {
    host::SceneFile scene;
    scene.path = "generated";
    scene.fps = 24.0;
    scene.firstFrame = 0;
    scene.lastFrame = frames - 1;
    for (int c = 0; c < count; ++c) {
        scene.objects.push_back(leader(c, frames, scene.fps));
        std::string previous = scene.objects.back().name;
        for (int d = 1; d <= depth; ++d) {
            const std::string name = "Chain " + std::to_string(c) + "." + std::to_string(d);
            scene.objects.push_back(follower(name, previous));
            previous = name;
        }
    }
    return scene;
}

void runScene(benchmark::State& state, int count, int depth, int frames) {
    std::size_t evaluations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto simulator = std::make_unique<host::Simulator>(*library, chains(count, depth, frames));
        state.ResumeTiming();
        simulator->run([](int, const std::vector<host::Pose>& poses) { benchmark::DoNotOptimize(poses.data()); });
        state.PauseTiming();
        evaluations = simulator->evaluations();
        simulator.reset();
        state.ResumeTiming();
    }
    const double perRun = static_cast<double>(frames);
    // Seconds per frame, shown by the reporter with its SI prefix (u, m).
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * perRun,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["evaluations_per_frame"] = static_cast<double>(evaluations) / perRun;
    state.counters["followers"] = count * depth;
}

void RunThousandFollowers(benchmark::State& state) {
    runScene(state, 100, 10, 1000);
}
BENCHMARK(RunThousandFollowers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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

} // namespace

} // namespace drovel::bench

int main(int argc, char** argv) {
    std::string path = DROVEL_MODULE_FILE;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--module=", 9) == 0) {
            path = argv[i] + 9;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    std::string error;
    drovel::bench::library = drovel::host::ModuleLibrary::open(path, error);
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
