// The simulator over scenes: chains of followers, cycles of references,
// the warnings, and saving a scene back through the module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "host/output_file.h"
#include "host/panel_actions.h"
#include "host/panel_service.h"
#include "host/scene_file.h"
#include "host/simulator.h"
#include "support/module_fixture.h"

namespace drovel::test {
namespace {

using host::Pose;
using host::SceneFile;
using host::Simulator;

// Gives the modifier part alone, to stand inside an object that the caller opens and closes. The
// lag and the mask are passed as text, so a test chooses the exact digits the module reads.
std::string blockLines(const std::string& reference, const std::string& lag = "0.250000",
                       const std::string& ctrl = "none", const std::string& mask = "0.000000") {
    return "  modifier Drovel\n"
           "    | DROVEL_START\n"
           "    | LAG_RATE " + lag + "\n"
           "    | ELEMENT " + mask + "\n"
           "    | CTRL\n"
           "    | " + ctrl + "\n"
           "    | REFERENCE\n"
           "    | " + reference + "\n"
           "    | DROVEL_END\n"
           "  end\n";
}

// The object has no keys of its own, so what motion it shows comes from its reference.
std::string follower(const std::string& name, const std::string& reference) {
    return "object " + name + "\n" + blockLines(reference) + "end\n";
}

// A leader on a straight line in every channel: X = t, H = 10 t, SX = 1 + t.
constexpr char kLeader[] = R"(fps 4
frames 0 12
object Leader
  key X 0 0
  key X 10 10
  key H 0 0
  key H 10 100
  key SX 0 1
  key SX 10 11
end
)";

// The name given here is the one that error messages put before the line number.
SceneFile sceneOf(const std::string& text) {
    return host::parseScene(text, "test.scene");
}

// An unknown name fails the test but does not stop it: the caller goes on with track 0, so later
// failures in the same test may be about the wrong object.
std::size_t indexOf(const host::RunResult& run, const std::string& name) {
    for (std::size_t i = 0; i < run.tracks.size(); ++i) {
        if (run.tracks[i].name == name) return i;
    }
    ADD_FAILURE() << "no track " << name;
    return 0;
}

TEST(Simulator, EachLinkOfAChainTrailsTheOneBeforeByItsLagAtOneEvaluationAFrame) {
    constexpr int kLinks = 6;
    std::string text = kLeader;
    for (int k = 1; k <= kLinks; ++k) {
        text += follower("Link " + std::to_string(k), k == 1 ? "Leader" : "Link " + std::to_string(k - 1));
    }
    Simulator simulator(module(), sceneOf(text));
    const host::RunResult run = simulator.run();
    EXPECT_TRUE(simulator.warnings().empty());
    // Every link is evaluated once per frame, whatever the depth of the chain.
    EXPECT_EQ(simulator.evaluations(), static_cast<std::size_t>(kLinks * 13));

    for (int k = 1; k <= kLinks; ++k) {
        const host::Track& link = run.tracks[indexOf(run, "Link " + std::to_string(k))];
        // This has to stop the test, as the next line dereferences the reference.
        ASSERT_TRUE(link.reference);
        EXPECT_EQ(run.tracks[*link.reference].name, k == 1 ? "Leader" : "Link " + std::to_string(k - 1));
        for (std::size_t f = 0; f < run.frameCount(); ++f) {
            // Lags add up along the chain, and before time 0 the leader stands at its first key.
            // Link 3 at frame 8 is at 2 s and reads the leader at 2 - 0.75 = 1.25, which gives X
            // 1.25, H 12.5 and SX 2.25; at frame 2 the time would be -0.25 and is held at 0.
            const double at = std::max(0.0, run.time(f) - 0.25 * k);
            EXPECT_NEAR(link.poses[f].channel(host::X), at, 1e-12) << "link " << k << " frame " << f;
            EXPECT_NEAR(link.poses[f].channel(host::H), 10 * at, 1e-9);
            EXPECT_NEAR(link.poses[f].channel(host::SX), 1 + at, 1e-12);
        }
    }
}

// Each object has a single X key and so a constant X of its own. That makes the result show whose
// keys were used, whatever the lag.
TEST(Simulator, ACycleOfReferencesEndsWhereItClosesAndWarnsOncePerCycle) {
    // A trails B, B trails A; C trails itself.
    const std::string text = std::string(kLeader) + "object A\n  key X 0 100\n" + blockLines("B") +
                             "end\n" + "object B\n  key X 0 200\n" + blockLines("A") + "end\n" +
                             "object C\n  key X 0 300\n" + blockLines("C") + "end\n";
    Simulator simulator(module(), sceneOf(text));
    const host::RunResult run = simulator.run();

    const auto& a = run.tracks[indexOf(run, "A")];
    const auto& b = run.tracks[indexOf(run, "B")];
    const auto& c = run.tracks[indexOf(run, "C")];
    // A is asked for first; B's request for A meets A itself, where A's
    // keys stand. So B trails A's keys, A trails B, and both show A's X.
    EXPECT_EQ(a.poses.back().channel(host::X), 100.0);
    // B's own 200 appears in neither track, since B takes A's keyframed 100 and A takes it back
    // from B.
    EXPECT_EQ(b.poses.back().channel(host::X), 100.0);
    EXPECT_EQ(c.poses.back().channel(host::X), 300.0);
    // The list must match in full and in order: one warning for each cycle, though the run meets
    // both in each of 13 frames.
    EXPECT_THAT(simulator.warnings(),
                ::testing::ElementsAre(
                    "cycle of references \"A\" -> \"B\" -> \"A\": where the cycle closes, \"A\" "
                    "gets its keyframed motion",
                    "cycle of references \"C\" -> \"C\": where the cycle closes, \"C\" gets its "
                    "keyframed motion"));
    // Bounded work: within a frame each of the three followers is evaluated
    // at no more than its own time and one lag time.
    EXPECT_LE(simulator.evaluations(), static_cast<std::size_t>(13 * 3 * 2));
}

// The missing name begins with that of an object the scene does have, so a lookup by the start of
// a name would find the leader.
TEST(Simulator, AReferenceThatNamesNoObjectLeavesTheFollowersOwnMotionAndIsTold) {
    const std::string text = std::string(kLeader) + "object Lost\n  key Y 0 7\n" +
                             blockLines("Leader 3") + "end\n";
    Simulator simulator(module(), sceneOf(text));
    const host::RunResult run = simulator.run();
    const auto& lost = run.tracks[indexOf(run, "Lost")];
    EXPECT_FALSE(lost.reference);
    EXPECT_EQ(lost.poses.back().channel(host::Y), 7.0);
    // The leader's X at the last frame, 3 s, is 3, or 2.75 with the lag; 0 shows that nothing of
    // it came through.
    EXPECT_EQ(lost.poses.back().channel(host::X), 0.0);
    EXPECT_THAT(simulator.warnings(),
                ::testing::ElementsAre("\"Lost\": its modifier found no reference object, so it "
                                       "keeps its own motion"));
}

// The control object's value has to win over the 0.25 in the block, and the mask 66 is 2 + 64,
// bits 1 and 6.
TEST(Simulator, ALagControlObjectAndDisabledChannelsWorkThroughTheScene) {
    // Lag from Ctl's Z (0.5 s); Y (bit 1) and SX (bit 6) keep the follower's own.
    const std::string text = std::string(kLeader) +
                             "object Ctl\n  key Z 0 0.5\nend\n"
                             "object F\n  key Y 0 3\n" +
                             blockLines("Leader", "0.250000", "Ctl", "66.000000") + "end\n";
    Simulator simulator(module(), sceneOf(text));
    const host::RunResult run = simulator.run();
    const auto& f = run.tracks[indexOf(run, "F")];
    // The last frame is at 3 s, so the leader is read at 2.5 and H is 25. With the block's own lag
    // it would be 2.75. SX stays 1 where the leader's would be 3.5.
    const double at = run.time(run.frameCount() - 1) - 0.5;
    EXPECT_EQ(f.poses.back().channel(host::X), at);
    EXPECT_EQ(f.poses.back().channel(host::Y), 3.0);
    EXPECT_EQ(f.poses.back().channel(host::SX), 1.0);
    EXPECT_DOUBLE_EQ(f.poses.back().channel(host::H), 10 * at);
}

TEST(Simulator, AModifierTheModuleDoesNotHaveStopsWithItsLine) {
    const std::string text = std::string(kLeader) + "object F\n  modifier Drovel2\n  end\nend\n";
    try {
        // The constructor itself must throw; no run is needed to find the unknown modifier.
        Simulator simulator(module(), sceneOf(text));
        ADD_FAILURE() << "a scene with an unknown modifier was served";
    } catch (const host::SimulatorError& error) {
        EXPECT_STREQ(error.what(), "test.scene:12: the module has no motion handler named \"Drovel2\"");
    }
}

// Followers are listed in scene order without the leader, which has no modifier. The two lags
// differ, so a description taken from the wrong instance would be noticed.
TEST(Simulator, DescribesEachFollowerThroughTheModule) {
    const std::string text = std::string(kLeader) + follower("F", "Leader") +
                             "object G\n" + blockLines("Leader", "1.500000") + "end\n";
    Simulator simulator(module(), sceneOf(text));
    ASSERT_EQ(simulator.followers().size(), 2u);
    EXPECT_EQ(simulator.describe(simulator.followers()[0]), "Drovel Points - Lag Rate: 0.250000 sec/m");
    EXPECT_EQ(simulator.describe(simulator.followers()[1]), "Drovel Points - Lag Rate: 1.500000 sec/m");
}

// The simulator answers 0 for a name it does not know; the panel actions expect an empty optional
// for that.
std::optional<ItemId> itemIn(const Simulator& simulator, std::string_view name) {
    const ItemId id = simulator.itemOf(name);
    return id == 0 ? std::nullopt : std::optional<ItemId>(id);
}

TEST(Simulator, ThePanelsActionsReachTheSavedScene) {
    const std::string text = std::string(kLeader) + "object Ctl\n  key Z 0 1\nend\n" +
                             follower("F", "Leader");
    Simulator simulator(module(), sceneOf(text));
    const host::Simulator::Follower& f = simulator.followers()[0];
    // Frame 8 is 2 s at 4 frames a second, so F, the third object, reads the leader at 1.75. The
    // same time is asked for again after the panel, when a pose kept from here would still give
    // 1.75.
    EXPECT_EQ(simulator.evaluateFrame(8)[2].channel(host::X), 1.75);
    host::HeadlessPanelService service(simulator.host());
    // X is toggled twice and ends as it began, so only SY is left in the mask: bit 7, 128. The
    // empty reference name clears the reference, which is saved as none.
    const host::PanelActions actions = host::readPanelActions(
        {"control=Ctl", "lag=1.5", "toggle=SY", "toggle=X", "toggle=X", "reference=", "ok"},
        [&](std::string_view name) { return itemIn(simulator, name); });
    // The script must be in place before the options open, since the service plays it in answer to
    // the panel.
    service.script = actions.script;
    ASSERT_EQ(simulator.openOptions(f), 0);
    EXPECT_THAT(simulator.savedScene().objects[2].modifier->block,
                ::testing::ElementsAre("DROVEL_START", "LAG_RATE 1.500000", "ELEMENT 128.000000",
                                       "CTRL", "Ctl", "REFERENCE", "none", "DROVEL_END"));
    // The poses worked out before the panel are not kept past it: without a
    // reference F keeps its own X.
    EXPECT_EQ(simulator.poseOf(f.item, 2.0).channel(host::X), 0.0);
}

// The words are refused while they are read, before any panel exists, so no service is set up
// here. Each case compares the whole message.
TEST(Simulator, PanelActionsThatCannotBePlayedAreRefusedWithTheReason) {
    const struct {
        std::vector<std::string> words;
        const char* message;
    } cases[] = {
        {{"lag=fast"}, "lag=fast: expected a lag in seconds, such as lag=0.5"},
        {{"toggle=W"}, "toggle=W: expected a channel, X, Y, Z, H, P, B, SX, SY or SZ"},
        {{"reference=Nobody"}, "reference=Nobody: the scene has no object named \"Nobody\""},
        {{"ok", "lag=1"}, "\"lag=1\" after the panel was closed: ok or cancel comes last"},
        {{"reference"}, "unknown action \"reference\": expected reference=NAME, control=NAME, "
                        "lag=SECONDS, toggle=CHANNEL, ok or cancel"},
    };
    // The leader is the scene's one object, which leaves the name Nobody without a match.
    Simulator simulator(module(), sceneOf(kLeader));
    for (const auto& c : cases) {
        try {
            host::readPanelActions(c.words, [&](std::string_view name) { return itemIn(simulator, name); });
            ADD_FAILURE() << c.message;
        } catch (const host::ActionError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

std::string demoScenePath() {
    return std::string(DROVEL_SOURCE_DIR) + "/examples/demo.scene";
}

// The comparison after a run shows that evaluating leaves no trace in the settings, and that the
// scene's text is written just as it was read.
TEST(Simulator, TheDemoSceneSavesBackByteForByteAfterARun) {
    const std::string original = host::readWholeFile(demoScenePath());
    Simulator simulator(module(), host::readSceneFile(demoScenePath()));
    const host::RunResult run = simulator.run();
    EXPECT_TRUE(simulator.warnings().empty());
    EXPECT_EQ(host::writeScene(simulator.savedScene()), original);

    // The chain trails the leader, each link 0.25 s behind the one before.
    const auto& leader = run.tracks[indexOf(run, "Leader")];
    const auto& last = run.tracks[indexOf(run, "Chain 4")];
    // Four links of 0.25 s make one second, which is 24 frames in this scene. The frame must be at
    // least 24, or the index of the leader's pose would wrap below zero.
    const std::size_t frame = 48;
    EXPECT_EQ(last.poses[frame].channel(host::X), leader.poses[frame - 24].channel(host::X));
}

// With no run in between, a difference here lies in loading or saving alone; if just the test
// above fails, the run changed something.
TEST(Simulator, AScenesSettingsComeBackUnchangedWithoutAnyEvaluation) {
    const std::string original = host::readWholeFile(demoScenePath());
    Simulator simulator(module(), host::readSceneFile(demoScenePath()));
    EXPECT_EQ(host::writeScene(simulator.savedScene()), original);
}

} // namespace
} // namespace drovel::test
