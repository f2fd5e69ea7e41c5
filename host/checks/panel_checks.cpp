// The options panel: its controls, its edits and its failure paths. The
// animator's part is played by the controls' order and type, not their
// labels, so that a build with other labels is told, not stopped.
#include <functional>
#include <optional>

#include "host/testhost/panel_service.h"
#include "host/checks/check_kit.h"

namespace drovel::checks {

namespace {

constexpr int kPanelVersion = 1;
constexpr int kControls = 13;

// A rig whose one instance follows Leader with LagCtl, resolved, and whose
// host has a panel service.
struct PanelRig {
    explicit PanelRig(const ModuleLibrary& module)
        : rig(module), service(rig.host),
          activation(module.findServer("ItemMotionInterface", "Drovel")) {
        instance = rig.create();
        if (instance != nullptr) {
            rig.load(instance, {"DROVEL_START", "LAG_RATE 1.500000", "ELEMENT 5.000000", "CTRL",
                                kLagControl, "REFERENCE", kLeader, "DROVEL_END"});
            rig.evaluate(instance, 1.0);
            before = rig.saveTexts(instance);
        }
    }

    // What the rig lacks to open a panel, if anything.
    std::optional<Outcome> missing() const {
        if (activation == nullptr) {
            return fail("an ItemMotionInterface server \"Drovel\"", "none");
        }
        if (instance == nullptr) {
            return fail("an instance", "create gave null");
        }
        return std::nullopt;
    }

    int open(int version = kPanelVersion) { return rig.host.activate(activation, version, instance); }

    bool unchanged() { return rig.saveTexts(instance) == before; }

    std::size_t panelsLeft() const {
        std::size_t left = 0;
        for (const auto& panel : service.panels()) {
            left += panel->destroyed ? 0 : 1;
        }
        return left;
    }

    std::string boxes() const {
        std::string text;
        for (const auto& [first, second] : rig.host.errors) {
            text += (text.empty() ? "" : ", ") + quoted(first) + " / " + quoted(second);
        }
        return text.empty() ? "no error box" : text;
    }

    Rig rig;
    HeadlessPanelService service;
    ServerActivation activation;
    void* instance = nullptr;
    std::vector<std::string> before;
};

Outcome unsupportedVersion(Context& context) {
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    p.rig.host.trace.enabled = true;
    const int result = p.open(2);
    const std::size_t lookups = p.rig.host.trace.count("lookup(");
    return same("result 1, 0 lookups, no panel, settings unchanged",
                "result " + std::to_string(result) + ", " + std::to_string(lookups) +
                    " lookups, " + (p.service.panels().empty() ? "no panel" : "a panel") +
                    ", settings " + (p.unchanged() ? "unchanged" : "changed"));
}

std::string failureSummary(PanelRig& p, int result) {
    return "result " + std::to_string(result) + ", " + p.boxes() + ", " +
           std::to_string(p.service.panels().size()) + " made, " +
           std::to_string(p.panelsLeft()) + " left, settings " +
           (p.unchanged() ? "unchanged" : "changed");
}

Outcome missingPanelService(Context& context) {
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    p.rig.host.missingServices.insert("LWPanelServices");
    const int result = p.open();
    return same("result 2, \"Unable to active global LWPanelServices\" / \" please add plugin "
                "lwpanels.p\", 0 made, 0 left, settings unchanged",
                failureSummary(p, result));
}

Outcome missingMessages(Context& context) {
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    p.rig.host.missingServices.insert("Info Messages");
    const int result = p.open();
    return same("result 2, no error box, 0 made, 0 left, settings unchanged",
                failureSummary(p, result));
}

Outcome createPanelFails(Context& context) {
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    p.service.failCreatePanel = true;
    const int result = p.open();
    return same("result 2, \"Error\" / \"Unable to create panel\", 0 made, 0 left, settings "
                "unchanged",
                failureSummary(p, result));
}

Outcome addControlFails(Context& context) {
    for (int n = 1; n <= kControls; ++n) {
        PanelRig p(context.module);
        if (auto missing = p.missing()) return *missing;
        p.service.failAddControl = n;
        const int result = p.open();
        const std::string expected =
            "result 2, \"Error\" / \"Unable to create panel\", 1 made, 0 left, settings unchanged";
        const std::string got = failureSummary(p, result);
        if (got != expected) {
            return fail("control " + std::to_string(n) + " not made: " + expected, got);
        }
    }
    return pass("with any one of the 13 controls not made: result 2, one error box, the panel "
                "destroyed, settings unchanged",
                "so for each");
}

Outcome controls(Context& context) {
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    p.open();
    if (p.service.panels().empty()) {
        return fail("a panel", "none made");
    }
    std::string got;
    for (const auto& control : p.service.panels().back()->controls) {
        got += (got.empty() ? "" : ", ") + control->typeName + " " + quoted(control->label);
    }
    std::string expected = "LWListControl \" MOTION  Reference Object \", LWListControl \" LAG "
                           "ctrl\", FloatControl \"LAGRATE\", TextControl \"\"";
    for (const char* label : {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"}) {
        expected += std::string(", BoolButtonControl ") + quoted(label);
    }
    return same(expected, got);
}

// The n-th control of a type on the open panel.
HostControl* nthOfType(HeadlessPanelService& service, const std::string& type, int n) {
    if (service.panels().empty()) return nullptr;
    for (const auto& control : service.panels().back()->controls) {
        if (control->typeName == type && n-- == 0) {
            return control.get();
        }
    }
    return nullptr;
}

Outcome okWithoutEdits(Context& context) {
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    const int result = p.open();
    return same("result 0, settings unchanged: " + listed(p.before),
                "result " + std::to_string(result) + ", settings " +
                    (p.unchanged() ? "unchanged: " + listed(p.before)
                                   : "changed: " + listed(p.rig.saveTexts(p.instance))));
}

Outcome editsReachTheSettings(Context& context) {
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    bool found = true;
    HeadlessPanelService& service = p.service;
    const ItemId leader2 = p.rig.leader2;
    service.script.then([&service, &found, leader2] {
        HostControl* reference = nthOfType(service, "LWListControl", 0);
        HostControl* ctrl = nthOfType(service, "LWListControl", 1);
        HostControl* lag = nthOfType(service, "FloatControl", 0);
        HostControl* x = nthOfType(service, "BoolButtonControl", 0);
        HostControl* z = nthOfType(service, "BoolButtonControl", 2);
        HostControl* sz = nthOfType(service, "BoolButtonControl", 8);
        if (!reference || !ctrl || !lag || !x || !z || !sz) {
            found = false;
            return;
        }
        reference->value = integerValue(static_cast<std::int32_t>(leader2));
        ctrl->value = integerValue(0);
        lag->value = floatValue(0.5);
        x->value = integerValue(1);  // was off
        z->value = integerValue(0);  // was on (mask 5)
        sz->value = integerValue(1);
    });
    const int result = p.open();
    if (!found) {
        return fail("two lists, a float field and nine buttons", "fewer controls");
    }
    Settings expected;
    expected.lag = 0.5f;
    expected.mask = 0x101;
    expected.ctrl = "none";
    expected.reference = kLeader2;
    return same("result 0, " + listed(blockOf(expected)),
                "result " + std::to_string(result) + ", " + listed(p.rig.saveTexts(p.instance)));
}

Outcome panelsDestroyed(Context& context) {
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    for (int i = 0; i < 3; ++i) {
        p.open();
    }
    return same("3 panels made, 0 left", std::to_string(p.service.panels().size()) +
                                            " panels made, " + std::to_string(p.panelsLeft()) +
                                            " left");
}

} // namespace

std::vector<Check> panelChecks() {
    return {
        {"panel", "unsupported-version", unsupportedVersion},
        {"panel", "missing-panel-service", missingPanelService},
        {"panel", "missing-messages", missingMessages},
        {"panel", "create-panel-fails", createPanelFails},
        {"panel", "add-control-fails", addControlFails},
        {"panel", "controls", controls},
        {"panel", "ok-without-edits", okWithoutEdits},
        {"panel", "edits-reach-the-settings", editsReachTheSettings},
        {"panel", "panels-destroyed", panelsDestroyed},
    };
}

} // namespace drovel::checks
