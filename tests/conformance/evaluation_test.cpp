// Evaluation through the table: the lag time, the channel pass, name
// resolution, and the exact host calls of each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/module_fixture.h"

namespace drovel::test {
namespace {

using host::Vec3;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A scene of three objects: the follower, the leader it trails, and a
// lag-control object. Each channel of each object runs on its own line, so
// every value tells which item, channel and time it came from.
class Evaluation : public HandlerTest {
protected:
    // The order of the three calls matters: the objects get the ids 1, 2 and 3, which the expected
    // traces below spell out as plain numbers. An object added in a test comes after them in the
    // scan.
    Evaluation() {
        follower = host.scene.addObject("Follower");
        leader = host.scene.addObject("Leader");
        control = host.scene.addObject("LagCtl");
        keyLines(follower, 100.0);
        keyLines(leader, 200.0);
        setControlZ(0.5);
        instance = create();
    }

    // Two keys give each channel the value base + channel at time 0 and a slope of channel + 1 per
    // second. The leader's X at 0.75 is thus 200 + 0.75 = 200.75 and its Y is 201 + 2 * 0.75 =
    // 202.5, so a mixed-up channel, item or time shows as a wrong number.
    void keyLines(ItemId id, double base) {
        for (int channel = 0; channel < host::ChannelCount; ++channel) {
            host.scene.setKey(id, channel, -10.0, base + channel - 10.0 * (channel + 1));
            host.scene.setKey(id, channel, 10.0, base + channel + 10.0 * (channel + 1));
        }
    }

    // The position is the same at all times, so the lag a test sets does not depend on the time at
    // which the control is sampled.
    void setControlZ(double z) {
        host.scene.setStill(control, DROVEL_PARAM_POSITION, {0.0, 0.0, z});
    }

    // Sets the names only and leaves namesResolved as it is. After an evaluation has resolved the
    // old names, the new ones take effect only if the test also clears that flag. The strings must
    // fit the fixed arrays, as nothing here checks their length.
    void follow(const char* reference, const char* lagControl = "") {
        std::strcpy(fields(instance).referenceName, reference);
        std::strcpy(fields(instance).ctrlName, lagControl);
    }

    host::Motion evaluate(double t) { return handler.evaluate(instance, follower, t); }

    // Asks the scene directly and so adds no line to the trace, which lets a test work out
    // expected values between an evaluation and the check of its calls.
    Vec3 leaderAt(int code, double time) const { return host.scene.param(leader, code, time); }
    Vec3 followerAt(int code, double time) const { return host.scene.param(follower, code, time); }

    ItemId follower = 0, leader = 0, control = 0;
    void* instance = nullptr;
};

// The calls of one evaluation with a resolved reference: the follower's own three vectors at t,
// the reference's three at the delayed time, then three writes. The parameter called lag is that
// delayed time, not the delay. The reference is read in the order rotation, scaling, position,
// unlike the other two groups. The written values are taken from the motion itself, so these lines
// pin the calls and their order; whether the values are right is for other checks.
std::vector<std::string> nineCalls(ItemId reference, const std::string& t, const std::string& lag,
                                   const host::Motion& written) {
    return {
        "getParam(1, " + t + ")",
        "getParam(5, " + t + ")",
        "getParam(6, " + t + ")",
        "itemParam(" + std::to_string(reference) + ", 5, " + lag + ")",
        "itemParam(" + std::to_string(reference) + ", 6, " + lag + ")",
        "itemParam(" + std::to_string(reference) + ", 1, " + lag + ")",
        "setParam(1, " + host::formatVector(written.position.value()) + ")",
        "setParam(5, " + host::formatVector(written.rotation.value()) + ")",
        "setParam(6, " + host::formatVector(written.scaling.value()) + ")",
    };
}

TEST_F(Evaluation, FixedLagTrailsTheReferenceWithTheExactHostCalls) {
    follow("Leader");
    const host::Motion first = evaluate(1.0);
    // Stops here if nothing was written, since nineCalls takes the value of each vector and would
    // throw on an empty one.
    ASSERT_FALSE(first.wroteNothing());
    // A new instance has a lag of 0.25 s, so the reference is sampled at 1.0 - 0.25 = 0.75.
    EXPECT_EQ(first.position, leaderAt(DROVEL_PARAM_POSITION, 0.75));
    EXPECT_EQ(first.rotation, leaderAt(DROVEL_PARAM_ROTATION, 0.75));
    EXPECT_EQ(first.scaling, leaderAt(DROVEL_PARAM_SCALING, 0.75));

    std::vector<std::string> expected = {
        // The lag-control name (empty) first: a scan that finds nothing.
        "firstItem(0, 0) -> 1",
        "itemName(1) -> \"Follower\"",
        "nextItem(1) -> 2",
        "itemName(2) -> \"Leader\"",
        "nextItem(2) -> 3",
        "itemName(3) -> \"LagCtl\"",
        "nextItem(3) -> 0",
        // Then the reference, found at the second object.
        "firstItem(0, 0) -> 1",
        "itemName(1) -> \"Follower\"",
        "nextItem(1) -> 2",
        "itemName(2) -> \"Leader\"",
    };
    for (const std::string& line : nineCalls(leader, "1", "0.75", first)) {
        expected.push_back(line);
    }
    EXPECT_THAT(takeTrace(), ElementsAreArray(expected));
    EXPECT_EQ(fields(instance).referenceId, leader);
    // 0 is the id for "no match", the same value that ends a scan.
    EXPECT_EQ(fields(instance).ctrlId, 0u);
    EXPECT_EQ(fields(instance).namesResolved, 1);

    // Resolved: the next evaluation makes just the nine calls.
    const host::Motion second = evaluate(2.5);
    EXPECT_THAT(takeTrace(), ElementsAreArray(nineCalls(leader, "2.5", "2.25", second)));
}

TEST_F(Evaluation, LagControlZIsTheLagInSecondsAndOneMoreCallFirst) {
    follow("Leader", "LagCtl");
    fields(instance).lagRate = 5.0f; // not read on this path
    // This first evaluation resolves both names. Its calls are then cleared, so that the trace
    // below holds one evaluation without any scans.
    evaluate(0.0);
    host.trace.clear();

    setControlZ(0.3);
    const host::Motion motion = evaluate(2.0);
    // Written as the same subtraction of doubles that the evaluation makes, so that both round
    // alike and the values and the trace text can be compared exactly.
    const double lag = 2.0 - 0.3;
    EXPECT_EQ(motion.position, leaderAt(DROVEL_PARAM_POSITION, lag));
    // The lag control is sampled at the current time 2, not at a delayed one. This call has to
    // come first because its Z decides the time at which the reference is read.
    std::vector<std::string> expected = {"itemParam(3, 1, 2)"};
    for (const std::string& line : nineCalls(leader, "2", host::formatNumber(lag), motion)) {
        expected.push_back(line);
    }
    EXPECT_THAT(takeTrace(), ElementsAreArray(expected));
}

TEST_F(Evaluation, AFloatLagIsWidenedExactlyBeforeTheSubtraction) {
    follow("Leader");
    fields(instance).lagRate = 0.1f;
    // A float subtraction, or a lag rounded back to 0.1, would give a time near 0.9 but with other
    // digits, and the exact text in the trace would not match.
    evaluate(1.0);
    // 0.1 as a 32-bit float is 0.10000000149011612.
    EXPECT_EQ(host.trace.count("itemParam(2, 5, 0.8999999985098839)"), 1u);
}

// One lag setting and the time at which the reference must then be sampled. controlZ has an effect
// only with useControl, and lagRate only without it.
struct LagCase {
    const char* name;
    float lagRate;
    bool useControl;
    double controlZ;
    double t;
    double expectedLag;
};

// Gives the test framework a readable name for a failing case; without it the parameter would be
// printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const LagCase& c) {
    return out << c.name;
}

class LagTime : public Evaluation, public ::testing::WithParamInterface<LagCase> {};

TEST_P(LagTime, IsTheTimeLessTheLagRaisedToZero) {
    const LagCase& c = GetParam();
    follow("Leader", c.useControl ? "LagCtl" : "");
    fields(instance).lagRate = c.lagRate;
    // Harmless in the fixed cases: the control's name is left empty there, so its position is
    // never asked for.
    setControlZ(c.controlZ);
    const host::Motion motion = evaluate(c.t);
    const std::string lag = host::formatNumber(c.expectedLag);
    // Rotation and position are checked separately, so that the delayed time must reach both
    // fetches and not just the first.
    EXPECT_EQ(host.trace.count("itemParam(2, 5, " + lag + ")"), 1u) << "lag " << lag;
    EXPECT_EQ(host.trace.count("itemParam(2, 1, " + lag + ")"), 1u) << "lag " << lag;
    EXPECT_EQ(motion.position, leaderAt(DROVEL_PARAM_POSITION, c.expectedLag));
}

// Inside this namespace these constants hide the C library functions nan and nanf, so the cases
// below can use the short names.
const double nan = std::numeric_limits<double>::quiet_NaN();
const float nanf = std::numeric_limits<float>::quiet_NaN();
const float inff = std::numeric_limits<float>::infinity();

// A negative lag looks ahead: 1.0 - (-0.5) = 1.5. A NaN lag makes the difference NaN, which must
// also end at 0, so the clamp has to keep a value only when it compares greater than 0. The
// control cases set lagRate to 99, which would clamp to 0 if it were read; controlNegative and
// controlZero expect 1.5 and 3.0 and would show it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LagTime,
    ::testing::Values(LagCase{"fixed", 0.25f, false, 0.0, 1.0, 0.75},
                      LagCase{"fixedLargerThanTime", 0.25f, false, 0.0, 0.1, 0.0},
                      LagCase{"fixedNegative", -0.5f, false, 0.0, 1.0, 1.5},
                      LagCase{"fixedNaN", nanf, false, 0.0, 1.0, 0.0},
                      LagCase{"fixedInfinite", inff, false, 0.0, 1.0, 0.0},
                      LagCase{"fixedZeroAtZero", 0.25f, false, 0.0, 0.25, 0.0},
                      LagCase{"controlBeyondTime", 99.0f, true, 2.0, 1.5, 0.0},
                      LagCase{"controlNegative", 99.0f, true, -0.5, 1.0, 1.5},
                      LagCase{"controlNaN", 99.0f, true, nan, 1.0, 0.0},
                      LagCase{"controlZero", 99.0f, true, 0.0, 3.0, 3.0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Evaluation, AClampedLagIsPositiveZero) {
    follow("Leader");
    fields(instance).lagRate = 5.0f;
    evaluate(1.0);
    // 1.0 - 5.0 is clamped to 0. The two zeros compare equal as numbers, so only the text of the
    // call can tell 0 from -0.
    EXPECT_EQ(host.trace.count("itemParam(2, 5, 0)"), 1u);
    EXPECT_EQ(host.trace.count("itemParam(2, 5, -0)"), 0u);
}

TEST_F(Evaluation, AControlNameThatMatchesNothingLeavesTheFixedLag) {
    follow("Leader", "NoSuchObject");
    evaluate(1.0);
    EXPECT_EQ(fields(instance).ctrlId, 0u);
    // With ctrlId at 0 the lag falls back to lagRate, giving 1.0 - 0.25 = 0.75, and item 3 is
    // never asked.
    EXPECT_EQ(host.trace.count("itemParam(2, 5, 0.75)"), 1u);
    EXPECT_EQ(host.trace.count("itemParam(3,"), 0u);
}

struct MaskCase {
    const char* name;
    std::uint16_t mask;
};

std::ostream& operator<<(std::ostream& out, const MaskCase& c) {
    return out << c.name << " 0x" << std::hex << c.mask;
}

class ChannelMask : public Evaluation, public ::testing::WithParamInterface<MaskCase> {};

// Bits 0 to 8 of the mask stand for the nine channels, three each for position, rotation and
// scaling; a set bit disables one. Bit 7 gives group 7 / 3 = 2 and component 7 % 3 = 1, which is
// SY. A disabled channel takes the follower's value at t itself, an enabled one the leader's at
// 0.75.
TEST_P(ChannelMask, DisabledChannelsKeepTheFollowersOwnValue) {
    const std::uint16_t mask = GetParam().mask;
    follow("Leader");
    fields(instance).elementMask = mask;
    const double t = 1.0;
    const host::Motion motion = evaluate(t);
    const Vec3* written[] = {&*motion.position, &*motion.rotation, &*motion.scaling};
    const int codes[] = {DROVEL_PARAM_POSITION, DROVEL_PARAM_ROTATION, DROVEL_PARAM_SCALING};
    for (int channel = 0; channel < 9; ++channel) {
        const int group = channel / 3;
        const bool disabled = (mask >> channel) & 1;
        const double expected = disabled ? followerAt(codes[group], t)[channel % 3]
                                         : leaderAt(codes[group], 0.75)[channel % 3];
        EXPECT_EQ((*written[group])[channel % 3], expected) << "channel " << channel;
    }
    // The reference is fetched and all three vectors written whatever the mask.
    EXPECT_EQ(host.trace.count("itemParam(2,"), 3u);
    EXPECT_EQ(host.trace.count("setParam("), 3u);
}

// Bits above 8 belong to no channel: 0xFE00 must act like 0, and 0xFFFF like 0x1FF. 0x101 sets
// bits 0 and 8, the first and last channel. 0xAAAA disables channels 1, 3, 5 and 7, so that every
// vector is a mixture of both objects.
INSTANTIATE_TEST_SUITE_P(Masks, ChannelMask,
                         ::testing::Values(MaskCase{"none", 0}, MaskCase{"all", 0x1FF},
                                           MaskCase{"onlySY", 1u << 7},
                                           MaskCase{"positionOnly", 0x7},
                                           MaskCase{"XandSZ", 0x101},
                                           MaskCase{"highBitsOnly", 0xFE00},
                                           MaskCase{"everyBit", 0xFFFF},
                                           MaskCase{"alternate", 0xAAAA}),
                         [](const auto& p) { return std::string(p.param.name); });

// Unlike an instance with no reference, this one still writes all three vectors; the values are
// just the ones the follower has at the undelayed time.
TEST_F(Evaluation, WithEveryChannelDisabledTheOwnMotionIsWrittenBack) {
    follow("Leader");
    fields(instance).elementMask = 0x1FF;
    const host::Motion motion = evaluate(1.0);
    EXPECT_EQ(motion.position, followerAt(DROVEL_PARAM_POSITION, 1.0));
    EXPECT_EQ(motion.rotation, followerAt(DROVEL_PARAM_ROTATION, 1.0));
    EXPECT_EQ(motion.scaling, followerAt(DROVEL_PARAM_SCALING, 1.0));
}

TEST_F(Evaluation, WithNoReferenceNothingIsFetchedOrWritten) {
    // A new instance: both names empty, and no object has an empty name.
    const host::Motion first = evaluate(1.0);
    EXPECT_TRUE(first.wroteNothing());
    // A lookup that finds nothing counts as resolved too. The second evaluation therefore makes no
    // calls at all, rather than scanning the scene again at each time.
    EXPECT_EQ(fields(instance).namesResolved, 1);
    EXPECT_EQ(host.trace.count("firstItem("), 2u);
    EXPECT_EQ(host.trace.count("getParam("), 0u);
    EXPECT_EQ(host.trace.count("itemParam("), 0u);
    EXPECT_EQ(host.trace.count("setParam("), 0u);
    host.trace.clear();

    EXPECT_TRUE(evaluate(2.0).wroteNothing());
    EXPECT_TRUE(host.trace.lines().empty());
}

TEST_F(Evaluation, AnEmptyNameFindsAnObjectWhoseNameIsEmpty) {
    const ItemId unnamed = host.scene.addObject("");
    evaluate(1.0);
    // An empty name gets no special treatment: it goes through the same scan and comparison, and
    // both empty names of a new instance match this object.
    EXPECT_EQ(fields(instance).referenceId, unnamed);
    EXPECT_EQ(fields(instance).ctrlId, unnamed);
}

TEST_F(Evaluation, TheLagControlNameIsLookedUpBeforeTheReference) {
    follow("LagCtl", "Leader");
    evaluate(1.0);
    const auto lines = host.trace.lines();
    // The first scan stops at the leader (second object), the second at the
    // lag-control object (third).
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[3], "itemName(2) -> \"Leader\"");
    EXPECT_EQ(lines[4], "firstItem(0, 0) -> 1");
    EXPECT_EQ(fields(instance).ctrlId, leader);
    EXPECT_EQ(fields(instance).referenceId, control);
}

TEST_F(Evaluation, TheFirstObjectOfADuplicatedNameWins) {
    const ItemId second = host.scene.addObject("Leader");
    follow("Leader");
    fields(instance).referenceId = second; // as if the panel had picked the other one
    evaluate(1.0);
    // The scan stops at the first match in the host's order, and its result replaces the id that
    // was set before.
    EXPECT_EQ(fields(instance).referenceId, leader);
}

TEST_F(Evaluation, NamesAreComparedByteForByte) {
    struct Case {
        const char* stored;
        bool found;
    };
    const Case cases[] = {{"Leader", true},  {"leader", false}, {"LEADER", false},
                          {"Leader ", false}, {" Leader", false}, {"Lead", false},
                          {"Leaders", false}};
    for (const Case& c : cases) {
        follow(c.stored);
        // Without this only the first name would be looked up, and every later case would still
        // see the leader's id from it.
        fields(instance).namesResolved = 0;
        evaluate(1.0);
        EXPECT_EQ(fields(instance).referenceId, c.found ? leader : 0u) << '"' << c.stored << '"';
    }
}

TEST_F(Evaluation, OnlyObjectsAreCandidates) {
    host.scene.addItem(1, "Lamp");
    follow("Lamp");
    evaluate(1.0);
    EXPECT_EQ(fields(instance).referenceId, 0u);
    // Both scans ask for items of type 0, while the lamp was added with type 1, so its name is
    // never compared.
    EXPECT_EQ(host.trace.count("firstItem(0, 0)"), 2u);
}

TEST_F(Evaluation, NoneIsANameLikeAnyOther) {
    follow("none");
    evaluate(1.0);
    EXPECT_EQ(fields(instance).referenceId, 0u);

    const ItemId none = host.scene.addObject("none");
    // The failed lookup above has already set the flag, so it must be cleared before the new
    // object can be found.
    fields(instance).namesResolved = 0;
    evaluate(1.0);
    EXPECT_EQ(fields(instance).referenceId, none);
}

TEST_F(Evaluation, NamesResolveOnceAndTheIdsOutliveARename) {
    follow("Leader");
    evaluate(1.0);
    host.scene.rename(leader, "Renamed");
    host.trace.clear();
    const host::Motion motion = evaluate(1.0);
    // Motion is fetched by id, so a rename of the reference does not break the link and costs no
    // new scan.
    EXPECT_EQ(host.trace.count("firstItem("), 0u);
    EXPECT_EQ(host.trace.count("itemName("), 0u);
    EXPECT_EQ(motion.position, leaderAt(DROVEL_PARAM_POSITION, 0.75));
    EXPECT_STREQ(fields(instance).referenceName, "Leader") << "evaluation never writes a name";
}

TEST_F(Evaluation, ResolutionReplacesIdsThatWereAlreadySet) {
    follow("NoSuchObject", "NoSuchControl");
    fields(instance).referenceId = leader;
    fields(instance).ctrlId = control;
    const host::Motion motion = evaluate(1.0);
    // The stale ids are overwritten with 0, not kept as a fallback, and a reference id of 0 means
    // that nothing is written.
    EXPECT_EQ(fields(instance).referenceId, 0u);
    EXPECT_EQ(fields(instance).ctrlId, 0u);
    EXPECT_TRUE(motion.wroteNothing());
}

TEST_F(Evaluation, AnObjectWhoseNameTheHostGivesAsNullMatchesNothing) {
    host.scene.find(follower)->nameIsNull = true;
    follow("Leader");
    evaluate(1.0);
    EXPECT_EQ(fields(instance).referenceId, leader);
    // The null is met once in each scan, and each scan goes on to the next object instead of
    // stopping there.
    EXPECT_EQ(host.trace.count("itemName(1) -> null"), 2u);
}

TEST_F(Evaluation, TheFollowerMayBeItsOwnReference) {
    follow("Follower");
    const host::Motion motion = evaluate(1.0);
    // The follower's motion is read twice by different routes: its current values with getParam,
    // and the delayed ones with itemParam on its own id.
    EXPECT_EQ(host.trace.count("itemParam(1, 1, 0.75)"), 1u);
    EXPECT_EQ(motion.position, followerAt(DROVEL_PARAM_POSITION, 0.75));
}

TEST_F(Evaluation, CopiesOfAResolvedInstanceDoNotResolveAgain) {
    follow("Leader");
    evaluate(1.0);
    void* copy = create();
    // The ids and the resolved flag travel with the copy, so its first evaluation goes straight to
    // the motion calls.
    handler.copy(instance, copy);
    host.trace.clear();
    handler.evaluate(copy, follower, 1.0);
    EXPECT_EQ(host.trace.count("firstItem("), 0u);
    EXPECT_EQ(host.trace.count("setParam("), 3u);
}

} // namespace
} // namespace drovel::test
