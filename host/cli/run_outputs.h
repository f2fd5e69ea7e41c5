// The results of `run`, each one object fed the frames as they are done:
// the table on standard output, the CSV, the plot (SVG), the page (HTML)
// and the saved scene. None of them keeps a run of any length whole, and
// none replaces its target before the whole run went well.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/simulator/pose.h"
#include "host/simulator/simulator.h"

namespace drovel::cli {

// What every result reads of the run: the scene being run, its objects'
// names as the files keep them and as the terminal shows them (control
// bytes escaped), and the title of the plot and the page.
struct SceneRun {
    simulator::Simulator& simulator;
    const RunOptions& options;
    std::vector<std::string> names;
    std::vector<std::string> shownNames;
    std::string title;
};
SceneRun sceneRun(simulator::Simulator& simulator, const RunOptions& options);

// One result. start, frame and end are the run: a fault there (a
// FileError, StandardOutputLost) stops it, and no result is put in place.
// finish comes after it, when the run went well and its warnings are told.
class RunOutput {
public:
    virtual ~RunOutput() = default;
    // Before the first frame: what heads the result.
    virtual void start() {}
    // Each frame, in order from the first.
    virtual void frame(int /*frame*/, double /*time*/,
                       const std::vector<simulator::Pose>& /*poses*/) {}
    // After the last frame: what closes the result.
    virtual void end() {}
    // The result put in place and told; false (and told) when that failed.
    virtual bool finish() = 0;
};

// The results the options ask for, in the order they are made and
// finished: the table (when shown), the CSV, the plot, the page, the
// scene. Each result file is opened here, before the first frame, so that
// one that cannot be written stops the run before it costs anything;
// throws the FileError of the first that cannot.
std::vector<std::unique_ptr<RunOutput>> openOutputs(const SceneRun& run, bool tableShown);

} // namespace drovel::cli
