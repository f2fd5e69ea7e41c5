// The options panel through the "ItemMotionInterface" server, against the
// host's headless panel service: the controls it builds and where it puts
// them, the values in and out, OK and Cancel, and every way it can fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "host/testhost/panel_opening.h"
#include "host/testhost/panel_service.h"
#include "host/testhost/streams.h"
#include "support/module_fixture.h"

namespace drovel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The spaces belong to the labels: the expected trace lines quote these strings as they stand, and
// the service looks a control up by the same text. Trimming one here would break both the lookups
// and the layout numbers, since the label's width goes into its x.
const std::string kReferenceList = " MOTION  Reference Object ";
const std::string kLagControlList = " LAG ctrl";
const std::string kLagField = "LAGRATE";
// The index is the bit: button k stands for bit k of elementMask, so X is 0x0001 and SZ is 0x0100.
// The tests that loop over k from 0 to 8 depend on this order, and so does the order of the
// expected calls.
const char* const kButtons[9] = {"X", "Y", "Z", "H", "P", "B", "SX", "SY", "SZ"};

// The same box is expected for a null panel and for a control that cannot be added, so the failure
// tests share this line.
const std::string kPanelError = "showError(\"Error\", \"Unable to create panel\")";

using Bytes = std::vector<unsigned char>;

// The whole record as raw bytes, so that an equality check also catches a write to padding or to
// the bytes behind a name's NUL, which a comparison field by field would miss.
Bytes bytesOf(void* instance) {
    const auto* first = static_cast<const unsigned char*>(instance);
    return Bytes(first, first + sizeof(LagInstance));
}

// A scene of two objects and an instance with the defaults; the trace
// starts empty.
class Panel : public HandlerTest {
protected:
    // The order of the two addObject calls matters: the expected traces spell the ids out, Leader
    // as 1 and LagCtl as 2. The trace is cleared last, so that the calls made while creating the
    // instance don't stand in front of the panel's own.
    Panel() {
        leader = host.scene.addObject("Leader");
        lagCtl = host.scene.addObject("LagCtl");
        instance = create();
        host.trace.clear();
    }

    // Version 1 is the one the server accepts; the failure rows pass 0, 2 and 3 and expect the
    // result 1.
    int open(int version = 1) { return host::openOptionsPanel(module(), host, instance, version); }
    // A reference into the live instance, so a test can both prepare the state before open() and
    // read what the panel stored after it.
    LagInstance& settings() { return fields(instance); }

    // Every setting away from its default, bits 9 to 15 and the resolution
    // state included, so that a change of any byte shows.
    void editEverything() {
        // The values are chosen to differ from the defaults. 0xA1C3, for one, has X, Y, SX, SY and
        // SZ on (0x01C3) plus bits 13 and 15, which no button shows and which a successful
        // read-back would clear.
        settings().lagRate = -3.75f;
        settings().referenceId = leader;
        std::strcpy(settings().referenceName, "Leader");
        settings().ctrlId = lagCtl;
        std::strcpy(settings().ctrlName, "LagCtl");
        settings().namesResolved = 1;
        settings().elementMask = 0xA1C3;
    }

    // A handler activation whose item-information lookup fails empties the
    // module's slot, as it does for a host without that service.
    void emptyItemInfo() {
        // The clean-up at the end drops every missing service, not just this one, so a test that
        // wants another service missing has to insert it after this call. Clearing the trace keeps
        // the failed activation's lookups out of the panel's expected calls.
        host.missingServices.insert("LW Item Info");
        host::MotionHandler failing(module(), host, 2);
        ASSERT_EQ(failing.activationResult(), 2);
        host.missingServices.clear();
        host.trace.clear();
    }

    // Panels stay in the service's list after the module destroys them, which lets the tests
    // inspect one once open() has returned. With no panel, the test is marked failed and an empty
    // static one is returned, so that callers holding the reference can go on without a crash.
    const host::HostPanel& lastPanel() const {
        static const host::HostPanel none;
        if (panels.panels().empty()) {
            ADD_FAILURE() << "no panel was made";
            return none;
        }
        return *panels.panels().back();
    }
    // The text control has an empty label, so control("") finds it. An unknown label fails the
    // test but still yields a valid, empty control.
    const host::HostControl& control(const std::string& label) const {
        static const host::HostControl none;
        const host::HostControl* found = lastPanel().control(label);
        if (found == nullptr) {
            ADD_FAILURE() << "the panel has no control " << host::quoted(label);
            return none;
        }
        return *found;
    }
    // The value the module last put into a control.
    std::string shown(const std::string& label) const {
        // There is no early exit from the loop: a later set replaces an earlier one, as it would
        // on screen. The result carries its type, as in "int 1" or "float 0.25", and a control
        // that was never given a value reads "(none)".
        std::string value = "(none)";
        for (const host::AttrCall& set : control(label).sets) {
            if (set.code == DROVEL_ATTR_VALUE) {
                value = host::formatValue(set.value);
            }
        }
        return value;
    }

    host::HeadlessPanelService panels{host};
    ItemId leader = 0, lagCtl = 0;
    void* instance = nullptr;
};

// ---- The whole road, call by call

struct Placement {
    std::string name; // as the trace names the control
    // The x here is the number passed to setAttr, with the label width already taken off. It may
    // be negative, as it is for the long reference label.
    int width, x, y;
};

// Three calls for each control, in this order: the label width is read first because x depends on
// it, then x is set, then y. LAGRATE has 7 characters of 7 each, so the width is 49, and an x of
// 21 puts the field itself at 70.
std::vector<std::string> placementCalls(const std::vector<Placement>& placements) {
    std::vector<std::string> lines;
    for (const Placement& p : placements) {
        lines.push_back("getAttr(" + p.name + ", 9) -> int " + std::to_string(p.width));
        lines.push_back("setAttr(" + p.name + ", 0, int " + std::to_string(p.x) + ")");
        lines.push_back("setAttr(" + p.name + ", 1, int " + std::to_string(p.y) + ")");
    }
    return lines;
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

// The one test that pins the complete conversation with the host. The comparison is ordered and
// exact, so an added, dropped or swapped call in the module fails here even when the stored
// settings come out right.
TEST_F(Panel, BuildsLaysOutFillsRunsAndReadsBackWithTheExactHostCalls) {
    settings().lagRate = 0.5f;
    settings().elementMask = 0x8005; // X and Z off, and a bit the panel knows nothing of
    panels.script = host::AnimatorScript()
                        .pick(kReferenceList, leader)
                        .pick(kLagControlList, lagCtl)
                        .type(kLagField, 1.5)
                        .toggle("X")
                        .toggle("Y")
                        .ok();

    ASSERT_EQ(open(), 0);

    const host::HostPanel& panel = lastPanel();
    ASSERT_EQ(panel.controls.size(), 13u);
    // The trace prints descriptor words as decimal integers, so the lookup function's address is
    // turned into the same form.
    const std::string lookup = std::to_string(reinterpret_cast<std::uintptr_t>(host.lookup()));
    // The address of the text lines is known only at run time, so it is taken from the panel
    // itself. What the test then pins is that it is not null and that the nine buttons carry the
    // very same word.
    const std::uintptr_t textWord = control("").desc[1];
    ASSERT_NE(textWord, 0u);
    const std::string lines = std::to_string(textWord);
    // Word 0 alone is written for the field, the text and the buttons: the
    // words after it are what the control before left there.
    std::vector<std::string> expected = {
        "lookup(\"Info Messages\", 0)",
        "lookup(\"LWPanelServices\", 0)",
        "createPanel(\"DROVEL    ver.1.0            by QUIB\")",
        "addControl(\"LWListControl\", [16, " + lookup +
            ", 0, 0, 0, 0], \" MOTION  Reference Object \")",
        "addControl(\"LWListControl\", [16, " + lookup + ", 0, 0, 0, 0], \" LAG ctrl\")",
        "addControl(\"FloatControl\", [3, " + lookup + ", 0, 0, 0, 0], \"LAGRATE\")",
        "addControl(\"TextControl\", [12, " + lines + ", 0, 0, 0, 0], \"\")",
    };
    // The buttons set only their type word, 8, so word 1 is still the text control's pointer and
    // not the lookup the lists and the field had.
    for (const char* button : kButtons) {
        expected.push_back("addControl(\"BoolButtonControl\", [8, " + lines + ", 0, 0, 0, 0], \"" +
                           button + "\")");
    }
    // Each control's x less its own label width (7 per character here).
    append(expected, placementCalls({
                         {"\" MOTION  Reference Object \"", 182, -82, 20},
                         {"LAGRATE", 49, 21, 60},
                         {"\" LAG ctrl\"", 63, 137, 60},
                         {"\"\"", 0, 50, 120},
                         {"X", 7, 193, 100},
                         {"Y", 7, 223, 100},
                         {"Z", 7, 253, 100},
                         {"H", 7, 193, 120},
                         {"P", 7, 223, 120},
                         {"B", 7, 253, 120},
                         {"SX", 14, 186, 140},
                         {"SY", 14, 216, 140},
                         {"SZ", 14, 246, 140},
                     }));
    // After the layout comes the panel's height, then the values go in: lag, lag-control list,
    // reference list, buttons. They are read back in that same order, and each item's name is
    // asked for right after its id. The panel is destroyed last, once nothing more is to be read
    // from its controls.
    append(expected, {
                         "setPanelAttr(#1, 3, 234)",
                         "setAttr(LAGRATE, 4, float 0.5)",
                         "setAttr(\" LAG ctrl\", 4, int 0)",
                         "setAttr(\" MOTION  Reference Object \", 4, int 0)",
                         "setAttr(X, 4, int 1)",
                         "setAttr(Y, 4, int 0)",
                         "setAttr(Z, 4, int 1)",
                         "setAttr(H, 4, int 0)",
                         "setAttr(P, 4, int 0)",
                         "setAttr(B, 4, int 0)",
                         "setAttr(SX, 4, int 0)",
                         "setAttr(SY, 4, int 0)",
                         "setAttr(SZ, 4, int 0)",
                         "openPanel(#1, 7) -> 1",
                         "getAttr(LAGRATE, 4) -> float 1.5",
                         "getAttr(\" LAG ctrl\", 4) -> int 2",
                         "itemName(2) -> \"LagCtl\"",
                         "getAttr(\" MOTION  Reference Object \", 4) -> int 1",
                         "itemName(1) -> \"Leader\"",
                         "getAttr(X, 4) -> int 0",
                         "getAttr(Y, 4) -> int 1",
                         "getAttr(Z, 4) -> int 1",
                         "getAttr(H, 4) -> int 0",
                         "getAttr(P, 4) -> int 0",
                         "getAttr(B, 4) -> int 0",
                         "getAttr(SX, 4) -> int 0",
                         "getAttr(SY, 4) -> int 0",
                         "getAttr(SZ, 4) -> int 0",
                         "destroyPanel(#1)",
                     });
    EXPECT_THAT(takeTrace(), ElementsAreArray(expected));

    EXPECT_TRUE(panel.givenItsService) << "createPanel is given the service's own table";
    EXPECT_THAT(control("").textLines, ElementsAre("Disable Param", "", ""));
    EXPECT_EQ(panel.height, 234);
    EXPECT_TRUE(panel.destroyed);
    EXPECT_THAT(host.errors, IsEmpty());

    EXPECT_EQ(settings().lagRate, 1.5f);
    EXPECT_EQ(settings().ctrlId, lagCtl);
    EXPECT_STREQ(settings().ctrlName, "LagCtl");
    EXPECT_EQ(settings().referenceId, leader);
    EXPECT_STREQ(settings().referenceName, "Leader");
    // From 0x8005 the toggles turn X off and Y on while Z stays on, which leaves bits 1 and 2,
    // 0x0006. Bit 15 is gone because the mask is rebuilt from the nine buttons instead of being
    // merged with the old one.
    EXPECT_EQ(settings().elementMask, 0x0006);
    // Still 0 as created, although both ids were just set: the panel stores ids and names but
    // leaves the resolution state alone.
    EXPECT_EQ(settings().namesResolved, 0);
}

TEST_F(Panel, EveryActivationBuildsTheSamePanelWhateverTheLastOneLeft) {
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(open(), 0);
    // Both panels must be on record before the references below are taken; an ASSERT stops the
    // test here if one is absent.
    ASSERT_EQ(panels.panels().size(), 2u);
    const host::HostPanel& first = *panels.panels()[0];
    const host::HostPanel& second = *panels.panels()[1];
    ASSERT_EQ(second.controls.size(), 13u);
    for (std::size_t i = 0; i < 13; ++i) {
        const host::HostControl& a = *first.controls[i];
        const host::HostControl& b = *second.controls[i];
        SCOPED_TRACE(b.traceName());
        EXPECT_EQ(a.typeName, b.typeName);
        EXPECT_EQ(a.label, b.label);
        EXPECT_EQ(a.desc[0], b.desc[0]);
        // Word 1 of the text and the buttons points at each activation's
        // own text lines.
        EXPECT_EQ(b.desc[1], i < 3 ? a.desc[1] : second.controls[3]->desc[1]);
        // The first activation ends with a descriptor that has been reused for thirteen controls.
        // Nonzero words here would mean that the second one started from leftovers.
        for (std::size_t w = 2; w < 6; ++w) {
            EXPECT_EQ(b.desc[w], 0u) << "word " << w;
        }
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
    }
    EXPECT_THAT(second.controls[3]->textLines, ElementsAre("Disable Param", "", ""));
}

// ---- Failures

enum class Setup {
    // Used by the version rows: every service is there, so the version alone has to cause the
    // refusal.
    Nothing,
    NoMessages,
    NoPanelService,
    NoItemInfo,
    NoItemInfoNorPanelService,
    NoPanel,
};

// One row of the failure table. The result is 1 for an unsupported version and 2 when something
// needed is absent; trace is the full list of host calls expected, so an empty one means the host
// was not called at all.
struct FailureCase {
    const char* name;
    Setup setup;
    int version;
    int result;
    std::vector<std::string> trace;
};

// GoogleTest prints a parameter through this operator; without it a failing row would be shown as
// a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
    return out << c.name;
}

class Failure : public Panel, public ::testing::WithParamInterface<FailureCase> {};

const std::string kLookUpMessages = "lookup(\"Info Messages\", 0)";
const std::string kLookUpPanels = "lookup(\"LWPanelServices\", 0)";
const std::string kNoPanelServiceBox =
    "showError(\"Unable to active global LWPanelServices\", \" please add plugin lwpanels.p\")";
const std::string kNoItemInfoBox =
    "showError(\"Unable to active global LW Item Info\", \" please activate the motion handler "
    "first\")";

// Each row breaks one or two things, then checks four effects together: the result, the exact
// calls, an instance unchanged to the byte, and no panel on record.
TEST_P(Failure, ShowsItsBoxGivesItsResultAndLeavesTheInstanceAlone) {
    const FailureCase& c = GetParam();
    switch (c.setup) {
    case Setup::Nothing: break;
    case Setup::NoMessages: host.missingServices.insert("Info Messages"); break;
    case Setup::NoPanelService: host.missingServices.insert("LWPanelServices"); break;
    case Setup::NoItemInfo: emptyItemInfo(); break;
    case Setup::NoItemInfoNorPanelService:
        // This has to come before the insert, because it clears the set of missing services on its
        // way out. In the other order the panel service would be back and the row would show the
        // wrong box.
        emptyItemInfo();
        host.missingServices.insert("LWPanelServices");
        break;
    case Setup::NoPanel: panels.failCreatePanel = true; break;
    }
    // Done after the setup and before the snapshot, so that a module resetting the instance to its
    // defaults on failure would be caught; with default settings such a reset could pass unseen.
    editEverything();
    const Bytes before = bytesOf(instance);

    EXPECT_EQ(open(c.version), c.result);
    EXPECT_THAT(takeTrace(), ElementsAreArray(c.trace));
    EXPECT_EQ(bytesOf(instance), before);
    EXPECT_TRUE(panels.panels().empty()) << "no panel is made";
}

// The rows follow the order of the module's checks. A wrong version ends before the first lookup.
// Without the message service the trace stops at that lookup, with no showError line. When both
// the panel service and the item information are absent, the box is the panel service's, which
// shows that it is tested first.
INSTANTIATE_TEST_SUITE_P(
    Rows, Failure,
    ::testing::Values(
        FailureCase{"Version0", Setup::Nothing, 0, 1, {}},
        FailureCase{"Version2", Setup::Nothing, 2, 1, {}},
        FailureCase{"Version3", Setup::Nothing, 3, 1, {}},
        FailureCase{"NoMessageService", Setup::NoMessages, 1, 2, {kLookUpMessages}},
        FailureCase{"NoPanelService",
                    Setup::NoPanelService,
                    1,
                    2,
                    {kLookUpMessages, kLookUpPanels, kNoPanelServiceBox}},
        // The item information is the handler activation's; the panel
        // service is asked for first, as always.
        FailureCase{"NoItemInfo",
                    Setup::NoItemInfo,
                    1,
                    2,
                    {kLookUpMessages, kLookUpPanels, kNoItemInfoBox}},
        FailureCase{"NoItemInfoNorPanelService",
                    Setup::NoItemInfoNorPanelService,
                    1,
                    2,
                    {kLookUpMessages, kLookUpPanels, kNoPanelServiceBox}},
        FailureCase{"CreatePanelGivesNull",
                    Setup::NoPanel,
                    1,
                    2,
                    {kLookUpMessages, kLookUpPanels,
                     "createPanel(\"DROVEL    ver.1.0            by QUIB\") -> null",
                     kPanelError}}),
    [](const auto& p) { return std::string(p.param.name); });

// The parameter counts from 1: it is the number of the addControl call that gives null, so 1 fails
// on the first list and 13 on the SZ button.
class FailingControl : public Panel, public ::testing::WithParamInterface<int> {};

TEST_P(FailingControl, StopsTheBuildDestroysThePanelOnceThenShowsOneBox) {
    const int failing = GetParam();
    panels.failAddControl = failing;
    editEverything();
    const Bytes before = bytesOf(instance);

    EXPECT_EQ(open(), 2);

    const std::vector<std::string> trace = takeTrace();
    std::vector<std::string> tail;
    int added = 0;
    // Splits the trace at the failing call. With failing at 3, the first two addControl lines must
    // not end in null and the third must; from then on every other line goes into tail. Lines
    // before the failure, such as the lookups, are passed over.
    for (const std::string& line : trace) {
        if (line.starts_with("addControl(")) {
            ++added;
            EXPECT_EQ(line.ends_with(" -> null"), added == failing) << line;
        } else if (added == failing) {
            tail.push_back(line);
        }
    }
    EXPECT_EQ(added, failing) << "no control is added after the one that failed";
    // The order is part of the check: the half-built panel is gone before the message box comes
    // up, and nothing else is called in between.
    EXPECT_THAT(tail, ElementsAre("destroyPanel(#1)", kPanelError));
    EXPECT_EQ(bytesOf(instance), before);
    // The failed control is not recorded, so a failure at 1 leaves a panel with no controls that
    // must still be destroyed.
    EXPECT_EQ(lastPanel().controls.size(), static_cast<std::size_t>(failing - 1));
    EXPECT_TRUE(lastPanel().destroyed);
    EXPECT_EQ(host.errors.size(), 1u);
}

// Range leaves out its end, so this runs 1 to 13, one for each control.
INSTANTIATE_TEST_SUITE_P(EachOfTheThirteen, FailingControl, ::testing::Range(1, 14));

TEST_F(Panel, WithoutALookupOrAnInstanceGives2AndCallsNothing) {
    // The server function is called directly because the openOptionsPanel helper supplies the
    // host's lookup, and this test needs a null one.
    ServerActivation activation = module().findServer("ItemMotionInterface", "Drovel");
    ASSERT_NE(activation, nullptr);
    const Bytes before = bytesOf(instance);
    EXPECT_EQ(activation(1, nullptr, instance, nullptr), 2);
    EXPECT_EQ(bytesOf(instance), before);
    EXPECT_EQ(host::openOptionsPanel(module(), host, nullptr), 2);
    EXPECT_THAT(takeTrace(), IsEmpty());
    // An unsupported version is still told as such.
    EXPECT_EQ(host::openOptionsPanel(module(), host, nullptr, 2), 1);
}

// ---- Values in

TEST_F(Panel, ShowsTheLagTheTwoObjectsAndTheNineButtons) {
    // The three strings are what the controls must show, type included; buttons holds one digit
    // per button, with bit 0 first, so it reads the reverse way to the mask's binary form.
    struct Case {
        float lag;
        ItemId ctrl, reference;
        std::uint16_t mask;
        std::string lagShown, ctrlShown, referenceShown;
        const char* buttons; // X..SZ, 1 on
    };
    // The masks show that bits 9 to 15 have no effect: 0xFEAA has 0x0AA in its low nine bits,
    // which gives "010101010". The lag is shown widened to double, hence the long form of 0.1f. An
    // id is passed as a signed int, so 0xFFFFFFFF appears as -1, and id 9 is passed on although
    // the scene has no such item.
    const Case cases[] = {
        {0.25f, 0, 0, 0x0000, "float 0.25", "int 0", "int 0", "000000000"},
        {0.1f, 2, 1, 0x01FF, "float 0.10000000149011612", "int 2", "int 1", "111111111"},
        {-7.5f, 1, 2, 0xFE00, "float -7.5", "int 1", "int 2", "000000000"},
        {1e30f, 9, 0, 0x0155, "float 1.0000000150474662e+30", "int 9", "int 0", "101010101"},
        {0.0f, 0x80000001u, 0xFFFFFFFFu, 0xFEAA, "float 0", "int -2147483647", "int -1",
         "010101010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        settings().lagRate = c.lag;
        settings().ctrlId = c.ctrl;
        settings().referenceId = c.reference;
        settings().elementMask = c.mask;
        // Cancel, because just the values going in matter here: an OK would read back and ask the
        // host for the names of ids that don't exist in the scene.
        panels.script = host::AnimatorScript().cancel();
        ASSERT_EQ(open(), 0);
        EXPECT_EQ(shown(kLagField), c.lagShown);
        EXPECT_EQ(shown(kLagControlList), c.ctrlShown);
        EXPECT_EQ(shown(kReferenceList), c.referenceShown);
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(shown(kButtons[k]), std::string("int ") + c.buttons[k]) << kButtons[k];
        }
    }
}

// ---- Values out: the lag

struct LagCase {
    const char* name;
    double typed;
    float stored;
};

std::ostream& operator<<(std::ostream& out, const LagCase& c) {
    return out << c.name;
}

class LagOut : public Panel, public ::testing::WithParamInterface<LagCase> {};

// The script names neither OK nor Cancel and the typed value is still expected to be stored, so a
// script closes with OK unless told otherwise.
TEST_P(LagOut, IsTheNearestFloatToWhatWasTyped) {
    const LagCase& c = GetParam();
    panels.script = host::AnimatorScript().type(kLagField, c.typed);
    ASSERT_EQ(open(), 0);
    const float stored = settings().lagRate;
    // Compared as bits and not with ==, which would accept 0.0 for the expected -0.0 and would
    // reject a NaN even against itself.
    EXPECT_EQ(std::memcmp(&stored, &c.stored, sizeof stored), 0)
        << "stored " << host::formatNumber(stored) << ", expected "
        << host::formatNumber(c.stored);
}

const double kInfinity = std::numeric_limits<double>::infinity();
const float kInfinityF = std::numeric_limits<float>::infinity();

// The ties are exact in double: 1 + 2^-24 lies midway between 1 and 1 + 2^-23, and adding 2^-50
// tips it to the upper one. At the small end, 1e-45 is nearer to the smallest subnormal, about
// 1.4e-45, than to zero, while 1e-50 is far below half of it and becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LagOut,
    ::testing::Values(
        LagCase{"Quarter", 0.25, 0.25f},
        LagCase{"Tenth", 0.1, 0.1f},
        LagCase{"NegativeHalf", -0.5, -0.5f},
        LagCase{"NegativeZero", -0.0, -0.0f},
        // Halfway between 1 and the float after it: to the even one, 1.
        LagCase{"TieToEven", 1.0 + std::ldexp(1.0, -24), 1.0f},
        LagCase{"JustPastTheTie", 1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -50),
                1.0f + FLT_EPSILON},
        LagCase{"SmallestSubnormal", 1e-45, std::numeric_limits<float>::denorm_min()},
        LagCase{"BelowHalfTheSmallest", 1e-50, 0.0f},
        LagCase{"LargestFloat", static_cast<double>(FLT_MAX), FLT_MAX},
        // Beyond the float range: infinite, as the scene file's reader
        // gives a number that large (and the save writes it back as one).
        LagCase{"BeyondTheRange", 1e39, kInfinityF},
        LagCase{"FarBeyondNegative", -1e300, -kInfinityF},
        LagCase{"Infinite", kInfinity, kInfinityF},
        LagCase{"NegativeInfinite", -kInfinity, -kInfinityF},
        LagCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(),
                std::numeric_limits<float>::quiet_NaN()}),
    [](const auto& p) { return std::string(p.param.name); });

// A float widens to double without loss, so narrowing it again must give the same float. 1e-40f is
// subnormal and would turn into 0 if it were flushed on the way; FLT_MAX sits at the edge beyond
// which the lag becomes infinite.
TEST_F(Panel, ALagLeftAloneComesBackUnchanged) {
    for (float lag : {0.25f, 0.1f, -3.75f, 1e-40f, FLT_MAX}) {
        settings().lagRate = lag;
        ASSERT_EQ(open(), 0);
        EXPECT_EQ(settings().lagRate, lag);
    }
}

// The host may call us in any rounding mode; the stored lag is the nearest
// float all the same.
TEST_F(Panel, TheLagIsTheNearestFloatInEveryRoundingMode) {
    const int modes[] = {FE_TOWARDZERO, FE_DOWNWARD, FE_UPWARD};
    for (double typed : {0.1, -0.1, 1.0 / 3.0, -2.0 / 3.0}) {
        // Has to be computed before fesetround, since a conversion at run time follows the current
        // mode. The float nearest to 0.1 lies slightly above it, so a plain cast under FE_DOWNWARD
        // would give the float below.
        const float nearest = static_cast<float>(typed); // in the default mode
        panels.script = host::AnimatorScript().type(kLagField, typed);
        for (int mode : modes) {
            ASSERT_EQ(std::fesetround(mode), 0);
            // The result is kept and the default mode restored before anything is asserted: a
            // failing ASSERT returns from the test at once and would leave the changed rounding
            // mode to the tests that follow.
            const int result = open();
            std::fesetround(FE_TONEAREST);
            ASSERT_EQ(result, 0);
            EXPECT_EQ(host::formatNumber(settings().lagRate), host::formatNumber(nearest))
                << "typed " << host::formatNumber(typed) << ", mode " << mode;
        }
    }
}

// ---- Values out: the objects and their names

std::string nameOfLength(std::size_t length) {
    // The letters run through the alphabet and start over, so 28 bytes end in "zab". A shifted or
    // wrongly joined name therefore differs from the expected one, which a run of a single letter
    // would hide.
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        name += static_cast<char>('a' + i % 26);
    }
    return name;
}

TEST_F(Panel, StoresTheHostsNamesWholeUpTo255Bytes) {
    // The lengths crowd around the limit: 254 and 255 are kept whole, 256 loses one byte, and 1000
    // is far past it. 0 covers a name that exists but is empty.
    for (std::size_t length : {0u, 1u, 31u, 32u, 40u, 254u, 255u, 256u, 300u, 1000u}) {
        SCOPED_TRACE("name of " + std::to_string(length) + " bytes");
        const std::string name = nameOfLength(length);
        const std::string stored = name.substr(0, 255);
        const ItemId item = host.scene.addObject(name);
        // Unterminated junk before: none of it may survive or be read.
        std::memset(settings().referenceName, '#', kReferenceNameSize);
        std::memset(settings().ctrlName, '#', kCtrlNameSize);
        // Takes both values over the list of lengths, so neither setting nor clearing the flag in
        // the panel could go unnoticed.
        settings().namesResolved = static_cast<std::uint8_t>(length % 2);
        // With no button on, the rebuilt mask must be 0 too, so any other value after open() would
        // have come from a name written too far.
        settings().elementMask = 0;
        panels.script =
            host::AnimatorScript().pick(kReferenceList, item).pick(kLagControlList, item);

        ASSERT_EQ(open(), 0);

        EXPECT_EQ(settings().referenceId, item);
        EXPECT_EQ(settings().ctrlId, item);
        EXPECT_EQ(std::string(settings().referenceName), stored);
        EXPECT_EQ(std::string(settings().ctrlName), stored);
        // Starts at the terminating NUL, not behind it. For the names of 255 bytes and more that
        // NUL is at index 255; for the empty name the whole buffer is checked, where the '#'
        // filling must be gone.
        for (std::size_t i = stored.size(); i < kReferenceNameSize; ++i) {
            EXPECT_EQ(settings().referenceName[i], '\0') << "byte " << i;
        }
        for (std::size_t i = stored.size(); i < kCtrlNameSize; ++i) {
            EXPECT_EQ(settings().ctrlName[i], '\0') << "byte " << i;
        }
        // The fields behind the names are untouched.
        EXPECT_EQ(settings().namesResolved, length % 2);
        EXPECT_EQ(settings().elementMask, 0);
    }
}

TEST_F(Panel, NoItemOrNoNameGivesAnEmptyName) {
    const ItemId nameless = host.scene.addObject("Nameless");
    // A null name is a different case from the empty one in the length test: here the host gives
    // no string to copy at all.
    host.scene.find(nameless)->nameIsNull = true;
    editEverything();

    // The reference list left at no item; the lag-control list at an item
    // whose name the host gives as null.
    panels.script = host::AnimatorScript().pick(kReferenceList, 0).pick(kLagControlList, nameless);
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(settings().referenceId, 0u);
    // The complete buffer is compared, so the earlier "Leader" must be wiped and not merely cut
    // off by a NUL in its first byte.
    EXPECT_THAT(Bytes(settings().referenceName, settings().referenceName + kReferenceNameSize),
                ::testing::Each(0));
    EXPECT_EQ(settings().ctrlId, nameless);
    EXPECT_THAT(Bytes(settings().ctrlName, settings().ctrlName + kCtrlNameSize),
                ::testing::Each(0));
    // The one call is for the nameless item; an id of 0 must give the empty name without asking
    // the host.
    EXPECT_EQ(host.trace.count("itemName("), 1u) << "no name is asked for no item";
    EXPECT_EQ(host.trace.count("itemName(0)"), 0u);
}

TEST_F(Panel, TakesTheNamesTheHostGivesAtReadBackEvenForUnchangedPicks) {
    editEverything();
    std::strcpy(settings().referenceName, "Leader as it was");
    std::strcpy(settings().ctrlName, "LagCtl as it was");
    // The animator picks nothing; meanwhile both items are renamed.
    panels.script = host::AnimatorScript().then([&] {
        // Runs while the panel is open, after the lists were filled and before they are read. The
        // new names can thus reach the instance only if the module asks for them at read-back.
        host.scene.rename(leader, "Leader now");
        host.scene.rename(lagCtl, "LagCtl now");
    });
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(settings().referenceId, leader);
    EXPECT_STREQ(settings().referenceName, "Leader now");
    EXPECT_EQ(settings().ctrlId, lagCtl);
    EXPECT_STREQ(settings().ctrlName, "LagCtl now");
    // editEverything set this to 1 and it stays so, just as the full run above keeps its 0.
    EXPECT_EQ(settings().namesResolved, 1) << "the panel resolves nothing";
}

// ---- Values out: the channels

TEST_F(Panel, RebuildsTheMaskFromTheButtonsLowEightBits) {
    settings().elementMask = 0xFE00;
    // A button counts as on when its low byte is not zero, whatever the rest holds. So 0x100,
    // 0x7FFFFF00 and INT_MIN are off although nonzero, while -1, 0x80 and 2 are on. The on bits
    // add up to 1 + 4 + 8 + 64 + 256, which is 0x014D.
    const std::int32_t values[9] = {1, 0x100, 0xFF, -1, 0, 0x7FFFFF00, 0x80, INT_MIN, 2};
    host::AnimatorScript script;
    for (int k = 0; k < 9; ++k) {
        script.setValue(kButtons[k], values[k]);
    }
    panels.script = script;
    ASSERT_EQ(open(), 0);
    // X, Z, H, SX and SZ: bits 0, 2, 3, 6, 8; bits 9 to 15 cleared.
    EXPECT_EQ(settings().elementMask, 0x014D);
}

// ---- OK, Cancel and what openPanel gives

TEST_F(Panel, CancelChangesNothingAndReadsNothingBack) {
    editEverything();
    const Bytes before = bytesOf(instance);
    panels.script = host::AnimatorScript()
                        .pick(kReferenceList, lagCtl)
                        .pick(kLagControlList, 0)
                        .type(kLagField, 9.0)
                        .toggle("X")
                        .setValue("SZ", 1)
                        .cancel();

    EXPECT_EQ(open(), 0);

    EXPECT_EQ(bytesOf(instance), before);
    const std::vector<std::string> trace = takeTrace();
    ASSERT_GE(trace.size(), 2u);
    // With openPanel next to last and destroyPanel last, there is no room for a call between them,
    // so nothing is read after Cancel.
    EXPECT_EQ(trace[trace.size() - 2], "openPanel(#1, 7) -> 0");
    EXPECT_EQ(trace.back(), "destroyPanel(#1)");
    for (const std::string& line : trace) {
        EXPECT_FALSE(line.starts_with("itemName(")) << line;
        // Narrowed to attribute 4, the value: the layout does call getAttr, but for attribute 9,
        // the label width, and those calls are expected.
        EXPECT_FALSE(line.starts_with("getAttr(") && line.find(", 4) ->") != std::string::npos)
            << line;
    }
    EXPECT_TRUE(lastPanel().destroyed);
    EXPECT_THAT(host.errors, IsEmpty());
}

TEST_F(Panel, AnyResultButCancelReadsBack) {
    for (std::int32_t result : {1, 2, -1}) {
        // Set back in every round; otherwise the 4.0 stored by the first result would let the
        // later ones pass without a read-back.
        settings().lagRate = 0.25f;
        panels.script = host::AnimatorScript().type(kLagField, 4.0).close(result);
        EXPECT_EQ(open(), 0);
        EXPECT_EQ(settings().lagRate, 4.0f) << "openPanel gave " << result;
    }
}

// ---- The animator's links through play, panel and save

TEST_F(Panel, LinksToMissingObjectsSurviveAPlayedSceneAndACancelledPanel) {
    // Written exactly as the module saves it, with six decimals in both numbers, so that the saved
    // lines can be compared with this block directly.
    const std::vector<std::string> block = {"DROVEL_START", "LAG_RATE 0.500000",
                                            "ELEMENT 3.000000", "CTRL",
                                            "Lag object not imported", "REFERENCE",
                                            "Leader from another file", "DROVEL_END"};
    auto save = [&] { return host::LineSink::texts(handler.saveLines(instance)); };
    handler.loadLines(instance, block);
    // Played: both names are looked up and found nowhere.
    handler.evaluate(instance, leader, 1.0);
    // These make sure the delicate state is reached: the names count as resolved, yet both ids are
    // 0. A save that looked at the ids alone would write "none" here and lose the links.
    ASSERT_EQ(settings().namesResolved, 1);
    ASSERT_EQ(settings().referenceId, 0u);
    ASSERT_EQ(settings().ctrlId, 0u);
    EXPECT_EQ(save(), block);

    panels.script = host::AnimatorScript().pick(kReferenceList, leader).cancel();
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(save(), block) << "a cancelled panel keeps the links";

    // Choosing no object and OK is how an animator removes a link.
    panels.script = host::AnimatorScript().pick(kReferenceList, 0).pick(kLagControlList, 0).ok();
    ASSERT_EQ(open(), 0);
    // Reading back an id of 0 empties the stored name, and a save with neither id nor name writes
    // "none". The name lines are at 4 and 6, right behind their CTRL and REFERENCE keys.
    const std::vector<std::string> lines = save();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4], "none");
    EXPECT_EQ(lines[6], "none");
}

} // namespace
} // namespace drovel::test
