// `run`: the scene's frame range, evaluated as the host does. The table, the
// CSV and the plot's points are made as the frames are done, so that a run
// of any length needs no more memory than one of a few frames.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "host/cli/commands.h"
#include "host/cli/html_preview.h"
#include "host/cli/run_report.h"
#include "host/cli/session.h"
#include "host/cli/svg_plot.h"
#include "host/cli/terminal_text.h"
#include "host/output_file/output_file.h"
#include "host/paths/system_path.h"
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

std::vector<std::string> objectNames(const simulator::SceneFile& scene) {
    std::vector<std::string> names;
    for (const simulator::SceneObject& object : scene.objects) {
        names.push_back(object.name);
    }
    return names;
}

std::unique_ptr<output_file::OutputFile> openResult(const std::string& path) {
    return path.empty() ? nullptr : std::make_unique<output_file::OutputFile>(path);
}

// Puts a result file in place; false (and told) when that fails.
bool commitResult(output_file::OutputFile* file) {
    if (file == nullptr) {
        return true;
    }
    try {
        file->commit();
    } catch (const output_file::FileError& fault) {
        complain(fault.what());
        return false;
    }
    tellWritten(file->path());
    return true;
}

} // namespace

int runScene(const RunOptions& options) {
    const std::vector<NamedPath> results = {{"--csv", options.csv},
                                            {"--svg", options.svg},
                                            {"--html", options.html},
                                            {"--save", options.save}};
    if (!oneOnStandardOutput(results)) {
        return kUsageError;
    }
    if (!resultsStandApart({{"the module being run", options.module},
                            {"the scene being read", options.scene, "--save"}},
                           results)) {
        return 1;
    }
    // A result on standard output is all it holds: the table, which the
    // CSV holds in full, is left out, and the rest goes to standard error.
    const bool tableShown = !reportBeside(results);
    Session session = openSession(options.module, options.scene);
    if (!session.simulator) {
        return 1;
    }
    simulator::Simulator& simulator = *session.simulator;
    const simulator::SceneFile& scene = simulator.scene();
    const std::vector<std::string> names = objectNames(scene);

    // Every result file is opened before the first frame, so that one that
    // cannot be written stops the run before it costs anything. None of them
    // replaces its target before the run is done.
    std::unique_ptr<output_file::OutputFile> csv, svg, html, save;
    try {
        csv = openResult(options.csv);
        svg = openResult(options.svg);
        html = openResult(options.html);
        save = openResult(options.save);
    } catch (const output_file::FileError& fault) {
        complain(fault.what());
        return 1;
    }

    // What reaches the terminal shows a name's control bytes escaped; the
    // files keep the name as it is.
    std::vector<std::string> shownNames;
    for (const std::string& name : names) {
        shownNames.push_back(terminalLine(name));
    }
    const RunTable table(shownNames, scene.firstFrame, scene.lastFrame, scene.fps);
    const RunCsv csvRows(names);
    std::optional<RunPlot> plot;
    if (svg) {
        plot.emplace(names, scene.firstFrame, scene.lastFrame, scene.fps);
    }
    const std::string title = "Drovel: " + paths::textOf(paths::pathOf(options.scene).filename());
    std::optional<HtmlPreview> preview;
    std::vector<HtmlPreview::Read> reads;
    if (html) {
        std::vector<std::size_t> followerObjects;
        for (const auto& follower : simulator.followers()) {
            followerObjects.push_back(follower.object);
        }
        preview.emplace(names, std::move(followerObjects), title, scene.firstFrame, scene.lastFrame,
                        scene.fps, options.htmlFrames);
    }
    // The plot's rows: the followers named, in the scene's order, or the
    // first listed, as many as a viewer opens.
    std::vector<const simulator::Simulator::Follower*> drawn;
    for (const std::string& name : options.objects) {
        if (simulator.follower(name) == nullptr) {
            complain("--objects: no follower of the scene is named \"" + name + "\"");
            return 1;
        }
    }
    for (const auto& follower : simulator.followers()) {
        const bool named = std::find(options.objects.begin(), options.objects.end(),
                                     names[follower.object]) != options.objects.end();
        if (options.objects.empty() ? drawn.size() < RunPlot::kMaxRows : named) {
            drawn.push_back(&follower);
        }
    }
    std::string plotNote;
    if (drawn.size() < simulator.followers().size()) {
        plotNote = "draws " + std::to_string(drawn.size()) + " of the " +
                   std::to_string(simulator.followers().size()) + " followers, " +
                   (options.objects.empty() ? "the first " + std::to_string(drawn.size()) +
                                                  " listed (--objects NAME... chooses)"
                                            : std::string("as --objects chose"));
    }
    const std::int64_t step = std::max(options.step, 1);
    try {
        if (csv) {
            csv->write(RunCsv::header());
        }
        if (html) {
            html->write(preview->head());
        }
        simulator.run([&](int frame, const std::vector<simulator::Pose>& poses) {
            const double time = scene.timeOfFrame(frame);
            if (frame == scene.firstFrame) {
                // Only now does every follower know what it trails.
                std::fprintf(report(), "scene   %s: %s fps, frames %d to %d\n",
                             terminalLine(options.scene).c_str(),
                             simulator::formatSceneNumber(scene.fps).c_str(), scene.firstFrame,
                             scene.lastFrame);
                std::fprintf(report(), "module  %s\n\n", terminalLine(options.module).c_str());
                if (!simulator.followers().empty()) {
                    printFollowers(simulator, shownNames);
                    std::fprintf(report(), "\n");
                }
                if (tableShown) {
                    std::fputs(table.header().c_str(), stdout);
                }
            }
            if (tableShown && (static_cast<std::int64_t>(frame) - scene.firstFrame) % step == 0) {
                std::fputs(table.frame(frame, time, poses).c_str(), stdout);
                // A table nobody receives (a full disk, a closed pipe) is not
                // worth the rest of the run; main tells why.
                if (std::ferror(stdout) != 0 && standardOutputFailed()) {
                    throw StandardOutputLost{};
                }
            }
            if (csv) {
                csv->write(csvRows.frame(frame, time, poses));
            }
            if (plot) {
                plot->add(frame, poses);
            }
            if (html && preview->holds(frame)) {
                reads.clear();
                for (const auto& follower : simulator.followers()) {
                    reads.push_back(simulator.referenceReadAt(follower, time));
                }
                html->write(preview->frame(frame, time, poses, reads));
            }
        });
        if (html) {
            html->write(preview->tail());
        }
    } catch (const simulator::SimulatorError& fault) {
        std::fflush(stdout);
        tellWarnings(simulator);
        complain(fault.what());
        return 1;
    } catch (const output_file::FileError& fault) {
        std::fflush(stdout);
        complain(fault.what());
        return 1;
    } catch (const StandardOutputLost&) {
        return 1;
    }
    std::fflush(stdout);
    tellWarnings(simulator);

    bool written = commitResult(csv.get());
    if (svg) {
        try {
            std::vector<RunPlot::Row> rows;
            for (const simulator::Simulator::Follower* follower : drawn) {
                rows.push_back({follower->object, simulator.referenceOf(*follower)});
            }
            plot->write(rows, plotNote.empty() ? title : title + " (" + plotNote + ")",
                        [&](std::string_view piece) { svg->write(piece); });
            if (!plotNote.empty()) {
                std::fprintf(report(), "the plot %s\n", plotNote.c_str());
            }
            written = commitResult(svg.get()) && written;
        } catch (const output_file::FileError& fault) {
            complain(fault.what());
            written = false;
        }
    }
    if (html && !preview->heldNote().empty()) {
        std::fprintf(report(), "the page %s\n", preview->heldNote().c_str());
    }
    written = commitResult(html.get()) && written;
    if (save) {
        try {
            // The scene text is made first, so a block it cannot hold stops
            // the save before the target is touched.
            save->write(simulator::writeScene(simulator.savedScene()));
            written = commitResult(save.get()) && written;
        } catch (const simulator::SceneError& fault) {
            complain(fault.what());
            written = false;
        } catch (const output_file::FileError& fault) {
            complain(fault.what());
            written = false;
        }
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
