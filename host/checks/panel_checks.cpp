// The options panel: the calls that build, fill, run and read it back, each
// way it can fail, and what its edits do to the instance as a host sees it
// afterwards (its save, description, evaluation and the next panel).
#include <bit>
#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "host/checks/panel_kit.h"
#include "host/checks/persistence_kit.h"

namespace drovel::checks {

using namespace drovel::testhost;

namespace {

// The rows of failurePaths hold these texts against the recorded host calls as whole strings, so
// each quote, comma and space counts.
const std::string kLookUpMessages = "lookup(\"Info Messages\", 0)";
const std::string kLookUpPanels = "lookup(\"LWPanelServices\", 0)";
// The wording is matched as it stands, down to the space that opens the second argument. Tidying
// the text here alone would make the rows expect a box the module does not show.
const std::string kNoPanelServiceBox =
    "showError(\"Unable to active global LWPanelServices\", \" please add plugin lwpanels.p\")";
const std::string kNoItemInfoBox =
    "showError(\"Unable to active global LW Item Info\", \" please activate the motion handler "
    "first\")";

// A block with this lag, mask and names.
std::vector<std::string> block(double lag, std::uint16_t mask, const std::string& ctrl,
                               const std::string& reference) {
    // The braces fill Settings by position: lag, mask, lag control, reference. Both names are
    // strings, so swapping them would still compile.
    return blockOf({lag, mask, ctrl, reference});
}

std::string lineAt(const std::vector<std::string>& lines, std::size_t i) {
    return i < lines.size() ? lines[i] : "no line " + std::to_string(i + 1);
}

// "0x7ff8000000000000"
std::string hexBits(std::uint64_t bits) {
    // The longest text is 2 characters of prefix, 16 digits and the closing null, 19 bytes in all,
    // so 24 is enough.
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// Takes the first field of what a panel shows: "float 0.25 | int 0 | int 0 | 000000000" gives
// "float 0.25". A text without the separator, such as the "no panel: ..." of nextPanelShows, comes
// back whole, because substr takes find's npos as "to the end", and so the reason shows up in the
// failure.
std::string shownLag(const std::string& shown) {
    return shown.substr(0, shown.find(" | "));
}

// The service keeps a panel in its list after it is destroyed and only marks it, so one list gives
// both numbers: the size is how many were made, the unmarked ones are still open. The count covers
// everything opened on this PanelRig so far, so it matters where in a check it is taken.
std::string panelsLeft(const PanelRig& p) {
    std::size_t left = 0;
    for (const auto& panel : p.service.panels()) {
        left += panel->destroyed ? 0 : 1;
    }
    return std::to_string(p.service.panels().size()) + " made, " + std::to_string(left) +
           " left open";
}

// Opens a cancelled panel on the instance and tells what it showed.
std::string nextPanelShows(PanelRig& p, void* instance) {
    // No edits and a close result of 0 let the panel show the instance's values without storing
    // any back. Each use makes one more panel, which becomes the one p.shown() tells of and adds
    // to later counts by panelsLeft.
    p.script({}, 0);
    const Opened opened = p.open(instance);
    return opened.result == DROVEL_ACTIVATION_SUCCESS ? p.shown()
                                                      : "no panel: " + resultText(opened.result);
}

// ---- Failures

struct FailureRow {
    const char* name;
    int version;
    // Run after the instances are made and just before the activation, so it spoils only the
    // activation under test.
    std::function<void(PanelRig&)> setup;
    // The expected result code: 1 for a version that is not supported, 2 for the other failures in
    // the table.
    int result;
    // The host calls expected from one activation, in order and complete. An empty list means the
    // module must fail before it calls the host at all.
    std::vector<std::string> calls;
    // How the activation is made. The default lets most rows leave it out; WithoutInstance passes
    // a null instance, and WithoutLookup still passes a real one.
    enum class Call { WithInstance, WithoutLookup, WithoutInstance } call = Call::WithInstance;
};

// Each row gets a rig of its own, has its setup break one thing, and is then activated on both
// edited instances, or on no instance. The result and the exact calls are checked at once; the
// instances are compared only after the host has been put right again.
Outcome failurePaths(Context& context) {
    auto none = [](PanelRig&) {};
    auto noMessages = [](PanelRig& p) {
        // Only the one service goes missing and the lookup itself still answers, unlike the row
        // where every lookup fails. Both rows expect the same single call, since the module stops
        // at the first service it cannot get.
        p.rig.host.missingServices.insert(DROVEL_SERVICE_MESSAGES);
    };
    auto noPanels = [](PanelRig& p) { p.rig.host.missingServices.insert(DROVEL_SERVICE_PANELS); };
    using Call = FailureRow::Call;
    const std::vector<FailureRow> rows = {
        {"version 0", 0, none, 1, {}},
        {"version 2", 2, none, 1, {}},
        {"version 3", 3, none, 1, {}},
        {"version -1", -1, none, 1, {}},
        {"version 2 for no instance", 2, none, 1, {}, Call::WithoutInstance},
        {"no lookup", 1, none, 2, {}, Call::WithoutLookup},
        {"no instance", 1, none, 2, {}, Call::WithoutInstance},
        {"no service at all",
         1,
         [](PanelRig& p) { p.rig.host.everyLookupFails = true; },
         2,
         {kLookUpMessages}},
        {"no \"Info Messages\"", 1, noMessages, 2, {kLookUpMessages}},
        {"no \"LWPanelServices\"",
         1,
         noPanels,
         2,
         {kLookUpMessages, kLookUpPanels, kNoPanelServiceBox}},
        // The item information is the one the handler activation found; the
        // panel service is asked for first all the same.
        {"no item information",
         1,
         [](PanelRig& p) { p.withoutItemInfo(); },
         2,
         {kLookUpMessages, kLookUpPanels, kNoItemInfoBox}},
        {"no item information nor \"LWPanelServices\"",
         1,
         [](PanelRig& p) {
             // With both missing, the box must be the one for the panel service. This fixes the
             // order of the module's tests: the panel service is judged before the item
             // information, and one failure shows one box.
             p.withoutItemInfo();
             p.rig.host.missingServices.insert(DROVEL_SERVICE_PANELS);
         },
         2,
         {kLookUpMessages, kLookUpPanels, kNoPanelServiceBox}},
        {"createPanel gives null",
         1,
         [](PanelRig& p) { p.service.failCreatePanel = true; },
         2,
         {kLookUpMessages, kLookUpPanels, "createPanel(" + quoted(kPanelTitle) + ") -> null",
          kPanelErrorBox}},
    };
    Findings f;
    for (const FailureRow& row : rows) {
        // A fresh rig for each row keeps the panel count at zero and stops one row's setup from
        // reaching the next.
        PanelRig p(context.module);
        if (auto missing = p.missing()) return *missing;
        // Made while the host still has all its services. Doing it after setup would build the
        // instances under the failure and mix its effects into the comparison at the end of the
        // row.
        const std::vector<Twins> twins = editedTwins(p);
        row.setup(p);
        if (row.call == Call::WithoutInstance) {
            // A null instance goes in, so neither of the edited instances is opened here. They are
            // still compared below, which shows that the failed activation did not touch other
            // instances either.
            const Opened opened = p.open(nullptr, row.version);
            f.same(row.name, resultText(row.result), resultText(opened.result));
            expectCalls(f, std::string(row.name) + ": the host calls", row.calls, opened.calls);
        } else {
            // The failure stays in force for both instances, and each activation's calls are
            // compared on their own, so the second must fail in the same way as the first.
            for (const Twins& pair : twins) {
                const std::string what = std::string(row.name) + ", an instance " + pair.state;
                const Opened opened = row.call == Call::WithoutLookup
                                          ? p.openWithoutLookup(pair.subject)
                                          : p.open(pair.subject, row.version);
                f.same(what, resultText(row.result), resultText(opened.result));
                expectCalls(f, what + ": the host calls", row.calls, opened.calls);
            }
        }
        // The services, the lookup and the item information come back before expectUnchanged, so
        // that a difference it finds comes from the instance and not from a host that is still
        // failing.
        p.rig.host.missingServices.clear();
        p.rig.host.everyLookupFails = false;
        p.restoreItemInfo();
        // Counted before expectUnchanged runs, so that only the activations of this row can have
        // added a panel.
        f.same(std::string(row.name) + ": panels", "0 made, 0 left open", panelsLeft(p));
        expectUnchanged(f, p, row.name, twins);
    }
    return f.outcome("each way the options activation fails: an unsupported version 1 with no "
                     "call; no lookup or no instance 2 with no call; no \"Info Messages\" 2 with "
                     "no box and \"LWPanelServices\" not asked for; no panel service, no item "
                     "information or no panel made 2 and its box; no panel left, the instance "
                     "unchanged");
}

// Goes through the controls one at a time, making the n-th addControl give null, and splits the
// recorded calls at that null: the results of addControl on one side, whatever the module does
// afterwards on the other. The two lists together fix the whole clean-up.
Outcome failingControl(Context& context) {
    const Road names{}; // for the controls' types and labels
    Findings f;
    for (int n = 1; n <= kPanelControls; ++n) {
        PanelRig p(context.module);
        if (auto missing = p.missing()) return *missing;
        const std::vector<Twins> twins = editedTwins(p);
        // Counts from 1, like n. It stays set for both instances, so each of the two panels loses
        // the same control.
        p.service.failAddControl = n;
        // The first three building calls are the two lookups and createPanel, at indexes 0 to 2,
        // so control 1 is at index 3, which is 2 + n. A call added ahead of the controls in
        // buildingCalls would shift this.
        const std::string failing = buildingCalls(names)[static_cast<std::size_t>(2 + n)];
        // The label is what follows the last ", " of the call, and the line below drops the final
        // character, the closing bracket. It only names the control in messages. A label with ", "
        // in it would be cut short here.
        const std::string label = failing.substr(failing.rfind(", ") + 2);
        const std::string control =
            "control " + std::to_string(n) + " " + label.substr(0, label.size() - 1);
        for (const Twins& pair : twins) {
            const std::string what = control + " not made, an instance " + pair.state;
            const Opened opened = p.open(pair.subject);
            f.same(what, resultText(2), resultText(opened.result));
            // One entry in added for each addControl, "made" or "null"; after takes the other
            // calls that come once the latest addControl gave null. A control wrongly added after
            // the null shows up as a further entry in added.
            std::vector<std::string> added, after;
            for (const std::string& call : opened.calls) {
                if (call.starts_with("addControl(")) {
                    added.push_back(call.ends_with(" -> null") ? "null" : "made");
                } else if (!added.empty() && added.back() == "null") {
                    after.push_back(call);
                }
            }
            // With n = 3 this is "made", "made", "null". The round brackets matter: they ask for n
            // - 1 copies of the text, and for n = 1 they give an empty list.
            std::vector<std::string> expectedAdded(static_cast<std::size_t>(n - 1), "made");
            expectedAdded.push_back("null");
            f.same(what + ": the addControl results, none added after the null",
                   listed(expectedAdded), listed(added));
            // The panel is still listed after it is destroyed, so its number can be read here. If
            // none was made, the number 0 gives an expectation that cannot match, instead of a
            // null pointer being followed.
            const HostPanel* panel = p.lastPanel();
            const std::string destroy =
                "destroyPanel(#" + std::to_string(panel ? panel->number : 0) + ")";
            // Compared as a whole list, so a second destroy, a box shown before the destroy, or
            // any other call in between fails it.
            f.same(what + ": after it, the panel destroyed once, then the box",
                   listed({destroy, kPanelErrorBox}), listed(after));
            // Counted over the whole activation, because the list above only starts at the null
            // and would miss a box shown earlier.
            f.same(what + ": error boxes", "1",
                   std::to_string(countOf(opened.calls, "showError(")));
        }
        // One panel for each of the two instances. createPanel worked each time, so both count as
        // made, and both must have been destroyed. It is taken before expectUnchanged, as in
        // failurePaths.
        f.same(control + ": panels", "2 made, 0 left open", panelsLeft(p));
        expectUnchanged(f, p, control, twins);
    }
    return f.outcome("with each of the 13 controls not made in turn: no control added after it, "
                     "the panel destroyed once, then the box \"Error\" / \"Unable to create "
                     "panel\", result 2, the instance unchanged");
}

// ---- The calls of a panel that runs

Outcome hostCalls(Context& context) {
    // Runs an OK panel and then a cancelled one on the same instance, and compares every host call
    // of each with the list expectedCalls builds from a Road. The second Road is derived from the
    // first, so the values the first panel stored become the values the second must show.
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    // X and Z off, and a bit the panel knows nothing of.
    void* instance = p.made(block(0.5, 0x8005, "none", "none"), false);
    // The button edits turn mask 0x005 into 0x006: button 0 off clears bit 0, button 1 on sets bit
    // 1, and bit 2 is left as it was. Bit 15 of the starting mask has no button and is gone from
    // the save.
    p.script({pickReference(static_cast<std::int32_t>(p.rig.leader)),
              pickLagControl(static_cast<std::int32_t>(p.rig.control)), typeLag(1.5),
              setButton(0, 0), setButton(1, 1)});
    const Opened first = p.open(instance);

    Findings f;
    // The address of the text lines is not known in advance, so it is taken from the control
    // itself and put into the Road. It would then match whatever it was, which is why the word is
    // also checked for not being zero and the lines behind it for their contents. It reads the
    // latest panel, so it must be called before the next one opens. With no text control it gives
    // 0.
    auto textWord = [&](const char* which) -> std::uintptr_t {
        const HostControl* text = p.control(Role::Text);
        if (text == nullptr) {
            return 0;
        }
        f.expect(text->desc[1] != 0, std::string(which) + " panel: word 1 of the text control",
                 "the address of its lines", "0");
        f.same(std::string(which) + " panel: the text control's lines",
               listed({"Disable Param", "", ""}), listed(text->textLines));
        return text->desc[1];
    };
    // Like textWord this looks at the latest panel. The error boxes are those of the whole rig, so
    // the second call covers both panels.
    auto panelFacts = [&](const char* which) {
        const HostPanel* panel = p.lastPanel();
        f.expect(panel != nullptr && panel->givenItsService,
                 std::string(which) + " panel: createPanel's second argument",
                 "the service's own table", "another");
        f.same(std::string(which) + " panel: error boxes", "0",
               std::to_string(p.rig.host.errors.size()));
    };

    // The first fields are what the panel must show, the ones ending in Out or Name what the host
    // must give at read-back. The starting mask 0x8005 appears as 0x005, since bit 15 has no
    // button.
    Road road;
    road.lookup = reinterpret_cast<std::uintptr_t>(p.rig.host.lookup());
    road.lines = textWord("the first");
    road.lag = 0.5;
    road.buttons = 0x005;
    road.lagOut = 1.5;
    road.lagControlOut = static_cast<std::int32_t>(p.rig.control);
    road.lagControlName = kLagControl;
    road.referenceOut = static_cast<std::int32_t>(p.rig.leader);
    road.referenceName = kLeader;
    road.buttonsOut = 0x006;
    f.same("an OK panel", resultText(0), resultText(first.result));
    expectCalls(f, "an OK panel", expectedCalls(road), first.calls);
    panelFacts("the first");
    // The expected save is written out from the edits and not taken from the instance. The lag 1.5
    // is exact as a float, so rounding plays no part; lagNearestFloat covers that.
    Settings edited;
    edited.lag = 1.5f;
    edited.mask = 0x006;
    edited.ctrl = kLagControl;
    edited.reference = kLeader;
    f.same("the save after it", listed(blockOf(edited)), listed(p.rig.saveTexts(instance)));

    // The next activation builds the same panel whatever the last one left
    // in the module, and shows what the first stored.
    p.script({}, 0);
    const Opened second = p.open(instance);
    // The copy keeps what both panels share, such as the lookup. Everything that moves on is set
    // again: the panel's number, the address of the lines, the four values shown, which are now
    // those the first panel stored, and the close result 0.
    Road again = road;
    again.panel = 2;
    again.lines = textWord("the second");
    again.lag = 1.5;
    again.lagControl = road.lagControlOut;
    again.reference = road.referenceOut;
    again.buttons = 0x006;
    again.close = 0;
    f.same("a second panel, cancelled", resultText(0), resultText(second.result));
    expectCalls(f, "a second panel, cancelled", expectedCalls(again), second.calls);
    panelFacts("the second");
    f.same("panels", "2 made, 0 left open", panelsLeft(p));
    return f.outcome("the host calls of an OK panel and of a cancelled one after it: the two "
                     "lookups, the title, the 13 controls with their words and labels, each at "
                     "its x less its label width and row x 20, the height 234 as a bare integer, "
                     "the values in, openPanel(panel, 7), the values and names read back, the "
                     "panel destroyed");
}

// ---- Values in

Outcome valuesShown(Context& context) {
    // One instance and what its panel must show. Where before is not empty, an OK panel stores
    // those edits first; that is how ids get in that no lookup of names would give, such as 9 or
    // -1.
    struct Row {
        const char* name;
        std::vector<std::string> block;
        bool resolved;
        std::vector<Edit> before; // an OK panel's edits first, when any
        std::string shown;
    };
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    const std::string leader = std::to_string(p.rig.leader);
    const std::string leader2 = std::to_string(p.rig.leader2);
    const std::string control = std::to_string(p.rig.control);
    // The text has one digit for each button, X first, and must be nine long, since all nine are
    // read. Position k is bit k of the mask: "010101010" stands for bits 1, 3, 5 and 7, or 0x0AA,
    // just as the shown text puts it.
    auto buttons = [](const char* on) {
        std::vector<Edit> edits;
        for (int k = 0; k < 9; ++k) {
            edits.push_back(setButton(k, on[k] - '0'));
        }
        return edits;
    };
    // Takes the edits by value and adds to its own copy, so a row can mix lag and list edits with
    // a full set of buttons.
    auto withButtons = [&](std::vector<Edit> edits, const char* on) {
        for (const Edit& edit : buttons(on)) {
            edits.push_back(edit);
        }
        return edits;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"the defaults", block(0.25, 0, "none", "none"), false, {}, "float 0.25 | int 0 | int 0 | 000000000"},
        {"0.1, LagCtl and Leader, every channel off", block(0.1, 0x1FF, kLagControl, kLeader), true, {}, "float 0.10000000149011612 | int " + control + " | int " + leader + " | 111111111"},
        {"-7.5, Leader and Leader 2, bits 9-15 alone", block(-7.5, 0xFE00, kLeader, kLeader2), true, {}, "float -7.5 | int " + leader + " | int " + leader2 + " | 000000000"},
        {"names not looked up yet", block(0.25, 0xFEAA, kLagControl, kLeader), false, {}, "float 0.25 | int 0 | int 0 | 010101010"},
        {"1e30 and the ids an earlier panel stored, no item among them", block(0.25, 0, "none", "none"), false, withButtons({typeLag(1e30), pickLagControl(9), pickReference(0)}, "101010101"), "float 1.0000000150474662e+30 | int 9 | int 0 | 101010101"},
        {"0 and ids at the ends of the integer range", block(0.25, 0, "none", "none"), false, withButtons({typeLag(0.0), pickLagControl(INT_MIN + 1), pickReference(-1)}, "010101010"), "float 0 | int -2147483647 | int -1 | 010101010"},
    };
    // clang-format on
    Findings f;
    for (const Row& row : rows) {
        // The resolved flag decides what the lists show. Once the names are looked up they show
        // the objects' ids; before that they show 0 even though the block names objects that are
        // in the scene.
        void* instance = p.made(row.block, row.resolved);
        if (!row.before.empty()) {
            p.script(row.before);
            p.open(instance);
        }
        // The lag is compared in its widened form, so 0.1 has to appear as 0.10000000149011612:
        // the float nearest to 0.1, written as a double. A panel that showed a plain 0.1 would not
        // be showing what the instance holds.
        f.same(std::string(row.name) + ": lag | lag-control list | reference list | X..SZ",
               row.shown, nextPanelShows(p, instance));
    }
    // Without this an edit that met no control would go unnoticed wherever the value expected
    // happens to be the one already there.
    f.expect(p.editsFound(), "the animator's edits", "every control found", "a control missing");
    return f.outcome("the values in, for 6 instances: the lag widened to a double, the two ids "
                     "as they are, each button 1 when its channel is off");
}

// ---- OK and Cancel

Outcome readBackUnlessCancelled(Context& context) {
    // Three parts, each on rigs of its own so that scripts and panel counts do not mix: Cancel
    // after edits, OK without edits, and the results of openPanel other than 0 and 1 alongside 1
    // itself.
    Findings f;
    {
        PanelRig p(context.module);
        if (auto missing = p.missing()) return *missing;
        const std::vector<Twins> twins = editedTwins(p);
        // The edits touch the lag, both lists and two buttons, so a value read back in spite of
        // the Cancel has something to change. The 0 is what openPanel gives.
        p.script({pickReference(static_cast<std::int32_t>(p.rig.leader2)), pickLagControl(0),
                  typeLag(9.0), setButton(0, 0), setButton(2, 1)},
                 0);
        for (const Twins& pair : twins) {
            const std::string what = std::string("Cancel, an instance ") + pair.state;
            const Opened opened = p.open(pair.subject);
            f.same(what, resultText(0), resultText(opened.result));
            std::vector<std::string> readBack;
            // Picks out the calls that belong to read-back: any itemName, and a getAttr only when
            // its last argument is 4, so getAttr calls with another last argument do not count.
            // The "[]" expected below is an empty list.
            for (const std::string& call : opened.calls) {
                if (call.starts_with("itemName(") ||
                    (call.starts_with("getAttr(") && call.find(", 4) ->") != std::string::npos)) {
                    readBack.push_back(call);
                }
            }
            f.same(what + ": values read back", "[]", listed(readBack));
            // Only the last two calls are compared. With fewer than two the whole list is shown
            // instead, because end() - 2 would then point before the start.
            const std::size_t size = opened.calls.size();
            const HostPanel* panel = p.lastPanel();
            const std::string name = "#" + std::to_string(panel ? panel->number : 0);
            f.same(what + ": the last calls",
                   listed({"openPanel(" + name + ", 7) -> 0", "destroyPanel(" + name + ")"}),
                   listed(size < 2 ? opened.calls
                                   : std::vector<std::string>(opened.calls.end() - 2,
                                                              opened.calls.end())));
        }
        f.same("Cancel: error boxes", "0", std::to_string(p.rig.host.errors.size()));
        f.same("Cancel: panels", "2 made, 0 left open", panelsLeft(p));
        expectUnchanged(f, p, "Cancel", twins);
        // A Cancel check passes for nothing if the edits never reached a control, so this line is
        // what gives the "unchanged" results above their meaning.
        f.expect(p.editsFound(), "the animator's edits", "every control found",
                 "a control missing");
    }
    {
        // OK with nothing edited, on an instance the panel can show whole.
        PanelRig p(context.module);
        // Chosen so that read-back can give back exactly what went in: -3.75 is exact as a float,
        // 0x1C3 lies within the nine button bits, and both names belong to objects in the scene
        // and are looked up. A higher mask bit or a name not yet looked up would be lost on OK.
        const std::vector<std::string> whole = block(-3.75, 0x1C3, kLagControl, kLeader);
        const Twins pair{"looked up", p.made(whole, true), p.made(whole, true)};
        p.script({});
        f.same("OK with nothing edited", resultText(0), resultText(p.open(pair.subject).result));
        expectUnchanged(f, p, "OK with nothing edited", {pair});
    }
    // Only 0 is a Cancel. The values 2, -1 and 7 fail a module that compares with 1 or tests for a
    // positive number. The lag goes from 0.25 to 4, so seeing 4 in the next panel proves the
    // read-back took place.
    for (const std::int32_t close : {1, 2, -1, 7}) {
        PanelRig p(context.module);
        void* instance = p.made(block(0.25, 0, "none", kLeader), true);
        p.script({typeLag(4.0)}, close);
        const std::string what = "openPanel giving " + std::to_string(close);
        f.same(what, resultText(0), resultText(p.open(instance).result));
        f.same(what + ": the lag the next panel shows", "float 4",
               shownLag(nextPanelShows(p, instance)));
    }
    return f.outcome("a cancelled panel (openPanel 0) reads nothing back and changes nothing; "
                     "any other result reads the values back; OK with nothing edited changes "
                     "nothing the panel shows whole");
}

// ---- Values out: the lag

Outcome lagNearestFloat(Context& context) {
    // Each row stores a lag through one or more OK panels and reads it back in two ways: as the
    // next panel shows it, and as an evaluation applies it. A second part follows for the bits of
    // a NaN, which a printed number cannot tell apart.
    const double inf = std::numeric_limits<double>::infinity();
    const float infF = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        double start;                             // the block's lag
        std::vector<std::optional<double>> typed; // per OK panel; none for left alone
        float stored;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"0.25 typed", 1.0, {0.25}, 0.25f},
        {"0.1 typed", 0.25, {0.1}, 0.1f},
        {"-0.5 typed", 0.25, {-0.5}, -0.5f},
        {"-0 typed", 0.25, {-0.0}, -0.0f},
        // Halfway between 1 and the float after it: to the even one, 1.
        {"a tie", 0.25, {1.0 + std::ldexp(1.0, -24)}, 1.0f},
        {"just past a tie", 0.25, {1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -50)}, 1.0f + FLT_EPSILON},
        {"1e-45 typed", 0.25, {1e-45}, std::numeric_limits<float>::denorm_min()},
        {"1e-50 typed", 0.25, {1e-50}, 0.0f},
        {"the largest float typed", 0.25, {static_cast<double>(FLT_MAX)}, FLT_MAX},
        // Beyond the float range: infinite, as a scene file's lag that large.
        {"1e39 typed", 0.25, {1e39}, infF},
        {"-1e300 typed", 0.25, {-1e300}, -infF},
        {"infinity typed", 0.25, {inf}, infF},
        {"-infinity typed", 0.25, {-inf}, -infF},
        {"NaN typed", 0.25, {std::numeric_limits<double>::quiet_NaN()}, std::numeric_limits<float>::quiet_NaN()},
        {"0.25 left alone", 0.25, {std::nullopt}, 0.25f},
        {"0.1 left alone", 0.1, {std::nullopt}, 0.1f},
        {"-3.75 left alone", -3.75, {std::nullopt}, -3.75f},
        {"a subnormal left alone", 0.25, {1e-40, std::nullopt}, 1e-40f},
        {"the largest float left alone", static_cast<double>(FLT_MAX), {std::nullopt}, FLT_MAX},
    };
    // clang-format on
    Findings f;
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    for (const Row& row : rows) {
        // The instance follows an object that is looked up. With no item picked an evaluation
        // writes nothing, as noObjectPicked shows, and the lag probe would have nothing to
        // measure.
        void* instance = p.made(block(row.start, 0, "none", kLeader), true);
        for (const std::optional<double>& typed : row.typed) {
            // An empty optional gives a panel with no edits that is still closed with OK, so the
            // value shown is read back again. The subnormal takes two panels: 1e-40 is typed in
            // the first, since the six decimals of a LAG_RATE line would make it 0, and left alone
            // in the second.
            p.script(typed ? std::vector<Edit>{typeLag(*typed)} : std::vector<Edit>{});
            p.open(instance);
        }
        const double stored = static_cast<double>(row.stored);
        f.same(std::string(row.name) + ": the lag the next panel shows",
               "float " + formatNumber(stored), shownLag(nextPanelShows(p, instance)));
        // An infinite or NaN lag is judged by what the next panel shows alone; only finite ones go
        // on to the probe.
        if (!std::isfinite(stored)) {
            continue;
        }
        const LagProbe probe = probeLag(p.rig, instance, row.stored);
        f.same(std::string(row.name) + ": the lag an evaluation applies", probe.expected,
               probe.got);
    }
    // A NaN keeps the top of its payload, as the hardware's narrowing keeps
    // it: the next panel hands the host those bits back.
    for (const std::uint64_t typedBits : {0x7FF8123456789ABCull, 0xFFFC0000DEADBEEFull}) {
        const double typed = std::bit_cast<double>(typedBits);
        // A float has 23 fraction bits and a double 52, so narrowing drops the low 29, and the
        // mask clears just those. 0x7FF8123456789ABC becomes 0x7FF8123440000000, and
        // 0xFFFC0000DEADBEEF becomes 0xFFFC0000C0000000, with its sign kept.
        const std::uint64_t kept = typedBits & 0xFFFFFFFFE0000000ull;
        void* instance = p.made(block(0.25, 0, "none", kLeader), true);
        p.script({typeLag(typed)});
        p.open(instance);
        p.script({}, 0);
        // Stays as it is when no panel opens or no lag field gets a float value, so either case
        // fails with a readable reason.
        std::string shown = "no lag shown";
        if (p.open(instance).result == DROVEL_ACTIVATION_SUCCESS) {
            if (const HostControl* field = p.control(Role::LagField)) {
                // The raw bits are taken from the recorded setting of the field and not from the
                // shown text. Should the value be set more than once, the last setting counts, as
                // it would on screen.
                for (const AttrCall& set : field->sets) {
                    if (set.code == DROVEL_ATTR_VALUE && set.value.type == DROVEL_VALUE_FLOAT) {
                        shown = hexBits(std::bit_cast<std::uint64_t>(set.value.floatValue));
                    }
                }
            }
        }
        f.same("NaN " + hexBits(typedBits) + " typed: the lag the next panel shows", hexBits(kept),
               shown);
    }
    return f.outcome("the lag read back is the nearest float to what the field holds (ties to "
                     "even, subnormals, infinities beyond the range, NaN with the top of its "
                     "payload), typed or left alone, as the next panel shows it and the "
                     "evaluation uses it");
}

// Both signs are needed. The floats nearest to 0.1 and 1/3 lie above them, so rounding downward or
// toward zero gives a different float. Those nearest to -0.1 and -2/3 lie below, so rounding
// upward or toward zero does. A module that narrowed in the host's mode would therefore fail in
// each of the three modes.
Outcome lagInEveryRoundingMode(Context& context) {
    struct Mode {
        const char* name;
        int mode;
    };
    const Mode modes[] = {
        {"toward zero", FE_TOWARDZERO}, {"downward", FE_DOWNWARD}, {"upward", FE_UPWARD}};
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    void* instance = p.made(block(0.25, 0, "none", "none"), false);
    Findings f;
    for (const double typed : {0.1, -0.1, 1.0 / 3.0, -2.0 / 3.0}) {
        const float nearest = static_cast<float>(typed); // in the default mode
        for (const Mode& mode : modes) {
            p.script({typeLag(typed)});
            int result = 0;
            {
                // The mode covers only the activation. The block ends before anything is formatted
                // or the next panel opened, so the check's own conversions run in the default
                // mode, in which nearest is worked out too.
                ScopedRoundingMode rounding;
                if (!rounding.set(mode.mode)) {
                    // One mode that cannot be set ends the whole check as skipped, whatever the
                    // earlier modes found.
                    return skip("the lag read back the same in each rounding mode",
                                std::string("this machine cannot round ") + mode.name);
                }
                result = p.open(instance).result;
            }
            const std::string what = formatNumber(typed) + " typed, rounding " + mode.name;
            f.same(what, resultText(0), resultText(result));
            f.same(what + ": the lag the next panel shows",
                   "float " + formatNumber(static_cast<double>(nearest)),
                   shownLag(nextPanelShows(p, instance)));
        }
    }
    return f.outcome("a typed lag read back as its nearest float whatever rounding mode the "
                     "host has set");
}

// ---- Values out: the objects

// Whether an evaluation looked names up, and the items it read.
std::string lookupsAndReads(PanelRig& p, void* instance) {
    // Runs one evaluation and sums up its calls. A firstItem or itemName call counts as looking
    // names up, and the first argument of each itemParam is an item read, listed once in the order
    // first met.
    bool looked = false;
    std::string reads;
    for (const std::string& call : p.evaluationCalls(instance, 2.0)) {
        looked = looked || call.starts_with("firstItem(") || call.starts_with("itemName(");
        if (call.starts_with("itemParam(")) {
            // "itemParam(" is 10 characters long, so this takes the text from there up to the
            // first comma.
            const std::string item = call.substr(10, call.find(',') - 10);
            // The space before and the comma after make the search match whole ids: with " 15," in
            // the list, 5 is still new because " 5," is not found.
            if (reads.find(" " + item + ",") == std::string::npos) {
                reads += " " + item + ",";
            }
        }
    }
    // Drops the last comma, so " 5, 7," is told as "items read: 5, 7".
    if (!reads.empty()) {
        reads.pop_back();
    }
    return std::string(looked ? "names looked up" : "no name looked up") +
           ", items read:" + (reads.empty() ? " none" : reads);
}

// Gives every length an object of its own, picks it in both lists and then looks at the stored
// name from three sides: a save that cannot ask the host, the next panel, and the next evaluation.
// The objects stay in the scene from one length to the next, which the lookup at the end relies
// on.
Outcome pickedNames(Context& context) {
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    const std::string junk(255, '#'); // none of it may be left behind a shorter name
    Findings f;
    // The lengths sit on both sides of 32 and of the 255-byte limit. They must rise: the 255-byte
    // object has to be in the scene before the longer ones whose cut names will find it.
    for (const std::size_t length : {0u, 1u, 31u, 32u, 40u, 254u, 255u, 256u, 300u, 1000u}) {
        const std::string name = nameOfLength(length);
        const std::string stored = name.substr(0, kNameLimit);
        const ItemId item = p.rig.host.scene.addObject(name);
        // Odd lengths, 1, 31 and 255, start with their names looked up and the rest do not. All
        // the lengths above 255 are even, so every cut name goes through the lookup below.
        const bool resolved = length % 2 == 1;
        void* instance = p.made(block(0.25, 0, junk, junk), resolved);
        p.script({pickReference(static_cast<std::int32_t>(item)),
                  pickLagControl(static_cast<std::int32_t>(item))});
        const std::string what = "an object named with " + std::to_string(length) + " bytes";
        f.same(what, resultText(0), resultText(p.open(instance).result));
        // Without item information the save cannot ask the host for a name by id, so it writes the
        // bytes the instance holds. Any of the old '#' bytes left behind a shorter name would
        // appear here.
        f.same(what + ": the names held, as a save without item information writes them",
               listed({"DROVEL_START", "LAG_RATE 0.250000", "ELEMENT 0.000000", "CTRL", stored,
                       "REFERENCE", stored, "DROVEL_END"}),
               listed(p.saveWithoutItemInfo(instance)));
        const std::string id = std::to_string(item);
        // The ids show even when the names were never looked up, so the panel stores the picked id
        // itself and not only the name.
        f.same(what + ": the next panel",
               "float 0.25 | int " + id + " | int " + id + " | 000000000",
               nextPanelShows(p, instance));
        // Not looked up before: the stored name finds the first object that
        // has it, which for a name cut short is the one of 255 bytes.
        const std::string found = std::to_string(p.rig.host.scene.idOf(stored).value_or(0));
        f.same(what + ": the next evaluation, the names " +
                   (resolved ? "looked up before" : "not looked up before"),
               resolved ? "no name looked up, items read: " + id
                        : "names looked up, items read: " + found,
               lookupsAndReads(p, instance));
    }
    f.expect(p.editsFound(), "the animator's edits", "every control found", "a control missing");
    return f.outcome("the picked objects' ids, and their names as the host gives them, cut to "
                     "255 bytes with nothing of the old names left behind; the resolution state "
                     "and the mask as before");
}

// Gives each object three names, one before the panel, one while it is open and one after it.
// Whichever name the instance holds then tells when it was taken.
Outcome namesAtReadBack(Context& context) {
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    void* instance = p.made(block(0.25, 0, kLagControl, kLeader), true);
    Scene& scene = p.rig.host.scene;
    const ItemId leader = p.rig.leader, control = p.rig.control;
    // Nothing picked; both objects renamed while the panel is open.
    p.script({}, 1, [&scene, leader, control] {
        scene.rename(leader, "Leader now");
        scene.rename(control, "LagCtl now");
    });
    Findings f;
    f.same("OK", resultText(0), resultText(p.open(instance).result));
    // Renamed once more so that the save below cannot show the right name by asking the host late;
    // the names "now" exist nowhere but in the instance.
    scene.rename(leader, "Leader later");
    scene.rename(control, "LagCtl later");
    f.same("the names held, as a save without item information writes them",
           listed({"DROVEL_START", "LAG_RATE 0.250000", "ELEMENT 0.000000", "CTRL", "LagCtl now",
                   "REFERENCE", "Leader now", "DROVEL_END"}),
           listed(p.saveWithoutItemInfo(instance)));
    // The lag control is read before the reference, hence the order of the ids. Neither stored
    // name is in the scene any more, so reading the right items also shows that the ids are used.
    f.same("the next evaluation",
           "no name looked up, items read: " + std::to_string(control) + ", " +
               std::to_string(leader),
           lookupsAndReads(p, instance));
    return f.outcome("the names are the host's at read-back, for objects not picked anew as "
                     "well");
}

Outcome noObjectPicked(Context& context) {
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    const ItemId nameless = p.rig.host.scene.addObject("Nameless");
    p.rig.host.scene.find(nameless)->nameIsNull = true;
    // Starts from an instance that has every setting filled in, so that an old name or id which
    // was not cleared would show up.
    void* instance = p.made(everythingEdited(), true);
    // The reference list left at no item; the lag-control list at an item
    // whose name the host gives as null.
    p.script({pickReference(0), pickLagControl(static_cast<std::int32_t>(nameless))});
    const Opened opened = p.open(instance);
    Findings f;
    f.same("OK", resultText(0), resultText(opened.result));
    // Exactly one name may be asked for. The reference has id 0, which is no item, so the module
    // must store the empty name without calling the host.
    std::vector<std::string> names;
    for (const std::string& call : opened.calls) {
        if (call.starts_with("itemName(")) {
            names.push_back(call);
        }
    }
    f.same("the names asked for", listed({"itemName(" + std::to_string(nameless) + ") -> null"}),
           listed(names));
    // The two empty names are saved differently: id 0 is written as "none", while an item whose
    // name is null is written as an empty line. The mask 451 is 0x1C3, carried over unchanged.
    const std::vector<std::string> expected = {
        "DROVEL_START", "LAG_RATE -3.750000", "ELEMENT 451.000000", "CTRL", "", "REFERENCE",
        "none",         "DROVEL_END"};
    f.same("the save", listed(expected), listed(p.rig.saveTexts(instance)));
    f.same("a save without item information", listed(expected),
           listed(p.saveWithoutItemInfo(instance)));
    // The last entry of the list tells what the evaluation wrote, here nothing for any of its
    // three parts, since there is no reference to follow.
    const std::vector<std::string> evaluation = p.evaluationCalls(instance, 2.0);
    f.same("the next evaluation",
           "no name looked up, items read: none, wrote nothing nothing "
           "nothing",
           lookupsAndReads(p, instance) + ", " + evaluation.back());
    return f.outcome("no item picked: id 0 and an empty name, no name asked for, saved as "
                     "\"none\"; an item with no name: an empty name");
}

// ---- Values out: the channels

Outcome maskFromButtons(Context& context) {
    // Each row starts from a mask, sets the nine buttons or leaves them, and reads the new mask
    // from the save. The first row's values are chosen around the low byte: 0x100, 0x7FFFFF00 and
    // INT_MIN are not zero but have a zero low byte, so they count as off, while 0x80 and -1 count
    // as on.
    struct Row {
        const char* name;
        std::uint16_t start;
        std::vector<std::int32_t> buttons; // X..SZ; none left as shown
        std::uint16_t mask;
    };
    const std::vector<Row> rows = {
        // X, Z, H, SX and SZ on: bits 0, 2, 3, 6, 8.
        {"any of the low 8 bits on",
         0xFE00,
         {1, 0x100, 0xFF, -1, 0, 0x7FFFFF00, 0x80, INT_MIN, 2},
         0x014D},
        {"left as shown", 0xA1C3, {}, 0x01C3},
        {"every button on", 0x0000, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 0x01FF},
        {"every button off", 0xFFFF, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x0000},
    };
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    Findings f;
    for (const Row& row : rows) {
        void* instance = p.made(block(0.25, row.start, "none", kLeader), true);
        std::vector<Edit> edits;
        // A row without button values scripts no edits, so the panel reads back the buttons it set
        // itself: 0xA1C3 comes back as 0x01C3, without bits 13 and 15.
        for (std::size_t k = 0; k < row.buttons.size(); ++k) {
            edits.push_back(setButton(static_cast<int>(k), row.buttons[k]));
        }
        p.script(edits);
        const std::string what = std::string(row.name) + ", from mask " + std::to_string(row.start);
        f.same(what, resultText(0), resultText(p.open(instance).result));
        // Index 2 is the third line of a save, after DROVEL_START and LAG_RATE. The mask is
        // written as a decimal number: 0x014D gives "ELEMENT 333.000000".
        f.same(what + ": the save's mask line", "ELEMENT " + fixed6(row.mask),
               lineAt(p.rig.saveTexts(instance), 2));
    }
    f.expect(p.editsFound(), "the animator's edits", "every control found", "a control missing");
    return f.outcome("the mask rebuilt from the nine buttons alone: a button on when the low 8 "
                     "bits of its value are, bits 9 to 15 cleared");
}

// ---- The resolution state and the links

Outcome resolutionStateUntouched(Context& context) {
    // Item 9 is what tells the two states apart by the items read. An instance already looked up
    // goes on reading id 9, though no object has it; one not looked up finds nothing under the
    // empty name. With Leader 2 both states read the same id, and only the lookup calls differ.
    struct Row {
        const char* name;
        bool resolved;
        bool pickLeader2; // else item 9, which no object has
    };
    const std::vector<Row> rows = {
        {"looked up, Leader 2 picked", true, true},
        {"looked up, item 9 picked", true, false},
        {"as loaded, Leader 2 picked", false, true},
        {"as loaded, item 9 picked", false, false},
    };
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    const std::string leader2 = std::to_string(p.rig.leader2);
    Findings f;
    for (const Row& row : rows) {
        void* instance = p.made(block(0.25, 0, "none", kLeader), row.resolved);
        p.script({pickReference(row.pickLeader2 ? static_cast<std::int32_t>(p.rig.leader2) : 9)});
        f.same(row.name, resultText(0), resultText(p.open(instance).result));
        // Looked up before: the ids as picked. Not yet: the names as the
        // panel stored them, the one of item 9 empty.
        const std::string expected =
            row.resolved ? "no name looked up, items read: " + (row.pickLeader2 ? leader2 : "9")
                         : "names looked up, items read: " + (row.pickLeader2 ? leader2 : "none");
        f.same(std::string(row.name) + ": the next evaluation", expected,
               lookupsAndReads(p, instance));
    }
    return f.outcome("the panel leaves the names looked up or not: the next evaluation reads "
                     "the picked ids, or looks the stored names up");
}

// Follows one instance through three steps in order, saving after each: an evaluation that finds
// neither name, a cancelled panel, then OK with nothing picked. The first two must keep the names
// as loaded, the last must drop them and leave the lag and the mask alone.
Outcome linksThroughCancelledPanel(Context& context) {
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    const std::vector<std::string> links =
        block(0.5, 3, "Lag object not imported", "Leader from another file");
    // Played: both names looked up and found nowhere.
    void* instance = p.made(links, true);
    Findings f;
    f.same("played", listed(links), listed(p.rig.saveTexts(instance)));
    // An object is picked before the Cancel, so a panel that stored its edits anyway would replace
    // the reference and fail the save below.
    p.script({pickReference(static_cast<std::int32_t>(p.rig.leader))}, 0);
    f.same("Cancel", resultText(0), resultText(p.open(instance).result));
    f.same("saved after a cancelled panel", listed(links), listed(p.rig.saveTexts(instance)));
    // No object picked and OK is how an animator removes a link.
    p.script({pickReference(0), pickLagControl(0)});
    f.same("OK", resultText(0), resultText(p.open(instance).result));
    f.same("saved after no object picked and OK", listed(block(0.5, 3, "none", "none")),
           listed(p.rig.saveTexts(instance)));
    return f.outcome("links to objects missing from the scene kept through an evaluation and a "
                     "cancelled panel; removed by picking no object and OK");
}

} // namespace

// A host that writes into the ControlDesc while it adds a control: each
// control must still get the words the module means for it, so the module
// writes every word a control reads again before each addControl.
Outcome descriptionsWrittenAgain(Context& context) {
    // Looks at the words each control got and not at the calls. A module that filled the
    // description once and used it again would pass on, from the second control, whatever the host
    // had left in it.
    PanelRig p(context.module);
    if (auto missing = p.missing()) return *missing;
    void* instance = p.made(block(0.25, 0, "none", "none"), false);
    p.service.scribbleOnDescriptions = true;
    p.script({});
    const Opened opened = p.open(instance);
    const HostPanel* panel = p.lastPanel();
    if (panel == nullptr) {
        return fail("a panel", "none made (result " + std::to_string(opened.result) + ")");
    }
    const std::uintptr_t lookup = reinterpret_cast<std::uintptr_t>(p.rig.host.lookup());
    // Words are compared as eight hex digits, which is their low 32 bits.
    auto word = [](std::uintptr_t value) { return hex(static_cast<std::uint32_t>(value), 8); };
    Findings f;
    f.expect(panel->controls.size() == kPanelControls, "the controls",
             std::to_string(kPanelControls), std::to_string(panel->controls.size()));
    for (const auto& control : panel->controls) {
        const std::string what = "control " + std::to_string(control->number) + " (" +
                                 control->typeName + " " + quoted(control->label) + ")";
        // Works out the word 0 expected from the type name the control was added with. A name
        // outside these four gives 0, and only word 0 is then compared.
        const std::uintptr_t type = control->typeName == DROVEL_CONTROL_LIST    ? DROVEL_DESC_LIST
                                    : control->typeName == DROVEL_CONTROL_FLOAT ? DROVEL_DESC_FLOAT
                                    : control->typeName == DROVEL_CONTROL_TEXT  ? DROVEL_DESC_TEXT
                                    : control->typeName == DROVEL_CONTROL_BOOL_BUTTON
                                        ? DROVEL_DESC_BOOL_BUTTON
                                        : 0;
        f.same(what + " word 0", word(type), word(control->desc[0]));
        if (type == DROVEL_DESC_LIST) {
            // Words 1 to 5 are joined into one text, so a single finding shows all five and which
            // of them is off.
            std::string expected = word(lookup), got = word(control->desc[1]);
            for (std::size_t i = 2; i < 6; ++i) {
                expected += " " + word(0);
                got += " " + word(control->desc[i]);
            }
            f.same(what + " words 1 to 5 (the lookup, then zeros)", expected, got);
        } else if (type == DROVEL_DESC_TEXT) {
            // The address itself cannot be foretold, so the check is that the host got lines
            // through it.
            f.expect(!control->textLines.empty(), what + " word 1", "its text lines",
                     word(control->desc[1]) + ", no text lines");
        }
    }
    return f.outcome("with a host that writes into the ControlDesc at each addControl, every "
                     "control given its own words: its type in word 0, both lists the host's "
                     "lookup in word 1 and zeros in words 2 to 5, the text its lines");
}

// The functions in the unnamed namespace can be reached from outside only through their rows here,
// so a check without a row never runs.
std::vector<CheckRow> panelChecks() {
    return {
        {"failure-paths",
         "Each way the options activation can fail gives its result, with the host calls and error "
         "box expected.",
         failurePaths},
        {"failing-control",
         "A control the host cannot make stops the panel: nothing added after it, the panel "
         "destroyed once, the error box shown.",
         failingControl},
        {"host-calls",
         "An OK panel and a cancelled one make exactly the host calls expected: lookups, title, "
         "the 13 controls, their places and values.",
         hostCalls},
        {"values-shown",
         "The panel shows the lag, the two objects and each channel's button as the instance holds "
         "them.",
         valuesShown},
        {"read-back-unless-cancelled",
         "A cancelled panel changes nothing; any other result reads the values back.",
         readBackUnlessCancelled},
        {"lag-nearest-float",
         "The lag read back from the panel is the nearest float to what the field holds.",
         lagNearestFloat},
        {"lag-in-every-rounding-mode",
         "A lag typed into the panel is read back as its nearest float whatever rounding mode the "
         "host has set.",
         lagInEveryRoundingMode},
        {"picked-names",
         "Picked objects are stored with their ids and names, cut to 255 bytes with nothing of the "
         "old names behind.",
         pickedNames},
        {"names-at-read-back", "The names stored are the host's at read-back.", namesAtReadBack},
        {"no-object-picked", "No object picked gives id 0 and an empty name, saved as \"none\".",
         noObjectPicked},
        {"mask-from-buttons", "The mask is rebuilt from the nine buttons alone.", maskFromButtons},
        {"resolution-state-untouched",
         "The panel leaves whether the names are looked up as it was.", resolutionStateUntouched},
        {"links-through-cancelled-panel",
         "Links to missing objects survive a cancelled panel and go only when no object is picked "
         "with OK.",
         linksThroughCancelledPanel},
        {"descriptions-written-again",
         "With a host that writes into the ControlDesc as it adds a control, every control still "
         "gets its own words: its type, and both lists the lookup.",
         descriptionsWrittenAgain},
    };
}

} // namespace drovel::checks
