// The evaluation: the host calls of each resolution state, the lag time,
// the channel pass and the name lookup, as the host sees them: the calls in
// its trace and the motion set.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/checks/check_kit.h"
#include "host/checks/instance_view.h"
#include "host/checks/panel_roles.h"
#include "host/testhost/panel_opening.h"
#include "host/testhost/panel_service.h"

namespace drovel::checks {

using namespace drovel::testhost;

namespace {

// The lag time expected in the case of a lag of minus infinity: 1 - (-infinity) is infinity, which
// passes the test for at least 0 and stays unclamped.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Serves twice in the lag-time cases: as a lag, where it sends the case through the options panel,
// and as the still Z of a lag-control object.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kLightType = 1; // an item of a type other than objects
// The lag of every block here unless a case says otherwise.
constexpr double kLag = 0.25;

// ---- What a host expects of one evaluation

// The calls of one lookup of a name: a scan of the objects in the host's
// list order that stops at the first object of that name, or visits every
// object and ends on the nextItem that returns 0.
std::vector<std::string> lookupCalls(const Scene& scene, const std::string& name) {
    // The scan is worked out from the scene as it stands now, so a case must finish its renames
    // and additions before it asks for the expected calls. With no object at all the first id is 0
    // and the list is the single firstItem line.
    ItemId id = scene.firstOfType(DROVEL_ITEM_TYPE_OBJECT);
    std::vector<std::string> calls = {"firstItem(0, 0) -> " + std::to_string(id)};
    while (id != 0) {
        const char* itemName = scene.nameOf(id);
        calls.push_back("itemName(" + std::to_string(id) + ") -> " + quoted(itemName));
        // A null name is tested first because comparing a std::string with a null pointer is
        // undefined. It matches nothing, not even an empty stored name, and the scan goes on to
        // the next object. On a match the loop ends before a nextItem line is added, so a found
        // object's itemName is the last call.
        if (itemName != nullptr && name == itemName) {
            break;
        }
        const ItemId next = scene.nextOfType(id);
        calls.push_back("nextItem(" + std::to_string(id) + ") -> " + std::to_string(next));
        id = next;
    }
    return calls;
}

// The lag time of the rig's blocks: t less the lag or less the lag-control
// object's Z at t, +0 where that is not at least 0.
double lagTimeOf(const Rig& rig, ItemId control, double t) {
    // Without a control object this assumes the lag kLag, so it fits only instances whose lag is
    // 0.25. With LagCtl at t 2.5 the Z is 0.5 + 0.05 * 2.5 = 0.625 and the lag time 1.875; with
    // the fixed lag it is 2.25.
    const double lagTime =
        control != 0 ? t - rig.host.scene.param(control, DROVEL_PARAM_POSITION, t)[2] : t - kLag;
    // Testing for at least 0, and not for below 0, also sends a time that is not a number to 0,
    // since every ordered comparison with NaN is false.
    return lagTime >= 0.0 ? lagTime : 0.0;
}

using Vectors = std::array<Vec3, 3>; // position, rotation, scaling

// The vectors a host expects to be set: the reference's at the lag time,
// the follower's own at t in each disabled channel.
Vectors expectedVectors(const Rig& rig, ItemId reference, double lagTime, double t,
                        std::uint16_t mask) {
    Vectors out;
    for (int group = 0; group < 3; ++group) {
        // The group index and the host's parameter code are different numbers: groups 0, 1 and 2
        // are position, rotation and scaling, which the motion calls pass as codes 1, 5 and 6.
        const int code = paramCodeOfGroup(group);
        const Vec3 followed = rig.host.scene.param(reference, code, lagTime);
        const Vec3 own = rig.host.scene.param(rig.follower, code, t);
        for (int c = 0; c < 3; ++c) {
            // The channel's bit is group * 3 + component, and the shift binds tighter than the &.
            // Mask 0x80 has bit 7 set, which is group 2, component 1: the Y scaling. The highest
            // index reached is 8, so bits 9 to 15 have no effect on the result.
            const bool disabled = (mask >> (group * 3 + c) & 1u) != 0;
            out[group][c] = disabled ? own[c] : followed[c];
        }
    }
    return out;
}

// The calls a host expects of an evaluation, each with the part of the
// evaluation it belongs to, for the report of a call that did not come.
struct Calls {
    // The two vectors run in parallel: parts[i] names the part of the evaluation that lines[i]
    // belongs to. Both add methods lengthen them by the same amount, and code that fills them
    // directly must do so too, or a report would name the wrong part.
    std::vector<std::string> lines;
    std::vector<std::string> parts;

    void add(const std::vector<std::string>& more, const std::string& part) {
        lines.insert(lines.end(), more.begin(), more.end());
        // The one label is repeated once for each line added, so adding an empty list adds no
        // label either.
        parts.insert(parts.end(), more.size(), part);
    }
    void add(const Calls& more) {
        lines.insert(lines.end(), more.lines.begin(), more.lines.end());
        parts.insert(parts.end(), more.parts.begin(), more.parts.end());
    }
};

// The motion calls, in order: the lag-control object's position at t first
// when there is one, the follower's own vectors at t, the reference's at the
// lag time, then the three vectors set.
Calls motionCalls(const Rig& rig, ItemId reference, ItemId control, double t, double lagTime,
                  std::uint16_t mask) {
    // Calls are compared as text, so both times are formatted once for all the lines here. The lag
    // time comes from the caller and is not recomputed, which lets the lag-time cases pass a
    // literal they worked out themselves.
    const std::string at = formatNumber(t);
    const std::string lagged = formatNumber(lagTime);
    const std::string followed = std::to_string(reference);
    Calls calls;
    // This read is the only difference between the two lists: nine calls with a fixed lag, three
    // own reads, three reference reads and three sets, and ten with a control object. It comes
    // first because the lag time of the later reads depends on it.
    if (control != 0) {
        calls.add({"itemParam(" + std::to_string(control) + ", 1, " + at + ")"},
                  "the lag-control object's position at t");
    }
    std::vector<std::string> own, read;
    for (const char* code : {"1", "5", "6"}) {
        own.push_back("getParam(" + std::string(code) + ", " + at + ")");
    }
    // The reference is read rotation, scaling, position, while the follower's own vectors are read
    // and set position first. The comparison is by order, so the two loops can't be merged or
    // sorted alike.
    for (const char* code : {"5", "6", "1"}) {
        read.push_back("itemParam(" + followed + ", " + code + ", " + lagged + ")");
    }
    calls.add(own, "the follower's own vectors at t");
    calls.add(read, "the reference's vectors at the lag time " + lagged);
    // The mask changes only the values in the three setParam lines. All the reads are expected
    // even when every channel is disabled and the reference's values end up unused.
    const Vectors set = expectedVectors(rig, reference, lagTime, t, mask);
    calls.add({"setParam(1, " + formatVector(set[0]) + ")",
               "setParam(5, " + formatVector(set[1]) + ")",
               "setParam(6, " + formatVector(set[2]) + ")"},
              "the vectors set");
    return calls;
}

// An unresolved instance's evaluation: the lookups of the stored names, the
// lag-control name first, then the motion calls with the objects found (the
// reference 0: none).
Calls resolvingCalls(const Rig& rig, const std::string& ctrl, const std::string& reference,
                     ItemId referenceFound, ItemId controlFound, double t, std::uint16_t mask = 0) {
    // Both lookups are expected whatever either finds, and the second starts again at the first
    // object. The ids found are given by the caller and not taken from the scans, so a case states
    // on its own which objects the motion calls must name.
    Calls calls;
    calls.add(lookupCalls(rig.host.scene, ctrl),
              "the lookup of the lag-control name " + quoted(ctrl));
    calls.add(lookupCalls(rig.host.scene, reference),
              "the lookup of the reference name " + quoted(reference));
    // Without a reference the evaluation ends after the lookups: a lag-control object that was
    // found is not read, and no vector is set.
    if (referenceFound != 0) {
        calls.add(motionCalls(rig, referenceFound, controlFound, t, lagTimeOf(rig, controlFound, t),
                              mask));
    }
    return calls;
}

// Records that the calls are the expected ones, telling where they part and
// the part of the evaluation that the call expected there plays.
void expectCalls(Findings& findings, const std::string& what, const Calls& calls,
                 const std::vector<std::string>& got) {
    expectCalls(findings, what, calls.lines, got, calls.parts);
}

// The calls of one evaluation.
std::vector<std::string> tracedEvaluation(Rig& rig, void* instance, double t) {
    return callsDuring(rig, [&] { rig.evaluate(instance, t); });
}

// followsReference compares this text directly with what formatMotion gives, so the order of the
// vectors and the single blanks between them must stay in step with that function.
std::string formatVectors(const Vectors& vectors) {
    return formatVector(vectors[0]) + " " + formatVector(vectors[1]) + " " +
           formatVector(vectors[2]);
}

std::vector<std::string> block(const std::string& ctrl, const std::string& reference,
                               std::uint16_t mask = 0, double lag = kLag) {
    // The result is the block line by line; hostCallsInEachState takes the lag-control name from
    // line index 4 and the reference name from index 6.
    return blockOf(Settings{lag, mask, ctrl, reference});
}

// The animator's edits on the options panel, closed with OK: the object
// picked in the reference list and in the lag-control list (0 none), and
// the lag typed, if any. The controls are found by their order and type.
struct PanelEdit {
    // Both ids are written to the lists on each edit, so leaving one at 0 picks none there and
    // does not keep the earlier choice.
    ItemId reference = 0;
    ItemId control = 0;
    // Without a value the lag field is left as the panel opened it, so the instance's lag stays
    // the same.
    std::optional<double> lag;
};

// False when the panel lacks the controls to make the edits.
bool editInPanel(const ModuleLibrary& module, Rig& rig, void* instance, const PanelEdit& edit) {
    HeadlessPanelService panels(rig.host);
    // The script sets this through its reference capture. It stays false when the panel never
    // opens or the script returns early, so the caller learns of both in the same way.
    bool made = false;
    panels.script.then([&] {
        HostControl* reference = controlOf(panels, Role::ReferenceList);
        HostControl* control = controlOf(panels, Role::LagControlList);
        HostControl* lag = controlOf(panels, Role::LagField);
        // All three controls are checked before any is written, so an edit is made whole or not at
        // all.
        if (reference == nullptr || control == nullptr || lag == nullptr) return;
        // A list's value is the id of the picked item as an integer, not its row in the list.
        reference->value = integerValue(static_cast<std::int32_t>(edit.reference));
        control->value = integerValue(static_cast<std::int32_t>(edit.control));
        if (edit.lag) lag->value = floatValue(*edit.lag);
        made = true;
    });
    // The script has to be in place before this call, because the edits are made while the panel
    // is open and nothing can be changed in it afterwards.
    openOptionsPanel(module, rig.host, instance);
    return made;
}

// What a case that edits through the panel reports when it cannot.
Outcome noPanel() {
    // A caller returns this outcome at once, which ends its whole check and drops the findings of
    // the cases before. Without the edits the trace would say nothing about the case.
    return fail("an options panel with two lists and a float field, for the case's edits",
                "no panel opened, or one without them");
}

// ---- The host calls in each resolution state

// What an instance went through before the evaluation checked.
enum class Before {
    Nothing,           // the block loaded, or the new instance
    Evaluation,        // one evaluation: resolved
    EvaluationAndLoad, // resolved, then the block loaded again
    EvaluationAndSave, // resolved, then saved
    CopyOfResolved,    // a new instance that copied a resolved one
    CopyOfUnresolved,  // a new instance that copied one with the block just loaded
};

struct StateCase {
    const char* what;
    // The states that load a second time dereference this, so a case with
    // Before::EvaluationAndLoad must have a block.
    std::optional<std::vector<std::string>> block; // none: a new instance, never loaded
    Before before;
    bool looksUp;           // the names are looked up first
    // Pointers to members of Rig, because the table is written before any rig exists and each case
    // builds its own. They are turned into ids only once that rig is there.
    ItemId Rig::*reference; // then the objects used, null for none
    ItemId Rig::*control;
    std::uint16_t mask = 0;
};

Outcome hostCallsInEachState(Context& context) {
    ItemId Rig::*const none = nullptr;
    // clang-format off
    const std::vector<StateCase> cases = {
        {"a new instance (both names empty), first evaluation", std::nullopt, Before::Nothing, true, none, none},
        {"a new instance, resolved", std::nullopt, Before::Evaluation, false, none, none},
        {"no reference (both names \"none\"), unresolved", block("none", "none"), Before::Nothing, true, none, none},
        {"no reference, resolved", block("none", "none"), Before::Evaluation, false, none, none},
        {"a fixed lag, unresolved", block("none", kLeader), Before::Nothing, true, &Rig::leader, none},
        {"a fixed lag, resolved", block("none", kLeader), Before::Evaluation, false, &Rig::leader, none},
        {"a fixed lag with every channel disabled, resolved", block("none", kLeader, 0x1FF), Before::Evaluation, false, &Rig::leader, none, 0x1FF},
        {"a lag-control object, unresolved", block(kLagControl, kLeader), Before::Nothing, true, &Rig::leader, &Rig::control},
        {"a lag-control object, resolved", block(kLagControl, kLeader), Before::Evaluation, false, &Rig::leader, &Rig::control},
        {"a lag-control object and no reference object, unresolved", block(kLagControl, "Nobody"), Before::Nothing, true, none, none},
        {"a lag-control object and no reference object, resolved", block(kLagControl, "Nobody"), Before::Evaluation, false, none, none},
        {"a lag-control name of no object, unresolved", block("Nobody", kLeader), Before::Nothing, true, &Rig::leader, none},
        {"Leader as the lag-control object and LagCtl as the reference, unresolved", block(kLeader, kLagControl), Before::Nothing, true, &Rig::control, &Rig::leader},
        {"loaded again after resolution", block(kLagControl, kLeader), Before::EvaluationAndLoad, true, &Rig::leader, &Rig::control},
        {"saved after resolution", block(kLagControl, kLeader), Before::EvaluationAndSave, false, &Rig::leader, &Rig::control},
        {"a copy of a resolved instance", block(kLagControl, kLeader), Before::CopyOfResolved, false, &Rig::leader, &Rig::control},
        {"a copy of an unresolved instance", block(kLagControl, kLeader), Before::CopyOfUnresolved, true, &Rig::leader, &Rig::control},
    };
    // clang-format on
    const double t = 2.5; // the evaluation before it, if any, at 1
    Findings findings;
    for (const StateCase& c : cases) {
        Rig rig(context.module);
        void* instance = requireInstance(rig.create());
        if (c.block) {
            rig.load(instance, *c.block);
        }
        switch (c.before) {
        case Before::Nothing: break;
        case Before::Evaluation: rig.evaluate(instance, 1.0); break;
        case Before::EvaluationAndLoad:
            rig.evaluate(instance, 1.0);
            rig.load(instance, *c.block);
            break;
        case Before::EvaluationAndSave:
            rig.evaluate(instance, 1.0);
            rig.save(instance);
            break;
        case Before::CopyOfResolved:
        case Before::CopyOfUnresolved: {
            if (c.before == Before::CopyOfResolved) {
                rig.evaluate(instance, 1.0);
            }
            void* copy = requireInstance(rig.create());
            rig.handler.copy(instance, copy);
            instance = copy;
            break;
        }
        }
        const ItemId reference = c.reference != nullptr ? rig.*c.reference : 0;
        const ItemId control = c.control != nullptr ? rig.*c.control : 0;
        Calls expected;
        if (c.looksUp) {
            // A block's name lines are the stored names; a new instance's are empty.
            expected = resolvingCalls(rig, c.block ? (*c.block)[4] : "",
                                      c.block ? (*c.block)[6] : "", reference, control, t, c.mask);
        } else if (reference != 0) {
            expected = motionCalls(rig, reference, control, t, lagTimeOf(rig, control, t), c.mask);
        }
        expectCalls(findings, c.what, expected, tracedEvaluation(rig, instance, t));
    }
    return findings.outcome(
        "the exact host calls of an evaluation in each of " + std::to_string(cases.size()) +
        " states: the lag-control name looked up before the reference when unresolved, none "
        "when resolved; 9 motion calls with a fixed lag, 10 with a lag-control object, none "
        "without a reference object");
}

// ---- The lag time

struct LagCase {
    const char* what;
    // A case with NaN must leave z empty, because the panel edit picks no lag-control object for
    // it.
    double lag;              // in the block; NaN: typed into the panel
    std::optional<double> z; // the lag-control object's Z, still; none: no control object
    double t;
    // A literal worked out apart from lagTimeOf, which knows only the lag 0.25 and could not serve
    // these cases.
    double lagTime;
};

Outcome lagTime(Context& context) {
    // clang-format off
    const std::vector<LagCase> cases = {
        {"lag 0.25 at t 1", 0.25, std::nullopt, 1.0, 0.75},
        {"lag 0.1 at t 1: the float 0.1 (0.10000000149011612) widened exactly", 0.1, std::nullopt, 1.0, 0.8999999985098839},
        {"lag 0.25 at t 0.1: before 0", 0.25, std::nullopt, 0.1, 0.0},
        {"lag 0.25 at t 0.25", 0.25, std::nullopt, 0.25, 0.0},
        {"lag 5 at t 1: +0, not -0", 5.0, std::nullopt, 1.0, 0.0},
        {"lag -0.5 at t 1: no upper bound", -0.5, std::nullopt, 1.0, 1.5},
        {"lag 0 at t 3", 0.0, std::nullopt, 3.0, 3.0},
        {"lag 1e39, infinite as a float, at t 1", 1e39, std::nullopt, 1.0, 0.0},
        {"lag -1e39, minus infinity as a float, at t 1", -1e39, std::nullopt, 1.0, kInfinity},
        {"lag not a number (typed in the panel) at t 1", kNaN, std::nullopt, 1.0, 0.0},
        {"Z 0.3 at t 2, the lag 5 unused", 5.0, 0.3, 2.0, 1.7},
        {"Z 0.1 at t 1: Z at 64 bits, not narrowed", 5.0, 0.1, 1.0, 0.9},
        {"Z 2 at t 1.5: before 0", 0.25, 2.0, 1.5, 0.0},
        {"Z -0.5 at t 1: no upper bound", 0.25, -0.5, 1.0, 1.5},
        {"Z not a number at t 1", 0.25, kNaN, 1.0, 0.0},
        {"Z 0 at t 3", 0.25, 0.0, 3.0, 3.0},
    };
    // clang-format on
    Findings findings;
    for (const LagCase& c : cases) {
        Rig rig(context.module);
        void* instance = requireInstance(rig.create());
        ItemId control = 0;
        if (c.z) {
            control = rig.host.scene.addObject("Still");
            rig.host.scene.setStill(control, DROVEL_PARAM_POSITION, {0.0, 0.0, *c.z});
        }
        if (!std::isnan(c.lag)) {
            rig.load(instance, block(c.z ? "Still" : "none", kLeader, 0, c.lag));
        } else if (!editInPanel(context.module, rig, instance, {rig.leader, 0, c.lag})) {
            return noPanel();
        }
        rig.evaluate(instance, c.t); // resolves the names
        expectCalls(findings, c.what, motionCalls(rig, rig.leader, control, c.t, c.lagTime, 0),
                    tracedEvaluation(rig, instance, c.t));
    }
    return findings.outcome(
        "the reference read at t less the lag (a float widened exactly) or less the lag-control "
        "object's Z, +0 for a time before 0 or not a number, no upper bound; " +
        std::to_string(cases.size()) + " cases");
}

// ---- The motion set

struct Lagged {
    // Not used for the expected motion when lagControl is set; the block still carries it.
    double lag = kLag;
    bool lagControl = false;
};

// Within a ten-billionth of the values worked out by hand: the rig's lines
// are interpolated in doubles, which may miss a decimal such as 200.75 by
// an ulp or two, while a lag taken as 0.9 instead of the float 0.1 widened
// misses by more than a billionth.
bool nearly(const Vectors& expected, const Vectors& got) {
    // A channel number from 0 to 8 splits into vector and component by division: channel 7 is
    // vector 2, component 1.
    for (int channel = 0; channel < ChannelCount; ++channel) {
        // Written as a negated <= so that a NaN on either side counts as a miss; a plain > would
        // let it pass.
        if (!(std::fabs(expected[channel / 3][channel % 3] - got[channel / 3][channel % 3]) <=
              1e-10)) {
            return false;
        }
    }
    return true;
}

// What an evaluation set, or none when it left a vector unset.
std::optional<Vectors> vectorsSet(const Motion& motion) {
    // One missing vector makes the whole result empty. Callers test it before they call nearly, so
    // an unset vector becomes a failed finding and is not dereferenced.
    if (!motion.position || !motion.rotation || !motion.scaling) {
        return std::nullopt;
    }
    return Vectors{*motion.position, *motion.rotation, *motion.scaling};
}

// The rig's lines: channel c of Leader is 200 + c + (c + 1) t, of the
// follower 100 + c + (c + 1) t, and LagCtl's Z is 0.5 + 0.05 t. Each case's
// motion worked out by hand from them.
struct HandWorked {
    const char* what;
    double lag;
    bool lagControl;
    double t;
    Vectors motion;
};

// clang-format off
const HandWorked kHandWorked[] = {
    {"lag 0.25 at t 1: Leader at 0.75", 0.25, false, 1.0, {{{200.75, 202.5, 204.25}, {206.0, 207.75, 209.5}, {211.25, 213.0, 214.75}}}},
    {"lag 0.25 at t 0.1: Leader at 0", 0.25, false, 0.1, {{{200.0, 201.0, 202.0}, {203.0, 204.0, 205.0}, {206.0, 207.0, 208.0}}}},
    {"lag 1.5 at t 4: Leader at 2.5", 1.5, false, 4.0, {{{202.5, 206.0, 209.5}, {213.0, 216.5, 220.0}, {223.5, 227.0, 230.5}}}},
    {"lag -0.5 at t 1: Leader at 1.5", -0.5, false, 1.0, {{{201.5, 204.0, 206.5}, {209.0, 211.5, 214.0}, {216.5, 219.0, 221.5}}}},
    // 1 - 0.100000001490116119384765625, the float 0.1 widened.
    {"lag 0.1 at t 1: Leader at 0.899999998509883880615234375", 0.1, false, 1.0, {{{200.89999999850988388, 202.79999999701976776, 204.69999999552965164}, {206.59999999403953552, 208.49999999254941940, 210.39999999105930328}, {212.29999998956918716, 214.19999998807907104, 216.09999998658895493}}}},
    // The lag 3 of the block is not read.
    {"LagCtl's Z 1 at t 10: Leader at 9", 3.0, true, 10.0, {{{209.0, 219.0, 229.0}, {239.0, 249.0, 259.0}, {269.0, 279.0, 289.0}}}},
    {"LagCtl's Z 0.6 at t 2: Leader at 1.4", 3.0, true, 2.0, {{{201.4, 203.8, 206.2}, {208.6, 211.0, 213.4}, {215.8, 218.2, 220.6}}}},
    {"LagCtl's Z 0.75 at t 5: Leader at 4.25", 3.0, true, 5.0, {{{204.25, 209.5, 214.75}, {220.0, 225.25, 230.5}, {235.75, 241.0, 246.25}}}},
    {"LagCtl's Z 0.51 at t 0.2: Leader at 0", 3.0, true, 0.2, {{{200.0, 201.0, 202.0}, {203.0, 204.0, 205.0}, {206.0, 207.0, 208.0}}}},
};
// clang-format on

Outcome followsReference(Context& context) {
    // The last two differ only in the block's lag, and both expect the lag from LagCtl's Z. A lag
    // used in spite of the control object would make at least one of them fail.
    std::vector<Lagged> cases = {
        {0.25, false}, {0.1, false}, {1.5, false}, {0.25, true}, {3.0, true}};
    for (int i = 0; i < 5; ++i) {
        // Drawn in whole millionths from 0 to 3, so a lag has a short decimal form in a report:
        // the draw 1234567 gives 1.234567.
        const double lag = std::uniform_int_distribution<int>(0, 3000000)(context.random) / 1e6;
        cases.push_back({lag, false});
    }
    std::vector<double> times;
    // The times run to 8 and the lags to 3, so the draws can fall on both sides of the clamp at 0.
    // The same 20 times are used for every lag.
    std::uniform_real_distribution<double> within(0.0, 8.0);
    for (int i = 0; i < 20; ++i) {
        times.push_back(within(context.random));
    }
    Findings findings;
    for (const HandWorked& c : kHandWorked) {
        Rig rig(context.module);
        void* instance = requireInstance(rig.create());
        rig.load(instance, block(c.lagControl ? kLagControl : "none", kLeader, 0, c.lag));
        const Motion motion = rig.evaluate(instance, c.t);
        const std::optional<Vectors> got = vectorsSet(motion);
        // The test of got comes first and short-circuits, so nearly is not reached without all
        // three vectors.
        findings.expect(got && nearly(c.motion, *got), c.what, formatVectors(c.motion),
                        formatMotion(motion));
    }
    for (const Lagged& c : cases) {
        // One instance serves all 20 times: the first evaluation resolves the names and the rest
        // use the ids kept. The times are in no order, so a result that depended on the time
        // before would show.
        Rig rig(context.module);
        void* instance = requireInstance(rig.create());
        rig.load(instance, block(c.lagControl ? kLagControl : "none", kLeader, 0, c.lag));
        for (double t : times) {
            // The fixed lag goes through a float and back because the instance holds it as a
            // float; Z is taken as a double. Leaving the casts out would move the expected time by
            // about 1.5e-9 for the lag 0.1, enough to fail the exact comparison below.
            const double lag = c.lagControl
                                   ? rig.host.scene.param(rig.control, DROVEL_PARAM_POSITION, t)[2]
                                   : static_cast<double>(static_cast<float>(c.lag));
            const double at = t - lag >= 0.0 ? t - lag : 0.0;
            const std::string what = (c.lagControl ? "LagCtl's Z " : "lag ") + fixed6(lag) +
                                     " at t " + formatNumber(t) + ": Leader at " + formatNumber(at);
            // Compared as text and without a tolerance, unlike the rows worked out by hand: both
            // sides come from the scene's own arithmetic at the same time, so there is no rounding
            // to allow for.
            findings.same(what, formatVectors(expectedVectors(rig, rig.leader, at, t, 0)),
                          formatMotion(rig.evaluate(instance, t)));
        }
    }
    return findings.outcome("the reference's position, rotation and scaling at the lag time, "
                            "in " +
                            std::to_string(std::size(kHandWorked)) +
                            " cases worked out by hand and for " + std::to_string(cases.size()) +
                            " lags and lag-control settings at 20 times");
}

// At t 1, with the lag 0.25: the follower's own channels are 101, 103, ...,
// 117, Leader's at 0.75 those of the first hand-worked case.
struct MaskRow {
    // Wider than the nine channels on purpose, so that rows can set bits 9 to 15 and show that
    // they change nothing.
    std::uint16_t mask;
    Vectors motion;
};

// At t 1 the follower's channel c is 100 + c + (c + 1) = 101 + 2c, so each value tells its source:
// near 100 the follower, near 200 Leader. Mask 0xAAAA has the odd bits set, of which 1, 3, 5 and 7
// are channels: 103, 107, 111 and 115 come from the follower.
const MaskRow kMaskRows[] = {
    {0x0000, {{{200.75, 202.5, 204.25}, {206.0, 207.75, 209.5}, {211.25, 213.0, 214.75}}}},
    {0x01FF, {{{101.0, 103.0, 105.0}, {107.0, 109.0, 111.0}, {113.0, 115.0, 117.0}}}},
    // Bit 7 alone: SY alone is the follower's own.
    {0x0080, {{{200.75, 202.5, 204.25}, {206.0, 207.75, 209.5}, {211.25, 115.0, 214.75}}}},
    {0x0001, {{{101.0, 202.5, 204.25}, {206.0, 207.75, 209.5}, {211.25, 213.0, 214.75}}}},
    {0x0100, {{{200.75, 202.5, 204.25}, {206.0, 207.75, 209.5}, {211.25, 213.0, 117.0}}}},
    {0x0007, {{{101.0, 103.0, 105.0}, {206.0, 207.75, 209.5}, {211.25, 213.0, 214.75}}}},
    {0x0038, {{{200.75, 202.5, 204.25}, {107.0, 109.0, 111.0}, {211.25, 213.0, 214.75}}}},
    {0x0101, {{{101.0, 202.5, 204.25}, {206.0, 207.75, 209.5}, {211.25, 213.0, 117.0}}}},
    {0xAAAA, {{{200.75, 103.0, 204.25}, {107.0, 207.75, 111.0}, {211.25, 115.0, 214.75}}}},
    {0xFE00, {{{200.75, 202.5, 204.25}, {206.0, 207.75, 209.5}, {211.25, 213.0, 214.75}}}},
    {0xFFFF, {{{101.0, 103.0, 105.0}, {107.0, 109.0, 111.0}, {113.0, 115.0, 117.0}}}},
};

Outcome disabledChannels(Context& context) {
    Findings findings;
    for (const MaskRow& row : kMaskRows) {
        Rig rig(context.module);
        void* instance = requireInstance(rig.create());
        rig.load(instance, block("none", kLeader, row.mask));
        // The time must stay 1 and the lag the default 0.25, since the values in the rows hold
        // only for these.
        const Motion motion = rig.evaluate(instance, 1.0);
        const std::optional<Vectors> got = vectorsSet(motion);
        findings.expect(got && nearly(row.motion, *got), "mask " + hex(row.mask, 4),
                        formatVectors(row.motion), formatMotion(motion));
    }
    std::vector<std::uint16_t> masks = {0, 0x1FF, 0x007, 0x101, 0xAAAA, 0xFE00, 0xFFFF};
    // Each bit alone, the seven above the channels included, shows which channel it governs. With
    // the seven masks above and the eight random ones below this makes 31.
    for (int bit = 0; bit < 16; ++bit) {
        masks.push_back(static_cast<std::uint16_t>(1u << bit));
    }
    for (int i = 0; i < 8; ++i) {
        const int mask = std::uniform_int_distribution<int>(0, 65535)(context.random);
        masks.push_back(static_cast<std::uint16_t>(mask));
    }
    const double t = 1.0;
    for (std::uint16_t mask : masks) {
        Rig rig(context.module);
        void* instance = requireInstance(rig.create());
        rig.load(instance, block("none", kLeader, mask));
        const Motion motion = rig.evaluate(instance, t);
        // Recorded as a failure and skipped, because reading an empty optional below would be
        // undefined.
        if (!motion.position || !motion.rotation || !motion.scaling) {
            findings.expect(false, "mask " + hex(mask, 4), "all three vectors set",
                            formatMotion(motion));
            continue;
        }
        const Vectors got = {*motion.position, *motion.rotation, *motion.scaling};
        // The two extreme masks give the two complete sources, all channels the follower's own and
        // all channels Leader's, and the loop picks from them channel by channel. The time 0.75 is
        // t 1 less the default lag.
        const Vectors own = expectedVectors(rig, rig.leader, 0.75, t, 0x1FF);
        const Vectors followed = expectedVectors(rig, rig.leader, 0.75, t, 0);
        std::string expected, came;
        for (int channel = 0; channel < ChannelCount; ++channel) {
            const bool disabled = (mask >> channel & 1u) != 0;
            const double value = got[channel / 3][channel % 3];
            const double wanted = (disabled ? own : followed)[channel / 3][channel % 3];
            // Matching channels are left out, so a report names just the wrong ones with the value
            // wanted and the value that came.
            if (value == wanted) continue;
            expected += std::string(expected.empty() ? "" : ", ") + kChannelNames[channel] +
                        (disabled ? " the follower's own " : " Leader's ") + formatNumber(wanted);
            came += std::string(came.empty() ? "" : ", ") + kChannelNames[channel] + " " +
                    formatNumber(value);
        }
        // Each mismatch adds to expected, so an empty string means that all nine channels matched.
        findings.expect(expected.empty(), "mask " + hex(mask, 4), expected, came);
    }
    return findings.outcome("each channel whose bit (0-8) is set the follower's own at t, the "
                            "others Leader's at the lag time, bits 9-15 of no effect, in " +
                            std::to_string(std::size(kMaskRows)) +
                            " rows worked out by hand and "
                            "for " +
                            std::to_string(masks.size()) + " masks");
}

// ---- Names

struct Found {
    // An id of 0 means that the name must find no object. A case that gives only the first id
    // expects a reference and the fixed lag.
    ItemId reference = 0;
    ItemId control = 0;
};

struct NameCase {
    const char* what;
    std::string ctrl, reference; // the names the block gives
    // Changes the scene, and gives the objects the names must find.
    std::function<Found(Rig&)> scene;
};

std::string withoutLastByte(const std::string& name) {
    // Meant for a name of at least one byte. For an empty one the length wraps to the largest size
    // and substr returns the empty string unchanged.
    return name.substr(0, name.size() - 1);
}

Outcome namesMatchedExactly(Context& context) {
    // The near misses expect an empty result, which means both lookups run to the end of the list
    // and nothing is read or set. The lag-control misses still follow Leader, at t 1 less 0.25.
    // "none" has no special meaning: it finds nothing merely because the rig has no object of that
    // name until a case adds one.
    const std::vector<NameCase> cases = {
        {"\"Leader\"", "none", kLeader, [](Rig& r) { return Found{r.leader}; }},
        {"\"leader\": letter case differs", "none", "leader", [](Rig&) { return Found{}; }},
        {"\"LEADER\"", "none", "LEADER", [](Rig&) { return Found{}; }},
        {"\"Leader \": a blank behind", "none", "Leader ", [](Rig&) { return Found{}; }},
        {"\" Leader\": a blank before", "none", " Leader", [](Rig&) { return Found{}; }},
        {"\"Lead\": the start of a name", "none", "Lead", [](Rig&) { return Found{}; }},
        {"\"Leaders\"", "none", "Leaders", [](Rig&) { return Found{}; }},
        {"\"Leader 2\", after an object named \"Leader\"", "none", kLeader2,
         [](Rig& r) { return Found{r.leader2}; }},
        {"a name of 255 bytes", "none", kLongName, [](Rig& r) { return Found{r.longName}; }},
        {"the 254 bytes before it", "none", withoutLastByte(kLongName),
         [](Rig&) { return Found{}; }},
        {"\"none\" with no object of that name", "none", "none", [](Rig&) { return Found{}; }},
        {"\"none\" for both, the name of an object: found as both", "none", "none",
         [](Rig& r) {
             const ItemId none = r.host.scene.addObject("none");
             // The one object plays both roles, so its Z at t gives the lag time at which its own
             // vectors are then read.
             return Found{none, none};
         }},
        {"an empty name, with an object whose name is empty", "", "",
         [](Rig& r) {
             const ItemId unnamed = r.host.scene.addObject("");
             return Found{unnamed, unnamed};
         }},
        {"\"Lamp\", the name of a light only", "none", "Lamp",
         [](Rig& r) {
             r.host.scene.addItem(kLightType, "Lamp");
             return Found{};
         }},
        {"\"Lamp\", a light's name and then an object's", "none", "Lamp",
         [](Rig& r) {
             r.host.scene.addItem(kLightType, "Lamp");
             return Found{r.host.scene.addObject("Lamp")};
         }},
        {"\"Leader\", the name of two objects: the first", "none", kLeader,
         [](Rig& r) {
             r.host.scene.addObject(kLeader);
             return Found{r.leader};
         }},
        {"\"Leader\" after an object whose name the host gives as null", "none", kLeader,
         [](Rig& r) {
             // The follower stays in the list and only its name becomes null. The scan has to pass
             // it without matching and without stopping to reach its result.
             r.host.scene.find(r.follower)->nameIsNull = true;
             return Found{r.leader};
         }},
        {"\"Follower\": the follower its own reference", "none", "Follower",
         [](Rig& r) { return Found{r.follower}; }},
        {"lag-control \"LagCtl\"", kLagControl, kLeader,
         [](Rig& r) {
             return Found{r.leader, r.control};
         }},
        {"lag-control \"lagctl\": letter case differs", "lagctl", kLeader,
         [](Rig& r) { return Found{r.leader}; }},
        {"lag-control \"LagCtl \": a blank behind", "LagCtl ", kLeader,
         [](Rig& r) { return Found{r.leader}; }},
        {"lag-control \"Spot\", the name of a light only", "Spot", kLeader,
         [](Rig& r) {
             r.host.scene.addItem(kLightType, "Spot");
             return Found{r.leader};
         }},
    };
    const double t = 1.0;
    Findings findings;
    for (const NameCase& c : cases) {
        Rig rig(context.module);
        void* instance = requireInstance(rig.create());
        // The scene is changed before the evaluation and before the expected calls are worked out,
        // so both see the same objects. An object added later would make the two scans differ.
        const Found found = c.scene(rig);
        rig.load(instance, block(c.ctrl, c.reference));
        // Two things are checked together: the itemName lines tell where each scan stopped, and
        // the ids in the motion calls must be those that the case gave.
        expectCalls(findings, c.what,
                    resolvingCalls(rig, c.ctrl, c.reference, found.reference, found.control, t),
                    tracedEvaluation(rig, instance, t));
    }
    return findings.outcome(
        "names compared byte for byte with the host's names of objects alone, the first object "
        "of a name found, \"none\" like any name; " +
        std::to_string(cases.size()) + " cases");
}

// ---- Ids once resolved

// What happened to an instance, and so the calls the host expects of its
// last evaluation, and the calls it made; not told when the options panel
// lacked the controls for the edits.
struct Story {
    Calls expected;
    std::vector<std::string> got;
    // True unless a case says otherwise, so only the cases that use the panel fill it in.
    bool told = true;
};

struct IdCase {
    const char* what;
    // Each case does its own loading, evaluating and editing on a new instance, because the order
    // of these steps is what it tests. The module is passed along for opening the panel.
    std::function<Story(const ModuleLibrary&, Rig&, void*)> run;
};

Outcome idsKeptUntilTheNextLoad(Context& context) {
    const double t = 1.0;
    const std::vector<IdCase> cases = {
        {"both objects renamed after resolution: the ids still used, no lookup",
         [t](const ModuleLibrary&, Rig& rig, void* instance) {
             rig.load(instance, block(kLagControl, kLeader));
             rig.evaluate(instance, t);
             // Only the names change; the ids stay valid. A second lookup would find neither old
             // name and would show as scan lines in place of the motion calls.
             rig.host.scene.rename(rig.leader, "Renamed");
             rig.host.scene.rename(rig.control, "Renamed control");
             // The members in the braces are evaluated left to right, so the expected calls are
             // built from the changed scene before the traced evaluation runs.
             return Story{
                 motionCalls(rig, rig.leader, rig.control, t, lagTimeOf(rig, rig.control, t), 0),
                 tracedEvaluation(rig, instance, t)};
         }},
        {"an object given the stored name after the lookup: not found until the next load",
         [t](const ModuleLibrary&, Rig& rig, void* instance) {
             rig.load(instance, block("none", "Nobody"));
             rig.evaluate(instance, t);
             rig.host.scene.addObject("Nobody");
             // An empty list: finding nothing also counts as resolved, so the new object is not
             // noticed and the evaluation makes no host call.
             return Story{{}, tracedEvaluation(rig, instance, t)};
         }},
        {"an object given the stored name after the lookup, then the block loaded again",
         [t](const ModuleLibrary&, Rig& rig, void* instance) {
             rig.load(instance, block("none", "Nobody"));
             rig.evaluate(instance, t);
             const ItemId nobody = rig.host.scene.addObject("Nobody");
             // Loading the same text again is enough to make the names unresolved. The lookup then
             // reaches the object added just before and follows it.
             rig.load(instance, block("none", "Nobody"));
             return Story{resolvingCalls(rig, "none", "Nobody", nobody, 0, t),
                          tracedEvaluation(rig, instance, t)};
         }},
        {"Leader 2 picked in the panel after resolution: used at once, no lookup",
         [t](const ModuleLibrary& module, Rig& rig, void* instance) {
             rig.load(instance, block("none", kLeader));
             rig.evaluate(instance, t);
             // No lag is given, so the block's 0.25 stays and the expected calls can use the fixed
             // lag. They contain no scan: the id picked in the list is used as it is.
             const bool told = editInPanel(module, rig, instance, {rig.leader2, 0, {}});
             return Story{motionCalls(rig, rig.leader2, 0, t, lagTimeOf(rig, 0, t), 0),
                          tracedEvaluation(rig, instance, t), told};
         }},
        {"Leader and LagCtl picked in the panel before the first evaluation, both renamed "
         "meanwhile: looked up by their old names, neither found, nothing set",
         [t](const ModuleLibrary& module, Rig& rig, void* instance) {
             // Nothing was loaded or evaluated, so the picks count by the names the objects have
             // when the panel closes. The renames come after that, and the lookups are expected to
             // search for the old names and miss.
             const bool told = editInPanel(module, rig, instance, {rig.leader, rig.control, {}});
             rig.host.scene.rename(rig.leader, "Renamed");
             rig.host.scene.rename(rig.control, "Renamed control");
             return Story{resolvingCalls(rig, kLagControl, kLeader, 0, 0, t),
                          tracedEvaluation(rig, instance, t), told};
         }},
        {"Leader and LagCtl picked in the panel before the first evaluation, LagCtl renamed "
         "meanwhile: the fixed lag",
         [t](const ModuleLibrary& module, Rig& rig, void* instance) {
             const bool told = editInPanel(module, rig, instance, {rig.leader, rig.control, {}});
             rig.host.scene.rename(rig.control, "Renamed control");
             // No block was loaded and no lag typed, yet the expected time is t less kLag, so this
             // case also relies on a new instance having the lag 0.25. The next case does the
             // same.
             return Story{resolvingCalls(rig, kLagControl, kLeader, rig.leader, 0, t),
                          tracedEvaluation(rig, instance, t), told};
         }},
        {"the second of two objects named Leader picked in the panel before the first "
         "evaluation: the first found",
         [t](const ModuleLibrary& module, Rig& rig, void* instance) {
             const ItemId second = rig.host.scene.addObject(kLeader);
             const bool told = editInPanel(module, rig, instance, {second, 0, {}});
             // Picking none leaves the lag-control name of this new instance empty, not "none" as
             // in the blocks, so the first lookup is for an empty name and passes every object.
             // The second stops at the rig's own Leader, although the other one was picked.
             return Story{resolvingCalls(rig, "", kLeader, rig.leader, 0, t),
                          tracedEvaluation(rig, instance, t), told};
         }},
    };
    Findings findings;
    for (const IdCase& c : cases) {
        Rig rig(context.module);
        void* instance = requireInstance(rig.create());
        const Story story = c.run(context.module, rig, instance);
        // Tested before the calls are compared, since a trace made without the edits would be
        // reported as a wrong evaluation.
        if (!story.told) {
            return noPanel();
        }
        expectCalls(findings, c.what, story.expected, story.got);
    }
    return findings.outcome("the ids found kept until the next load, whatever the host's names "
                            "do meanwhile, and the panel's picks used as they are once resolved, "
                            "looked up by name before; " +
                            std::to_string(cases.size()) + " cases");
}

} // namespace

std::vector<CheckRow> evaluationChecks() {
    // Each row pairs a name and the rule it checks with its function. The functions build their
    // own rigs and instances for each case, so no row relies on a scene or an instance left by
    // another.
    return {
        {"host-calls-in-each-resolution-state",
         "An evaluation makes exactly the host calls expected in each state of its names: lookups "
         "only while unresolved, then the motion reads.",
         hostCallsInEachState},
        {"lag-time",
         "The reference is read at the time less the lag (or less the lag-control object's Z), "
         "never before 0.",
         lagTime},
        {"follows-reference-at-lag-time",
         "The follower takes the reference's position, rotation and scaling at the lag time.",
         followsReference},
        {"disabled-channels",
         "Each channel whose mask bit is set keeps the follower's own value; bits 9 to 15 change "
         "nothing.",
         disabledChannels},
        {"names-matched-exactly",
         "Stored names match the host's object names byte for byte, the first object of a name "
         "found.",
         namesMatchedExactly},
        {"ids-kept-until-the-next-load",
         "The objects found are kept until the next load, whatever their names do meanwhile.",
         idsKeptUntilTheNextLoad},
    };
}

} // namespace drovel::checks
