/*
 * Drives a motion module's panel under a simulated host and works out the host calls that such a
 * session should log. A PanelRig holds the host, the panel service and the module's activation; a
 * check loads an instance, sets a script for the panel, opens it and compares the recorded calls
 * with the list built from a Road. Twin instances serve the checks that an action left nothing
 * changed: one is acted on, the other is not, and both are then read the same way.
 */
#include "host/checks/panel_kit.h"

#include "host/testhost/entry_call.h"

namespace drovel::checks {

using namespace drovel::testhost;

const char* const kPanelTitle = "DROVEL    ver.1.0            by QUIB";
const std::string kPanelErrorBox = "showError(\"Error\", \"Unable to create panel\")";

namespace {

const char* const kReferenceListLabel = " MOTION  Reference Object ";
const char* const kLagControlListLabel = " LAG ctrl";
const char* const kLagFieldLabel = "LAGRATE";
// The index is the button number used throughout: it picks the bit in a Road's button masks and
// the cell in the three by three grid.
const char* const kButtonLabels[9] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};

// Later than the 1.0 at which made() evaluates. The finding text in expectUnchanged spells out "2
// s", so change the two together.
constexpr double kSeenAt = 2.0;

// The host's traced name of a control with that label.
std::string traceName(const std::string& label) {
    // A throwaway control carrying only the label, so the name comes from the host's own rule and
    // not from a copy of it here.
    HostControl control;
    control.label = label;
    return control.traceName();
}

// The value the module last set into a control, before the panel opened.
std::string lastValueSet(const HostControl* control) {
    if (control == nullptr) {
        return "no such control";
    }
    std::string value = "nothing";
    // Runs through the whole list without stopping, so the latest set wins; a control that never
    // had its value set gives "nothing".
    for (const AttrCall& set : control->sets) {
        if (set.code == DROVEL_ATTR_VALUE) {
            value = formatValue(set.value);
        }
    }
    return value;
}

} // namespace

// The service is built on rig.host, so the class must declare rig ahead of service: members are
// initialised in declaration order.
PanelRig::PanelRig(const ModuleLibrary& library)
    : module(library), rig(library), service(rig.host),
      activation(library.findServer(DROVEL_CLASS_MOTION_INTERFACE, DROVEL_SERVER_NAME)) {}

// An empty result means the rig can be used; otherwise the outcome tells which of the two
// activations a check lacks.
std::optional<Outcome> PanelRig::missing() const {
    if (activation == nullptr) {
        return fail("an ItemMotionInterface server \"Drovel\"", "none");
    }
    if (rig.handler.activationResult() != 0) {
        return fail("a motion handler activation giving 0",
                    "it gave " + std::to_string(rig.handler.activationResult()));
    }
    return std::nullopt;
}

void* PanelRig::made(const std::vector<std::string>& block, bool resolved) {
    void* instance = rig.create();
    rig.load(instance, block);
    // The evaluation is what separates a "looked up" instance from one that is only loaded.
    if (resolved) {
        rig.evaluate(instance, 1.0);
    }
    return instance;
}

void PanelRig::script(std::vector<Edit> edits, std::int32_t close,
                      std::function<void()> meanwhile) {
    // The step runs later, while the panel is open, so edits and meanwhile are captured by value.
    // It also captures this, so the rig must still exist then.
    service.script = AnimatorScript()
                         .then([this, edits, meanwhile] {
                             if (!applyEdits(service, edits)) {
                                 // Only ever lowered here: one failed edit stays on record through
                                 // later scripts.
                                 editsFound_ = false;
                             }
                             if (meanwhile) {
                                 meanwhile();
                             }
                         })
                         .close(close);
}

Opened PanelRig::open(void* instance, int version) {
    Opened opened;
    opened.calls = callsDuring(rig, [&] {
        opened.result = rig.host.activate(activation, version, instance, "the panel activation");
    });
    return opened;
}

Opened PanelRig::openWithoutLookup(void* instance) {
    Opened opened;
    opened.calls = callsDuring(rig, [&] {
        opened.result =
            callEntry("the panel activation", activation, 1, nullptr, instance, nullptr);
    });
    return opened;
}

void PanelRig::withoutItemInfo() {
    // The service is absent only while the handler below is being activated. It is back in the
    // host on return, so what lasts is what the module kept from that activation, until
    // restoreItemInfo activates it again.
    rig.host.missingServices.insert(DROVEL_SERVICE_ITEM_INFO);
    const MotionHandler failing(module, rig.host, 2);
    rig.host.missingServices.erase(DROVEL_SERVICE_ITEM_INFO);
}

void PanelRig::restoreItemInfo() {
    const MotionHandler again(module, rig.host, 2);
}

std::vector<std::string> PanelRig::saveWithoutItemInfo(void* instance) {
    withoutItemInfo();
    // The save must fall between the two activations; restoring first would make it an ordinary
    // save.
    std::vector<std::string> lines = rig.saveTexts(instance);
    restoreItemInfo();
    return lines;
}

std::vector<std::string> PanelRig::evaluationCalls(void* instance, double time) {
    Motion motion;
    std::vector<std::string> calls =
        callsDuring(rig, [&] { motion = rig.evaluate(instance, time); });
    // The resulting motion joins the calls as a last line, so one list comparison covers both.
    calls.push_back("wrote " + formatMotion(motion));
    return calls;
}

Seen PanelRig::seen(void* instance) {
    Seen seen;
    // The save and description are taken before the evaluation, so that evaluation cannot colour
    // them.
    seen.save = rig.saveTexts(instance);
    seen.description = quoted(rig.handler.describe(instance));
    seen.evaluation = evaluationCalls(instance, kSeenAt);
    return seen;
}

const HostPanel* PanelRig::lastPanel() const {
    // The service keeps ownership of the panel; null when none has been created.
    return service.panels().empty() ? nullptr : service.panels().back().get();
}

HostControl* PanelRig::control(Role role, int button) const {
    return controlOf(service, role, button);
}

std::string PanelRig::shown() const {
    std::string buttons;
    for (int k = 0; k < 9; ++k) {
        const std::string value = lastValueSet(control(Role::Button, k));
        // One character a button in label order, such as 100000001 for X and SZ on; a missing,
        // unset or other value shows as "?".
        buttons += value == "int 0" ? "0" : value == "int 1" ? "1" : "?";
    }
    return lastValueSet(control(Role::LagField)) + " | " +
           lastValueSet(control(Role::LagControlList)) + " | " +
           lastValueSet(control(Role::ReferenceList)) + " | " + buttons;
}

// ---- Twins

std::vector<std::string> everythingEdited() {
    return {"DROVEL_START", "LAG_RATE -3.750000", "ELEMENT 41411.000000",
            "CTRL",         kLagControl,          "REFERENCE",
            kLeader,        "DROVEL_END"};
}

std::vector<Twins> editedTwins(PanelRig& p) {
    std::vector<Twins> twins;
    for (const bool resolved : {true, false}) {
        void* subject = p.made(everythingEdited(), resolved);
        // Built by the same steps as the subject, so any later difference comes from what was done
        // to the subject alone.
        void* twin = p.made(everythingEdited(), resolved);
        twins.push_back({resolved ? "looked up" : "as loaded", subject, twin});
    }
    return twins;
}

void expectUnchanged(Findings& f, PanelRig& p, const std::string& what,
                     const std::vector<Twins>& twins) {
    for (const Twins& pair : twins) {
        // Reading includes an evaluation, which may itself alter an instance, so the twin gets the
        // same reading instead of a snapshot being taken beforehand.
        const Seen got = p.seen(pair.subject);
        const Seen expected = p.seen(pair.twin);
        const std::string head = what + ", an instance " + pair.state;
        f.same(head + ": its save unchanged", listed(expected.save), listed(got.save));
        f.same(head + ": its description unchanged", expected.description, got.description);
        f.same(head + ": its evaluation at 2 s unchanged", listed(expected.evaluation),
               listed(got.evaluation));
    }
}

// ---- The calls a host expects

std::vector<std::string> buildingCalls(const Road& road) {
    const std::string lookup = std::to_string(road.lookup);
    const std::string lines = std::to_string(road.lines);
    std::vector<std::string> calls = {
        "lookup(\"Info Messages\", 0)",
        "lookup(\"LWPanelServices\", 0)",
        "createPanel(" + quoted(kPanelTitle) + ")",
        // Word 0 alone is written for the field, the text and the buttons:
        // the words after it are what the control before left there.
        "addControl(\"LWListControl\", [16, " + lookup + ", 0, 0, 0, 0], " +
            quoted(kReferenceListLabel) + ")",
        "addControl(\"LWListControl\", [16, " + lookup + ", 0, 0, 0, 0], " +
            quoted(kLagControlListLabel) + ")",
        "addControl(\"FloatControl\", [3, " + lookup + ", 0, 0, 0, 0], " + quoted(kLagFieldLabel) +
            ")",
        "addControl(\"TextControl\", [12, " + lines + ", 0, 0, 0, 0], \"\")",
    };
    for (const char* button : kButtonLabels) {
        calls.push_back("addControl(\"BoolButtonControl\", [8, " + lines + ", 0, 0, 0, 0], " +
                        quoted(button) + ")");
    }
    return calls;
}

// The whole session in order: building, layout, initial values, opening, reading back, destroying.
// The comparison depends on order, and the controls are not visited in the same order in each
// phase.
std::vector<std::string> expectedCalls(const Road& road) {
    std::vector<std::string> calls = buildingCalls(road);
    // Each control at its x less its own label width, the host's 7 units a
    // character; rows 20 units apart.
    struct Place {
        std::string label;
        int x, row;
    };
    // Layout order, not creation order: the lag field comes before its list, and the empty label
    // is the text control.
    std::vector<Place> places = {{kReferenceListLabel, 100, 1},
                                 {kLagFieldLabel, 70, 3},
                                 {kLagControlListLabel, 200, 3},
                                 {"", 50, 6}};
    for (int k = 0; k < 9; ++k) {
        // Button 7, "SY", gets x 230 and row 7; its label is 14 units wide, so it is set to 216
        // and 140.
        places.push_back({kButtonLabels[k], 200 + 30 * (k % 3), k / 3 + 5});
    }
    for (const Place& place : places) {
        const int width = static_cast<int>(7 * place.label.size());
        const std::string name = traceName(place.label);
        calls.push_back("getAttr(" + name + ", 9) -> int " + std::to_string(width));
        // Can be negative: the reference label has 26 characters, 182 units, so its x is 100 - 182
        // = -82.
        calls.push_back("setAttr(" + name + ", 0, int " + std::to_string(place.x - width) + ")");
        calls.push_back("setAttr(" + name + ", 1, int " + std::to_string(place.row * 20) + ")");
    }
    const std::string panel = "#" + std::to_string(road.panel);
    // Nine rows of 26, the height as a bare integer.
    calls.push_back("setPanelAttr(" + panel + ", 3, 234)");

    const std::string lagField = traceName(kLagFieldLabel);
    const std::string lagList = traceName(kLagControlListLabel);
    const std::string referenceList = traceName(kReferenceListLabel);
    calls.push_back("setAttr(" + lagField + ", 4, float " + formatNumber(road.lag) + ")");
    calls.push_back("setAttr(" + lagList + ", 4, int " + std::to_string(road.lagControl) + ")");
    calls.push_back("setAttr(" + referenceList + ", 4, int " + std::to_string(road.reference) +
                    ")");
    for (int k = 0; k < 9; ++k) {
        calls.push_back("setAttr(" + std::string(kButtonLabels[k]) + ", 4, int " +
                        std::to_string(road.buttons >> k & 1) + ")");
    }
    calls.push_back("openPanel(" + panel + ", 7) -> " + std::to_string(road.close));
    // A close result of 0 reads nothing back, and the log goes straight to destroying the panel.
    if (road.close != 0) {
        auto listOut = [&](const std::string& list, std::int32_t id, const std::string& name) {
            calls.push_back("getAttr(" + list + ", 4) -> int " + std::to_string(id));
            // Id 0 stands for no item, so no name is asked for.
            if (id != 0) {
                calls.push_back("itemName(" + std::to_string(static_cast<ItemId>(id)) + ") -> " +
                                quoted(name));
            }
        };
        calls.push_back("getAttr(" + lagField + ", 4) -> float " + formatNumber(road.lagOut));
        listOut(lagList, road.lagControlOut, road.lagControlName);
        listOut(referenceList, road.referenceOut, road.referenceName);
        for (int k = 0; k < 9; ++k) {
            calls.push_back("getAttr(" + std::string(kButtonLabels[k]) + ", 4) -> int " +
                            std::to_string(road.buttonsOut >> k & 1));
        }
    }
    // Expected whichever way the panel closed.
    calls.push_back("destroyPanel(" + panel + ")");
    return calls;
}

std::string resultText(int result) {
    return "result " + std::to_string(result);
}

} // namespace drovel::checks
