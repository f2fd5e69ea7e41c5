// `panel`: a follower's options panel, opened as the host opens it, with the
// animator's part played from the command line.
#include <cstdio>
#include <optional>

#include "host/cli/commands.h"
#include "host/cli/panel_plot.h"
#include "host/cli/session.h"
#include "host/cli/terminal_text.h"
#include "host/simulator/panel_actions.h"
#include "host/simulator/scene_file.h"
#include "host/testhost/panel_service.h"

namespace drovel::cli {

namespace {

void printBlock(const simulator::SceneFile& scene, std::size_t object) {
    for (const std::string& line : scene.objects[object].modifier->block) {
        std::fprintf(report(), "  | %s\n", terminalLine(line).c_str());
    }
}

// The animator's actions as the command line gives them; none (and told)
// when one cannot be read.
std::optional<simulator::PanelActions> readActions(simulator::Simulator& simulator,
                                                   const PanelOptions& options) {
    try {
        return simulator::readPanelActions(options.actions, [&](std::string_view name) {
            const ItemId id = simulator.itemOf(name);
            return id == 0 ? std::nullopt : std::optional<ItemId>(id);
        });
    } catch (const simulator::ActionError& fault) {
        complain(fault.what());
        return std::nullopt;
    }
}

// The host has shown the scene before the animator opens a panel: the
// first frame is evaluated, and the instance knows its objects. False (and
// told) when that failed.
bool showScene(simulator::Simulator& simulator) {
    try {
        simulator.evaluateFrame(simulator.scene().firstFrame);
    } catch (const simulator::SimulatorError& fault) {
        complain(fault.what());
        return false;
    }
    return true;
}

// The follower's panel, opened and played to its end; the error boxes it
// showed are told. False (and told) when the module has none or it did
// not run.
bool playPanel(simulator::Simulator& simulator, const simulator::Simulator::Follower& follower) {
    const int result = simulator.openOptions(follower);
    if (result < 0) {
        complain("the module has no options panel (" DROVEL_CLASS_MOTION_INTERFACE ") named \"" +
                 simulator.scene().objects[follower.object].modifier->server + "\"");
        return false;
    }
    for (const auto& [first, second] : simulator.host().errors) {
        std::fprintf(report(), "error box: \"%s\" / \"%s\"\n", terminalText(first).c_str(),
                     terminalText(second).c_str());
    }
    if (result != DROVEL_ACTIVATION_SUCCESS) {
        complain("the options panel did not run: its activation gave " + std::to_string(result));
        return false;
    }
    return true;
}

// How the panel closed, the description before and after, and the
// settings block the module saves now.
void printOutcome(simulator::Simulator& simulator, const simulator::Simulator::Follower& follower,
                  const PanelOptions& options, bool ok, const std::string& before,
                  const simulator::SceneFile& saved) {
    std::fprintf(report(), "%s: panel closed with %s\n", terminalLine(options.item).c_str(),
                 ok ? "OK" : "Cancel");
    std::fprintf(report(), "before  %s\n", terminalText(before).c_str());
    std::fprintf(report(), "after   %s\n", terminalText(simulator.describe(follower)).c_str());
    std::fprintf(report(), "settings block:\n");
    printBlock(saved, follower.object);
}

// The picture of the panel and the scene saved, those asked for; false
// (and told) when one could not be written.
bool writeResults(const PanelOptions& options, const testhost::HeadlessPanelService& service,
                  const testhost::Host& host, bool ok, const simulator::SceneFile& saved) {
    bool written = true;
    if (!options.svg.empty() && !service.panels().empty()) {
        const std::string picture = drawPanel(*service.panels().back(), ok, [&](ItemId id) {
            const testhost::Item* item = host.scene.find(id);
            return item == nullptr ? "item " + std::to_string(id) : item->name;
        });
        written = writeOutput(options.svg, picture) && written;
    }
    if (!options.save.empty()) {
        try {
            written = writeOutput(options.save, simulator::writeScene(saved)) && written;
        } catch (const simulator::SceneError& fault) {
            complain(fault.what());
            written = false;
        }
    }
    return written;
}

} // namespace

int runPanel(const PanelOptions& options) {
    const std::vector<NamedPath> results = {{"--svg", options.svg}, {"--save", options.save}};
    if (const int refused = refusedResults(results, options.module, options.scene); refused != 0) {
        return refused;
    }
    // A result on standard output is all it holds: the panel's report goes
    // to standard error.
    reportBeside(results);
    Session session = openSession(options.module, options.scene);
    if (!session.simulator) {
        return 1;
    }
    simulator::Simulator& simulator = *session.simulator;
    const simulator::Simulator::Follower* follower = simulator.follower(options.item);
    if (follower == nullptr) {
        complain(options.scene + ": no object named \"" + options.item + "\" carries a modifier");
        return 1;
    }
    const std::optional<simulator::PanelActions> actions = readActions(simulator, options);
    if (!actions || !showScene(simulator)) {
        return 1;
    }
    const std::string before = simulator.describe(*follower);

    testhost::HeadlessPanelService service(simulator.host());
    service.script = actions->script;
    if (!playPanel(simulator, *follower)) {
        return 1;
    }
    const simulator::SceneFile saved = simulator.savedScene();
    printOutcome(simulator, *follower, options, actions->ok, before, saved);
    tellWarnings(simulator);
    return writeResults(options, service, simulator.host(), actions->ok, saved) ? 0 : 1;
}

} // namespace drovel::cli
