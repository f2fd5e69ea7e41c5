// What the panel checks share: a rig with the host's panel service, the
// animator's edits by control role, the panel calls a host expects, and an
// instance's observable state (its save, description and evaluation) held
// against a twin that went through the same steps without the panel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/checks/check_kit.h"
#include "host/checks/panel_roles.h"
#include "host/testhost/panel_service.h"

namespace drovel::checks {

inline constexpr int kPanelControls = 13;

extern const char* const kPanelTitle;
extern const std::string kPanelErrorBox; // the showError line of a panel not made

// What one options activation gave and which calls the module made in it.
struct Opened {
    int result = -1;
    std::vector<std::string> calls;
};

// What a host sees of an instance: the lines of its save, its description,
// and the host calls and motion of an evaluation at t = 2 s.
struct Seen {
    std::vector<std::string> save;
    std::string description;
    std::vector<std::string> evaluation;
};

// A Rig with the panel service and the module's "ItemMotionInterface"
// server; the trace is on only while a call under test runs.
class PanelRig {
public:
    explicit PanelRig(const testhost::ModuleLibrary& library);

    // A failed outcome when the module has no such server, or its handler
    // activation failed on a host with every service.
    std::optional<Outcome> missing() const;

    // An instance loaded from the block, then evaluated once at t = 1 s when
    // resolved (so that it holds the objects' ids), else not.
    void* made(const std::vector<std::string>& block, bool resolved);

    // The animator's part at every openPanel from now on: the edits, then
    // anything else that happens in the host meanwhile, then the close with
    // that result (1 OK, 0 Cancel).
    void script(std::vector<Edit> edits, std::int32_t close = 1,
                std::function<void()> meanwhile = {});
    // Activates the options on the instance with the trace on.
    Opened open(void* instance, int version = 1);
    // The same, as a host with no lookup to give calls it.
    Opened openWithoutLookup(void* instance);

    // A handler activation whose item-information lookup fails, as on a host
    // without the service, leaves the module without it; restoreItemInfo()
    // makes a handler activation that finds it again.
    void withoutItemInfo();
    void restoreItemInfo();

    // A save made with no item information to refresh the names from, so
    // that it writes the names as the instance holds them.
    std::vector<std::string> saveWithoutItemInfo(void* instance);
    // The host calls of an evaluation at that time, then a line of what it
    // wrote: "wrote [1, 2, 3] nothing nothing".
    std::vector<std::string> evaluationCalls(void* instance, double time);
    Seen seen(void* instance);

    // The last panel made, or null.
    const testhost::HostPanel* lastPanel() const;
    // The control with that role on the last panel, or null.
    testhost::HostControl* control(Role role, int button = 0) const;
    // What the module put into each control before the panel opened:
    // "float 0.25 | int 0 | int 0 | 000000000" (lag, lag-control list,
    // reference list, the nine buttons).
    std::string shown() const;
    // Whether every edit found its control.
    bool editsFound() const { return editsFound_; }

    const testhost::ModuleLibrary& module;
    Rig rig;
    testhost::HeadlessPanelService service;
    ServerActivation activation = nullptr;

private:
    bool editsFound_ = true;
};

// Two instances made by the same steps; the subject goes through the panel,
// the twin does not, and what a host sees of both must then be the same.
struct Twins {
    const char* state;
    void* subject;
    void* twin;
};

// The settings block with every setting away from its default, bits 9 to 15
// of the mask included, naming LagCtl and Leader.
std::vector<std::string> everythingEdited();
// Twins of that block in each resolution state: looked up by an evaluation,
// and as loaded.
std::vector<Twins> editedTwins(PanelRig& p);
// Records in f, for each pair, that the subject is seen as its twin.
void expectUnchanged(Findings& f, PanelRig& p, const std::string& what,
                     const std::vector<Twins>& twins);

// The calls a host expects from one options activation.
struct Road {
    int panel = 1;             // the panel's number at its service
    std::uintptr_t lookup = 0; // word 1 of the lists
    std::uintptr_t lines = 0;  // word 1 of the text and the buttons
    // Values in: the lag as shown, the two lists' ids, the nine buttons.
    double lag = 0.25;
    std::int32_t lagControl = 0, reference = 0;
    std::uint16_t buttons = 0;
    std::int32_t close = 1;
    // Values out, when the panel is read back: what the controls hold and
    // the names the host gives for nonzero ids.
    double lagOut = 0.25;
    std::int32_t lagControlOut = 0, referenceOut = 0;
    std::string lagControlName, referenceName;
    std::uint16_t buttonsOut = 0;
};
std::vector<std::string> expectedCalls(const Road& road);
// The calls up to and with the createPanel, and the thirteen addControls.
std::vector<std::string> buildingCalls(const Road& road);

std::string resultText(int result);

} // namespace drovel::checks
