// The results of `run`: the table, the CSV, the plot, the page and the
// saved scene, one class each, and openOutputs, which makes those asked for.
#include "host/cli/run_outputs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "host/cli/html_preview.h"
#include "host/cli/run_report.h"
#include "host/cli/session.h"
#include "host/cli/svg_plot.h"
#include "host/cli/terminal_text.h"
#include "host/output_file/output_file.h"
#include "host/paths/system_path.h"
#include "host/simulator/scene_file.h"

namespace drovel::cli {

SceneRun sceneRun(simulator::Simulator& simulator, const RunOptions& options) {
    SceneRun run{simulator,
                 options,
                 {},
                 {},
                 "Drovel: " + paths::textOf(paths::pathOf(options.scene).filename())};
    for (const simulator::SceneObject& object : simulator.scene().objects) {
        run.names.push_back(object.name);
        run.shownNames.push_back(terminalLine(object.name));
    }
    return run;
}

namespace {

// Puts a result file in place; false (and told) when that fails.
bool commitResult(output_file::OutputFile& file) {
    try {
        file.commit();
    } catch (const output_file::FileError& fault) {
        complain(fault.what());
        return false;
    }
    tellWritten(file.path());
    return true;
}

// The table, every step-th frame, on standard output.
class TableOutput : public RunOutput {
public:
    explicit TableOutput(const SceneRun& run)
        : scene_(run.simulator.scene()),
          table_(run.shownNames, scene_.firstFrame, scene_.lastFrame, scene_.fps),
          step_(std::max(run.options.step, 1)) {}

    void frame(int frame, double time, const std::vector<simulator::Pose>& poses) override {
        if (frame == scene_.firstFrame) {
            std::fputs(table_.header().c_str(), stdout);
        }
        if ((static_cast<std::int64_t>(frame) - scene_.firstFrame) % step_ != 0) {
            return;
        }
        std::fputs(table_.frame(frame, time, poses).c_str(), stdout);
        // A table nobody receives (a full disk, a closed pipe) is not worth
        // the rest of the run; main tells why.
        if (std::ferror(stdout) != 0 && standardOutputFailed()) {
            throw StandardOutputLost{};
        }
    }
    // Standard output is never put in place: what failed in it is told
    // once, as the program ends.
    bool finish() override { return true; }

private:
    const simulator::SceneFile& scene_;
    const RunTable table_;
    const std::int64_t step_;
};

class CsvOutput : public RunOutput {
public:
    explicit CsvOutput(const SceneRun& run) : file_(run.options.csv), rows_(run.names) {}

    void start() override { file_.write(RunCsv::header()); }
    void frame(int frame, double time, const std::vector<simulator::Pose>& poses) override {
        file_.write(rows_.frame(frame, time, poses));
    }
    bool finish() override { return commitResult(file_); }

private:
    output_file::OutputFile file_;
    const RunCsv rows_;
};

// The plot: its points are gathered as the frames come, and the picture is
// drawn once the run is done.
class PlotOutput : public RunOutput {
public:
    explicit PlotOutput(const SceneRun& run)
        : run_(run), file_(run.options.svg),
          plot_(run.names, run.simulator.scene().firstFrame, run.simulator.scene().lastFrame,
                run.simulator.scene().fps) {}

    void frame(int frame, double /*time*/, const std::vector<simulator::Pose>& poses) override {
        plot_.add(frame, poses);
    }
    bool finish() override {
        try {
            std::string note;
            const std::vector<RunPlot::Row> rows = chooseRows(note);
            plot_.write(rows, note.empty() ? run_.title : run_.title + " (" + note + ")",
                        [&](std::string_view piece) { file_.write(piece); });
            if (!note.empty()) {
                std::fprintf(report(), "the plot %s\n", note.c_str());
            }
            return commitResult(file_);
        } catch (const output_file::FileError& fault) {
            complain(fault.what());
            return false;
        }
    }

private:
    // The plot's rows: the followers named, in the scene's order, or the
    // first listed, as many as a viewer opens; note says which when that
    // is not all of them.
    std::vector<RunPlot::Row> chooseRows(std::string& note) const {
        const simulator::Simulator& simulator = run_.simulator;
        const std::vector<std::string>& chosen = run_.options.objects;
        std::vector<RunPlot::Row> rows;
        for (const auto& follower : simulator.followers()) {
            const bool named = std::find(chosen.begin(), chosen.end(),
                                         run_.names[follower.object]) != chosen.end();
            if (chosen.empty() ? rows.size() < RunPlot::kMaxRows : named) {
                rows.push_back({follower.object, simulator.referenceOf(follower)});
            }
        }
        if (rows.size() < simulator.followers().size()) {
            note = "draws " + std::to_string(rows.size()) + " of the " +
                   std::to_string(simulator.followers().size()) + " followers, " +
                   (chosen.empty() ? "the first " + std::to_string(rows.size()) +
                                         " listed (--objects NAME... chooses)"
                                   : std::string("as --objects chose"));
        }
        return rows;
    }

    const SceneRun& run_;
    output_file::OutputFile file_;
    RunPlot plot_;
};

// The page that plays the run: its head, the frames it holds, its tail.
class PageOutput : public RunOutput {
public:
    explicit PageOutput(const SceneRun& run)
        : simulator_(run.simulator), file_(run.options.html),
          preview_(run.names, followerObjects(run.simulator), run.title,
                   run.simulator.scene().firstFrame, run.simulator.scene().lastFrame,
                   run.simulator.scene().fps, run.options.htmlFrames) {}

    void start() override { file_.write(preview_.head()); }
    void frame(int frame, double time, const std::vector<simulator::Pose>& poses) override {
        if (!preview_.holds(frame)) {
            return;
        }
        reads_.clear();
        for (const auto& follower : simulator_.followers()) {
            reads_.push_back(simulator_.referenceReadAt(follower, time));
        }
        file_.write(preview_.frame(frame, time, poses, reads_));
    }
    void end() override { file_.write(preview_.tail()); }
    bool finish() override {
        if (!preview_.heldNote().empty()) {
            std::fprintf(report(), "the page %s\n", preview_.heldNote().c_str());
        }
        return commitResult(file_);
    }

private:
    static std::vector<std::size_t> followerObjects(const simulator::Simulator& simulator) {
        std::vector<std::size_t> objects;
        for (const auto& follower : simulator.followers()) {
            objects.push_back(follower.object);
        }
        return objects;
    }

    simulator::Simulator& simulator_;
    output_file::OutputFile file_;
    const HtmlPreview preview_;
    std::vector<HtmlPreview::Read> reads_; // kept from frame to frame
};

// The scene written back, settings blocks as the module saves them once
// the run is done.
class SavedSceneOutput : public RunOutput {
public:
    explicit SavedSceneOutput(const SceneRun& run)
        : simulator_(run.simulator), file_(run.options.save) {}

    bool finish() override {
        try {
            // The scene text is made first, so a block it cannot hold stops
            // the save before the target is touched.
            file_.write(simulator::writeScene(simulator_.savedScene()));
            return commitResult(file_);
        } catch (const simulator::SceneError& fault) {
            complain(fault.what());
            return false;
        } catch (const output_file::FileError& fault) {
            complain(fault.what());
            return false;
        }
    }

private:
    simulator::Simulator& simulator_;
    output_file::OutputFile file_;
};

} // namespace

std::vector<std::unique_ptr<RunOutput>> openOutputs(const SceneRun& run, bool tableShown) {
    std::vector<std::unique_ptr<RunOutput>> outputs;
    if (tableShown) {
        outputs.push_back(std::make_unique<TableOutput>(run));
    }
    if (!run.options.csv.empty()) {
        outputs.push_back(std::make_unique<CsvOutput>(run));
    }
    if (!run.options.svg.empty()) {
        outputs.push_back(std::make_unique<PlotOutput>(run));
    }
    if (!run.options.html.empty()) {
        outputs.push_back(std::make_unique<PageOutput>(run));
    }
    if (!run.options.save.empty()) {
        outputs.push_back(std::make_unique<SavedSceneOutput>(run));
    }
    return outputs;
}

} // namespace drovel::cli
