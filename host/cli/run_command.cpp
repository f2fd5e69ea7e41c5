// `run`: the scene's frame range, evaluated as the host does, each frame
// given to every result asked for (run_outputs.h) as it is done, so that a
// run of any length needs no more memory than one of a few frames. Also
// `describe`, which loads the scene the same way.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "host/cli/child_run.h"
#include "host/cli/commands.h"
#include "host/cli/run_outputs.h"
#include "host/cli/session.h"
#include "host/cli/terminal_text.h"
#include "host/output_file/output_file.h"
#include "host/scene_text/scene_number.h"
#include "host/simulator/scene_file.h"

namespace drovel::cli {

namespace {

// The followers and what each trails, in columns as wide as the longest
// name either holds, "(nothing)" included.
void printFollowers(simulator::Simulator& simulator, const std::vector<std::string>& names) {
    auto trailsOf = [&](const simulator::Simulator::Follower& follower) {
        const std::optional<std::size_t> reference = simulator.referenceOf(follower);
        return reference ? names[*reference] : std::string("(nothing)");
    };
    std::size_t width = 8; // "follower"
    for (const auto& follower : simulator.followers()) {
        width = std::max({width, names[follower.object].size(), trailsOf(follower).size()});
    }
    std::fprintf(report(), "%-*s  %-*s  %s\n", static_cast<int>(width), "follower",
                 static_cast<int>(width), "trails", "description");
    for (const auto& follower : simulator.followers()) {
        std::fprintf(report(), "%-*s  %-*s  %s\n", static_cast<int>(width),
                     names[follower.object].c_str(), static_cast<int>(width),
                     trailsOf(follower).c_str(),
                     terminalText(simulator.describe(follower)).c_str());
    }
}

// The scene's facts and its followers, ahead of the first frame: only then
// does every follower know what it trails.
void printHeading(const SceneRun& run) {
    const simulator::SceneFile& scene = run.simulator.scene();
    std::fprintf(
        report(), "scene   %s: %s fps, frames %d to %d\n", terminalLine(run.options.scene).c_str(),
        scene_text::formatSceneNumber(scene.fps).c_str(), scene.firstFrame, scene.lastFrame);
    std::fprintf(report(), "module  %s\n\n", terminalLine(run.options.module).c_str());
    if (!run.simulator.followers().empty()) {
        printFollowers(run.simulator, run.shownNames);
        std::fprintf(report(), "\n");
    }
}

// Whether every name of --objects is a follower of the scene (told when
// not): the plot draws only followers.
bool objectsAreFollowers(const SceneRun& run) {
    for (const std::string& name : run.options.objects) {
        if (run.simulator.follower(name) == nullptr) {
            complain("--objects: no follower of the scene is named \"" + name + "\"");
            return false;
        }
    }
    return true;
}

// The frame range, each frame given to every output as it is done; false
// (and told) when the run stopped.
bool runFrames(const SceneRun& run, const std::vector<std::unique_ptr<RunOutput>>& outputs) {
    simulator::Simulator& simulator = run.simulator;
    const simulator::SceneFile& scene = simulator.scene();
    try {
        for (const auto& output : outputs) {
            output->start();
        }
        simulator.run([&](int frame, const std::vector<simulator::Pose>& poses) {
            endIfStopped();
            if (frame == scene.firstFrame) {
                printHeading(run);
            }
            const double time = scene.timeOfFrame(frame);
            for (const auto& output : outputs) {
                output->frame(frame, time, poses);
            }
        });
        for (const auto& output : outputs) {
            output->end();
        }
    } catch (const simulator::SimulatorError& fault) {
        std::fflush(stdout);
        tellWarnings(simulator);
        complain(fault.what());
        return false;
    } catch (const output_file::FileError& fault) {
        std::fflush(stdout);
        complain(fault.what());
        return false;
    } catch (const StandardOutputLost&) {
        return false;
    }
    return true;
}

} // namespace

int runScene(const RunOptions& options) {
    const std::vector<NamedPath> results = {{"--csv", options.csv},
                                            {"--svg", options.svg},
                                            {"--html", options.html},
                                            {"--save", options.save}};
    if (const int refused = refusedResults(results, options.module, options.scene); refused != 0) {
        return refused;
    }
    // A result on standard output is all it holds: the table, which the
    // CSV holds in full, is left out, and the rest goes to standard error.
    const bool tableShown = !reportBeside(results);
    Session session = openSession(options.module, options.scene);
    if (!session.simulator) {
        return 1;
    }
    const SceneRun run = sceneRun(*session.simulator, options);
    std::vector<std::unique_ptr<RunOutput>> outputs;
    try {
        outputs = openOutputs(run, tableShown);
    } catch (const output_file::FileError& fault) {
        complain(fault.what());
        return 1;
    }
    if (!objectsAreFollowers(run) || !runFrames(run, outputs)) {
        return 1;
    }
    std::fflush(stdout);
    tellWarnings(run.simulator);
    // Each result is put in place though one before it failed.
    bool written = true;
    for (const auto& output : outputs) {
        written = output->finish() && written;
    }
    return written ? 0 : 1;
}

int describeScene(const std::string& module, const std::string& scene) {
    Session session = openSession(module, scene);
    if (!session.simulator) {
        return 1;
    }
    for (const auto& follower : session.simulator->followers()) {
        std::printf("%s: %s\n",
                    terminalLine(session.simulator->scene().objects[follower.object].name).c_str(),
                    terminalText(session.simulator->describe(follower)).c_str());
    }
    return 0;
}

} // namespace drovel::cli
