// `run`: the scene's frame range, evaluated as the host does.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "host/cli/commands.h"
#include "host/cli/session.h"
#include "host/run_report.h"
#include "host/scene_file.h"
#include "host/svg_plot.h"

namespace drovel::cli {

namespace {

// The followers and what each trails, in columns as wide as the longest
// name either holds, "(nothing)" included.
void printFollowers(host::Simulator& simulator, const host::RunResult& run) {
    auto trailsOf = [&](const host::Track& track) {
        return track.reference ? run.tracks[*track.reference].name : std::string("(nothing)");
    };
    std::size_t width = 8; // "follower"
    for (const auto& follower : simulator.followers()) {
        const host::Track& track = run.tracks[follower.object];
        width = std::max({width, track.name.size(), trailsOf(track).size()});
    }
    std::printf("%-*s  %-*s  %s\n", static_cast<int>(width), "follower", static_cast<int>(width),
                "trails", "description");
    for (const auto& follower : simulator.followers()) {
        const host::Track& track = run.tracks[follower.object];
        std::printf("%-*s  %-*s  %s\n", static_cast<int>(width), track.name.c_str(),
                    static_cast<int>(width), trailsOf(track).c_str(),
                    simulator.describe(follower).c_str());
    }
}

} // namespace

int runScene(const RunOptions& options) {
    Session session = openSession(options.module, options.scene);
    if (!session.simulator) {
        return 1;
    }
    host::Simulator& simulator = *session.simulator;
    const host::SceneFile& scene = simulator.scene();
    const host::RunResult run = simulator.run();

    std::printf("scene   %s: %s fps, frames %d to %d\n", options.scene.c_str(),
                host::formatSceneNumber(scene.fps).c_str(), scene.firstFrame, scene.lastFrame);
    std::printf("module  %s\n\n", options.module.c_str());
    if (!simulator.followers().empty()) {
        printFollowers(simulator, run);
        std::printf("\n");
    }
    std::fputs(host::formatTable(run, options.step).c_str(), stdout);
    std::fflush(stdout);
    tellWarnings(simulator);

    bool written = true;
    auto write = [&](const std::string& path, auto&& content) {
        if (path.empty()) {
            return;
        }
        try {
            if (writeOutput(path, content())) {
                std::printf("wrote %s\n", path.c_str());
                return;
            }
        } catch (const host::SceneError& fault) {
            complain(fault.what());
        }
        written = false;
    };
    write(options.csv, [&] { return host::formatCsv(run); });
    write(options.svg, [&] {
        return host::plotRun(run, "Drovel: " +
                                      std::filesystem::path(options.scene).filename().string());
    });
    // The scene text is made first, so a block it cannot hold stops the save
    // before any file is touched.
    write(options.save, [&] { return host::writeScene(simulator.savedScene()); });
    return written ? 0 : 1;
}

int describeScene(const std::string& module, const std::string& scene) {
    Session session = openSession(module, scene);
    if (!session.simulator) {
        return 1;
    }
    for (const auto& follower : session.simulator->followers()) {
        std::printf("%s: %s\n", session.simulator->scene().objects[follower.object].name.c_str(),
                    session.simulator->describe(follower).c_str());
    }
    return 0;
}

} // namespace drovel::cli
