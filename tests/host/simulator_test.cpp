// The simulator over scenes: chains of followers in any order and of any
// depth, cycles of references and their one result, frame ranges at the
// ends of the int range, values that leave the finite range, the warnings,
// the plot's bounded points, and saving a scene back through the module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/cli/svg_plot.h"
#include "host/output_file/output_file.h"
#include "host/scene_text/scene_number.h"
#include "host/simulator/frame_poses.h"
#include "host/simulator/panel_actions.h"
#include "host/simulator/pose_cache.h"
#include "host/simulator/scene_file.h"
#include "host/simulator/simulator.h"
#include "host/testhost/panel_service.h"
#include "support/module_under_test.h"
#include "support/scene_text.h"

namespace drovel::test {
namespace {

using simulator::Pose;
using simulator::SceneFile;
using simulator::Simulator;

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

SceneFile sceneOf(const std::string& text) {
    return simulator::parseScene(text, "test.scene");
}

// Every frame of a run, kept: the scenes of these tests are small.
struct RunFrames {
    std::vector<std::string> names;
    std::vector<int> frames;
    std::vector<std::vector<Pose>> poses; // by frame, then object

    std::size_t indexOf(const std::string& name) const {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return i;
        }
        ADD_FAILURE() << "no object " << name;
        return 0;
    }
    const Pose& at(std::size_t frame, const std::string& name) const {
        return poses[frame][indexOf(name)];
    }
    const Pose& last(const std::string& name) const { return at(poses.size() - 1, name); }
    double time(std::size_t frame, double fps) const { return frames[frame] / fps; }
};

RunFrames runAll(Simulator& simulator) {
    RunFrames run;
    for (const simulator::SceneObject& object : simulator.scene().objects) {
        run.names.push_back(object.name);
    }
    simulator.run([&](int frame, const std::vector<Pose>& poses) {
        run.frames.push_back(frame);
        run.poses.push_back(poses);
    });
    return run;
}

std::string referenceOf(const Simulator& simulator, const std::string& name) {
    const auto reference = simulator.referenceOf(*simulator.follower(name));
    return reference ? simulator.scene().objects[*reference].name : "(nothing)";
}

TEST(Simulator, EachLinkOfAChainTrailsTheOneBeforeByItsLagAtOneEvaluationAFrame) {
    constexpr int kLinks = 6;
    std::string text = kLeader;
    for (int k = 1; k <= kLinks; ++k) {
        text += follower("Link " + std::to_string(k),
                         k == 1 ? "Leader" : "Link " + std::to_string(k - 1));
    }
    Simulator simulator(module(), sceneOf(text));
    const RunFrames run = runAll(simulator);
    EXPECT_TRUE(simulator.warnings().empty());
    // Every link is evaluated once per frame, whatever the depth of the chain.
    EXPECT_EQ(simulator.evaluations(), static_cast<std::size_t>(kLinks * 13));

    for (int k = 1; k <= kLinks; ++k) {
        const std::string name = "Link " + std::to_string(k);
        EXPECT_EQ(referenceOf(simulator, name),
                  k == 1 ? "Leader" : "Link " + std::to_string(k - 1));
        for (std::size_t f = 0; f < run.frames.size(); ++f) {
            const double at = std::max(0.0, run.time(f, 4) - 0.25 * k);
            EXPECT_NEAR(run.at(f, name).channel(testhost::X), at, 1e-12)
                << "link " << k << " frame " << f;
            EXPECT_NEAR(run.at(f, name).channel(testhost::H), 10 * at, 1e-9);
            EXPECT_NEAR(run.at(f, name).channel(testhost::SX), 1 + at, 1e-12);
        }
    }
}

// Each link listed before the object it trails: the first link asked for
// at a frame needs the whole chain below it first. The host works that out
// on a stack of its own, not on the C stack (Wine gives a thread 1 MB).
TEST(Simulator, AChainOfTwentyThousandListedInReverseRunsToTheEnd) {
    constexpr int kLinks = 20000;
    // The lag from a control object listed first, so that the module's
    // name lookups cost no more than the chain's order makes them.
    std::string text = "fps 4\nframes 0 8\nobject Ctl\n  key Z 0 0.25\nend\n";
    for (int k = kLinks; k >= 1; --k) {
        text += "object Link " + std::to_string(k) + "\n" +
                blockLines(k == 1 ? "Leader" : "Link " + std::to_string(k - 1), "0.250000", "Ctl") +
                "end\n";
    }
    text += "object Leader\n  key X 0 0\n  key X 10 10\nend\n";
    Simulator simulator(module(), sceneOf(text));
    const RunFrames run = runAll(simulator);
    ASSERT_EQ(run.frames.size(), 9u);
    EXPECT_TRUE(simulator.warnings().empty());
    for (std::size_t f = 0; f < run.frames.size(); ++f) {
        const double t = run.time(f, 4);
        EXPECT_EQ(run.at(f, "Link 1").channel(testhost::X), std::max(0.0, t - 0.25));
        EXPECT_EQ(run.at(f, "Link 4").channel(testhost::X), std::max(0.0, t - 1.0));
        EXPECT_EQ(run.at(f, "Link 20000").channel(testhost::X), 0.0);
    }
    EXPECT_EQ(referenceOf(simulator, "Link 20000"), "Link 19999");
    // Work bounded by the links, not their square: the first frame
    // evaluates each link twice (once to learn what it needs), a later one
    // finds most lag times among the poses kept from earlier frames.
    EXPECT_LE(simulator.evaluations(), static_cast<std::size_t>(2 * kLinks * 9));
}

TEST(Simulator, ACycleOfReferencesIsCutAtItsFirstListedMemberAndWarnsOncePerCycle) {
    // A trails B, B trails A; C trails itself. Each chain of lag times runs
    // down to time 0, where A(0) -> B(0) -> A(0) and C(0) -> C(0) close.
    const std::string text = std::string(kLeader) + "object A\n  key X 0 100\n  key X 1 150\n" +
                             blockLines("B") + "end\n" + "object B\n  key X 0 200\n" +
                             blockLines("A") + "end\n" + "object C\n  key X 0 300\n" +
                             blockLines("C") + "end\n";
    Simulator simulator(module(), sceneOf(text));
    const RunFrames run = runAll(simulator);

    // A is listed first: its keys stand at time 0, and everything of the
    // cycle follows from there.
    for (std::size_t f = 0; f < run.frames.size(); ++f) {
        EXPECT_EQ(run.at(f, "A").channel(testhost::X), 100.0) << "frame " << f;
        EXPECT_EQ(run.at(f, "B").channel(testhost::X), 100.0) << "frame " << f;
        EXPECT_EQ(run.at(f, "C").channel(testhost::X), 300.0) << "frame " << f;
    }
    EXPECT_THAT(simulator.warnings(),
                ::testing::ElementsAre(
                    "cycle of references \"A\" -> \"B\" -> \"A\": it is cut at \"A\", the first "
                    "of them in the scene, where \"A\" gets its keyframed motion",
                    "cycle of references \"C\" -> \"C\": it is cut at \"C\", the first of them "
                    "in the scene, where \"C\" gets its keyframed motion"));
    // Bounded work: within a frame each of the three followers is evaluated
    // at no more than its own time and one lag time.
    EXPECT_LE(simulator.evaluations(), static_cast<std::size_t>(13 * 3 * 2));
}

// The motion at a frame, run over three frame ranges that end there and
// asked for object by object in both orders, by new simulators each time.
std::vector<std::vector<double>> xAtFrameEveryWay(const std::string& body, int frame, double fps) {
    std::vector<std::vector<double>> ways;
    for (int first : {0, frame, frame - 1}) {
        const std::string text = "fps " + scene_text::formatSceneNumber(fps) + "\nframes " +
                                 std::to_string(first) + " " + std::to_string(frame) + "\n" + body;
        Simulator simulator(module(), sceneOf(text));
        const RunFrames run = runAll(simulator);
        std::vector<double> xs;
        for (const Pose& pose : run.poses.back())
            xs.push_back(pose.channel(testhost::X));
        ways.push_back(xs);
    }
    Simulator backwards(module(),
                        sceneOf("fps " + scene_text::formatSceneNumber(fps) + "\n" + body));
    const std::vector<ItemId> items = backwards.host().scene.itemsOfType(DROVEL_ITEM_TYPE_OBJECT);
    std::vector<double> xs(items.size());
    for (std::size_t i = items.size(); i-- > 0;) {
        xs[i] = backwards.poseOf(items[i], frame / fps).channel(testhost::X);
    }
    ways.push_back(xs);
    return ways;
}

TEST(Simulator, ACyclesResultIsTheSameForEveryFrameRangeAndOrder) {
    const struct {
        const char* name;
        std::string body;
        std::vector<double> expected; // X of each object at the frame
    } cases[] = {
        // Trailing each other by 0.25 s: at frame 4 (1 s) A trails B at
        // 0.75 s, which trails A at 0.5 s, ... down to 0 s, where A, listed
        // first, keeps its keys: X = 5 for both, every frame.
        {"two followers trailing each other",
         "object A\n  key X 0 5\n  key X 1 10\n" + blockLines("B") + "end\n" +
             "object B\n  key X 0 100\n  key X 1 0\n" + blockLines("A") + "end\n",
         {5, 5}},
        // The same with a chain into each side: C trails A, D trails B;
        // listed before the cycle.
        {"chains entering from both sides",
         follower("D", "B") + follower("C", "A") + "object A\n  key X 0 5\n" + blockLines("B") +
             "end\nobject B\n  key X 0 100\n" + blockLines("A") + "end\n",
         {5, 5, 5, 5}},
        // A reads B one second ahead (its lag-control object's Z is -1), B
        // trails A by one second: A(t) -> B(t + 1) -> A(t). A is cut, at
        // every time, so B shows A's keys one second back.
        {"a cycle through a lag-control object",
         "object Ctl\n  key Z 0 -1\nend\nobject A\n  key X 0 0\n  key X 10 10\n" +
             blockLines("B", "0.250000", "Ctl") + "end\nobject B\n  key X 0 -50\n" +
             blockLines("A", "1.000000") + "end\n",
         {0, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::vector<double>& xs : xAtFrameEveryWay(c.body, 8, 4)) {
            EXPECT_THAT(xs, ::testing::ElementsAreArray(c.expected));
        }
    }
}

// Interlocked cycles: A trails B; B trails A with C as its lag-control
// object; C trails B. At time 0 (where every lag time stops) A(0) -> B(0)
// -> A(0) and B(0) -> C(0) -> B(0): two loops through B. Each loop is cut
// at its own member listed first, whose keys stand there; the others
// follow from the cuts. In every listing order, from every side.
TEST(Simulator, InterlockedCyclesAreEachCutAtTheirFirstListedMemberInEveryOrder) {
    // clang-format off
    const std::map<char, std::string> objects = {
        {'A', "object A\n  key X 0 1\n  key Z 0 0.25\n" + blockLines("B") + "end\n"},
        {'B', "object B\n  key X 0 2\n  key Z 0 0.5\n" + blockLines("A", "0.250000", "C") + "end\n"},
        {'C', "object C\n  key X 0 3\n  key Z 0 0.75\n" + blockLines("B") + "end\n"},
    };
    // clang-format on
    const auto loop = [](const char* from, const char* through, char cut) {
        return std::string("cycle of references \"") + from + "\" -> \"" + through + "\" -> \"" +
               from + "\": it is cut at \"" + cut + "\", the first of them in the scene, where \"" +
               cut + "\" gets its keyframed motion";
    };
    const struct {
        const char* order;
        std::vector<double> x; // X of A, B, C at time 0
        std::vector<std::string> warnings;
    } cases[] = {
        // A is first of A -> B -> A, B of B -> C -> B: both keep their keys,
        // C copies B.
        {"ABC", {1, 2, 2}, {loop("B", "C", 'B'), loop("A", "B", 'A')}},
        // C is first of its loop: B reads A at 0 - 0.75, that is at 0.
        {"ACB", {1, 1, 3}, {loop("C", "B", 'C'), loop("A", "B", 'A')}},
        // B is first of both loops: A and C copy it.
        {"BAC", {2, 2, 2}, {loop("B", "C", 'B')}},
        {"BCA", {2, 2, 2}, {loop("B", "C", 'B')}},
        {"CAB", {1, 1, 3}, {loop("C", "B", 'C'), loop("A", "B", 'A')}},
        {"CBA", {2, 2, 3}, {loop("C", "B", 'C'), loop("B", "A", 'B')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        std::string body;
        for (const char* name = c.order; *name != '\0'; ++name) {
            body += objects.at(*name);
        }
        Simulator simulator(module(), sceneOf("fps 4\nframes 0 0\n" + body));
        const RunFrames run = runAll(simulator);
        std::vector<double> x;
        for (char name : {'A', 'B', 'C'}) {
            x.push_back(run.last(std::string(1, name)).channel(testhost::X));
        }
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(simulator.warnings(), c.warnings);
        // The same from every side and frame range, in the file's order.
        for (const std::vector<double>& xs : xAtFrameEveryWay(body, 0, 4)) {
            std::vector<double> listed;
            for (const char* name = c.order; *name != '\0'; ++name) {
                listed.push_back(c.x[static_cast<std::size_t>(*name - 'A')]);
            }
            EXPECT_EQ(xs, listed);
        }
    }
}

TEST(Simulator, FrameRangesAtTheEndsOfTheIntRangeRunEachFrameOnce) {
    const struct {
        const char* range;
        std::vector<int> frames;
    } cases[] = {
        {"2147483646 2147483647", {INT_MAX - 1, INT_MAX}},
        {"2147483647 2147483647", {INT_MAX}},
        {"-2147483648 -2147483647", {INT_MIN, INT_MIN + 1}},
    };
    for (const auto& c : cases) {
        Simulator simulator(module(),
                            sceneOf(std::string("fps 24\nframes ") + c.range +
                                    "\nobject L\n  key X 0 1\nend\n" + follower("F", "L")));
        const RunFrames run = runAll(simulator);
        EXPECT_THAT(run.frames, ::testing::ElementsAreArray(c.frames)) << c.range;
        EXPECT_EQ(run.last("F").channel(testhost::X), 1.0);
    }
}

TEST(Simulator, AChainOfMotionsDeeperThanTheLimitIsAnErrorAndOneWithinItRuns) {
    // F trails itself by 0.25 s: F at 500 s needs F at 499.75 s, ... down to
    // 0 s, 2,000 motions below it, where F(0) -> F(0) is cut.
    const std::string text =
        "fps 4\nobject F\n  key X 0 7\n  key X 1 8\n" + blockLines("F") + "end\n";
    Simulator simulator(module(), sceneOf(text));
    simulator.setRequestDepthLimit(1000);
    try {
        simulator.poseOf(simulator.itemOf("F"), 500.0);
        ADD_FAILURE() << "a chain of 2,000 motions was followed with a limit of 1,000";
    } catch (const simulator::MotionError& error) {
        EXPECT_STREQ(error.what(),
                     "\"F\": its motion at 500 s depends on a chain of more than 1000 "
                     "other motions (references and lag-control objects), more than "
                     "the simulator follows");
    }
    simulator.setRequestDepthLimit(2001);
    EXPECT_EQ(simulator.poseOf(simulator.itemOf("F"), 500.0).channel(testhost::X), 7.0);
}

// The guide's example of the limit: a follower that trails itself by
// 0.25 s, run alone at a frame four days into the scene, needs 1,382,400
// motions below it, more than the 1,048,576 the stack of requests holds.
TEST(Simulator, TheGuidesExampleOfTheRequestLimitIsOverIt) {
    constexpr int kFrame = 4 * 86400 * 4; // four days at 4 fps
    const std::string text = "fps 4\nframes " + std::to_string(kFrame) + " " +
                             std::to_string(kFrame) + "\nobject F\n  key X 0 7\n" +
                             blockLines("F") + "end\n";
    Simulator simulator(module(), sceneOf(text));
    try {
        simulator.run([](int, const std::vector<Pose>&) {});
        ADD_FAILURE() << "a chain of 1,382,400 motions ran";
    } catch (const simulator::MotionError& error) {
        EXPECT_STREQ(error.what(),
                     "\"F\": its motion at 345600 s (frame 1382400) depends on a chain of more "
                     "than 1048576 other motions (references and lag-control objects), more "
                     "than the simulator follows");
    }
}

TEST(Simulator, AValueThatLeavesTheFiniteRangeStopsTheRunNamingItemChannelAndTime) {
    // clang-format off
    const struct {
        const char* name;
        std::string objects;
        const char* message;
    } cases[] = {
        {"linear between -1e308 and 1e308", "object L\n  key X 0 1e308\n  key X 1 -1e308\nend\n", "\"L\": channel X at 0.25 s (frame 1) is not a finite number"},
        {"smooth between them", "object L\n  key P 0 1e308 smooth\n  key P 1 -1e308 smooth\nend\n", "\"L\": channel P at 0.25 s (frame 1) is not a finite number"},
        // Between two frames: only the follower's lag time meets it.
        {"at a lag time", "object L\n  key Y 0.1 1e308\n  key Y 0.2 -1e308\nend\nobject F\n" + blockLines("L", "0.125000") + "end\n", "\"L\": channel Y at 0.125 s (asked for in frame 1) is not a finite number"},
        // SZ (bit 8) switched off: the follower's own keys show.
        {"in a follower's own channel", "object L\nend\nobject F\n  key SZ 0 -1e308\n  key SZ 1 1e308\n" + blockLines("L", "0.250000", "none", "256.000000") + "end\n", "\"F\": channel SZ at 0.25 s (frame 1) is not a finite number"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator simulator(module(), sceneOf("fps 4\nframes 0 4\n" + c.objects));
        std::vector<int> done;
        try {
            simulator.run([&](int frame, const std::vector<Pose>&) { done.push_back(frame); });
            ADD_FAILURE() << "the run went through";
        } catch (const simulator::MotionError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_THAT(done, ::testing::ElementsAre(0));
    }
}

TEST(PoseCache, GivesOnlyThePoseKeptForAKeyAndKeepsTheNewest) {
    simulator::PoseCache cache(simulator::PoseCache::kMinSlots);
    auto poseFor = [](ItemId item, double time) {
        Pose pose;
        pose.group[0] = {static_cast<double>(item), time, -time};
        return pose;
    };
    // Three times as many poses as slots, of few items at many times and
    // many items at one time, +0 and -0 apart.
    std::vector<std::pair<ItemId, double>> keys;
    for (int i = 0; i < 3 * static_cast<int>(cache.capacity()); ++i) {
        keys.emplace_back(static_cast<ItemId>(1 + i % 3), i / 24.0);
        keys.emplace_back(static_cast<ItemId>(1000 + i), 0.0);
    }
    keys.emplace_back(7, -0.0);
    std::size_t found = 0;
    for (const auto& [item, time] : keys) {
        cache.insert(simulator::poseKey(item, time), poseFor(item, time));
    }
    for (const auto& [item, time] : keys) {
        Pose pose;
        if (cache.find(simulator::poseKey(item, time), pose)) {
            ++found;
            EXPECT_EQ(pose.group[0], poseFor(item, time).group[0]);
        }
    }
    EXPECT_GT(found, cache.capacity() / 2);
    EXPECT_LE(found, cache.capacity());
    Pose pose;
    EXPECT_TRUE(cache.find(simulator::poseKey(7, -0.0), pose));
    EXPECT_FALSE(cache.find(simulator::poseKey(7, 0.0), pose));
    cache.clear();
    EXPECT_FALSE(cache.find(simulator::poseKey(7, -0.0), pose));
}

// Every pose of a run as bits: two runs agree only if each channel of each
// object at each frame is the same double.
std::vector<std::uint64_t> bitsOf(const RunFrames& run) {
    std::vector<std::uint64_t> bits;
    for (const std::vector<Pose>& frame : run.poses) {
        for (const Pose& pose : frame) {
            for (int c = 0; c < testhost::ChannelCount; ++c) {
                bits.push_back(std::bit_cast<std::uint64_t>(pose.channel(c)));
            }
        }
    }
    return bits;
}

// At 24 fps a frame time less a lag is not always bit for bit an earlier
// frame's time, and a time 0.1 s (as 32 bits) apart never is: the poses
// kept from one frame to the next, by frame and otherwise, and the reads
// worked out before their follower, must give the run that keeps nothing.
TEST(Simulator, PosesKeptAndGuessedGiveTheRunThatKeepsNothingBitForBit) {
    std::string text = "fps 24\nframes 0 120\n"
                       "object Leader\n  key X 0 0\n  key X 5 3\n  key Y 0 1\n  key Y 2 -4\n"
                       "  key H 0 0\n  key H 5 90\nend\n"
                       "object Ctl\n  key Z 0 0.1\n  key Z 5 0.7\nend\n";
    for (int k = 1; k <= 12; ++k) {
        text += follower("Link " + std::to_string(k),
                         k == 1 ? "Leader" : "Link " + std::to_string(k - 1));
    }
    text += "object Self\n  key X 0 1\n  key X 5 2\n" + blockLines("Self", "0.100000") + "end\n";
    text += "object Tenth\n" + blockLines("Link 12", "0.100000") + "end\n";
    text += "object Steered\n" + blockLines("Tenth", "0.250000", "Ctl") + "end\n";

    Simulator kept(module(), sceneOf(text));
    const RunFrames run = runAll(kept);
    Simulator bare(module(), sceneOf(text));
    RunFrames alone;
    alone.names = run.names;
    for (int frame = 0; frame <= 120; ++frame) {
        bare.forgetPoses();
        alone.frames.push_back(frame);
        alone.poses.push_back(bare.evaluateFrame(frame));
    }
    EXPECT_EQ(bitsOf(run), bitsOf(alone));
    EXPECT_EQ(kept.warnings(), bare.warnings());
    // What is kept spares work: the run that keeps nothing does more.
    EXPECT_LT(kept.evaluations(), bare.evaluations());
}

// A chain of 300 at 24 fps, where the times of a lag of 0.25 s leave the
// frame times after each power of two: the work stays within twice one
// evaluation per follower-frame (the poses at those times are new ones)
// and far from the 64 poses per object that made every frame a miss.
TEST(Simulator, ADeepChainAt24FpsDoesNotWorkItsPosesOutAgain) {
    constexpr int kLinks = 300, kFrames = 1000;
    std::string text = "fps 24\nframes 0 " + std::to_string(kFrames - 1) +
                       "\nobject Leader\n  key X 0 0\n  key X 40 10\nend\n";
    for (int k = 1; k <= kLinks; ++k) {
        text += follower("Link " + std::to_string(k),
                         k == 1 ? "Leader" : "Link " + std::to_string(k - 1));
    }
    Simulator simulator(module(), sceneOf(text));
    simulator.run([](int, const std::vector<Pose>&) {});
    EXPECT_LE(simulator.evaluations(), static_cast<std::size_t>(2 * kLinks * kFrames));
    // The same chain at 32 fps, where every such time is a frame's: one
    // evaluation per follower-frame, though each link is listed before
    // the one it trails; the first frame, before any link has read its
    // reference, evaluates each link once more.
    std::string reversed = "fps 32\nframes 0 199\n";
    for (int k = kLinks; k >= 1; --k) {
        reversed += follower("Link " + std::to_string(k),
                             k == 1 ? "Leader" : "Link " + std::to_string(k - 1));
    }
    reversed += "object Leader\n  key X 0 0\n  key X 40 10\nend\n";
    Simulator backwards(module(), sceneOf(reversed));
    backwards.run([](int, const std::vector<Pose>&) {});
    EXPECT_LE(backwards.evaluations(), static_cast<std::size_t>(kLinks * 201));
}

TEST(FramePoses, HoldsTenSecondsOfFramesWithinItsBoundAndOnlyTheFrameGiven) {
    const simulator::FramePoses at24(100, 24.0, 100000);
    EXPECT_GE(at24.framesHeld(), static_cast<std::size_t>(10 * 24 + 1));
    // Fewer frames than the range has are never held, nor more bytes than
    // the bound, whatever the rate and the number of followers.
    EXPECT_EQ(simulator::FramePoses(100, 24.0, 5).framesHeld(), 5u);
    const struct {
        std::size_t followers;
        double fps;
        std::int64_t frames;
    } cases[] = {{1000000, 1e9, INT32_MAX},
                 {1, 1e308, INT32_MAX},
                 {10, 1e-308, 100},
                 {10, 4.0, 0},
                 {0, 24.0, 100}};
    for (const auto& c : cases) {
        const simulator::FramePoses poses(c.followers, c.fps, c.frames);
        EXPECT_LE(poses.bytes(), simulator::FramePoses::kMaxBytes) << c.fps;
    }

    simulator::FramePoses poses(2, 4.0, 100);
    std::int64_t frame = 0;
    EXPECT_TRUE(poses.frameOf(0.75, frame));
    EXPECT_EQ(frame, 3);
    EXPECT_FALSE(poses.frameOf(std::nextafter(0.75, 1.0), frame));
    EXPECT_FALSE(poses.frameOf(-0.0, frame)); // frame 0 is at +0
    EXPECT_FALSE(poses.frameOf(1e300, frame));
    Pose pose, found;
    pose.group[0] = {3, 1, 0};
    poses.insert(3, 1, pose);
    EXPECT_TRUE(poses.find(3, 1, found));
    EXPECT_EQ(found.group[0], pose.group[0]);
    EXPECT_FALSE(poses.find(3, 0, found));
    // A later frame in the same slot drops it.
    poses.insert(3 + static_cast<std::int64_t>(poses.framesHeld()), 1, Pose{});
    EXPECT_FALSE(poses.find(3, 1, found));
}

// What `run --html` asks for: each follower's read at each frame, besides
// the poses. The reads cost no evaluation beyond the poses', and are the
// ones a simulator that has worked nothing out finds.
TEST(Simulator, AFramesReadsCostNoEvaluationBeyondItsPoses) {
    std::string text = std::string(kLeader) + follower("F", "Leader") + follower("G", "F") +
                       "object Ctl\n  key Z 0 0.5\n  key Z 3 0\nend\n"
                       "object D\n" +
                       blockLines("G", "0.250000", "Ctl") + "end\n" + follower("Lost", "Nobody") +
                       "object A\n" + blockLines("B") + "end\nobject B\n" + blockLines("A") +
                       "end\n";
    Simulator plain(module(), sceneOf(text));
    plain.run([](int, const std::vector<Pose>&) {});
    Simulator reading(module(), sceneOf(text));
    std::vector<std::string> seen;
    reading.run([&](int frame, const std::vector<Pose>&) {
        for (const auto& f : reading.followers()) {
            const auto read = reading.referenceReadAt(f, frame / 4.0);
            seen.push_back(read ? reading.scene().objects[read->object].name + "@" +
                                      scene_text::formatSceneNumber(read->time) + ":" +
                                      scene_text::formatSceneNumber(read->pose.channel(testhost::X))
                                : "-");
        }
    });
    EXPECT_EQ(reading.evaluations(), plain.evaluations());
    std::vector<std::string> fresh;
    for (int frame = 0; frame <= 12; ++frame) {
        Simulator alone(module(), sceneOf(text));
        for (const auto& f : alone.followers()) {
            const auto read = alone.referenceReadAt(f, frame / 4.0);
            fresh.push_back(read
                                ? alone.scene().objects[read->object].name + "@" +
                                      scene_text::formatSceneNumber(read->time) + ":" +
                                      scene_text::formatSceneNumber(read->pose.channel(testhost::X))
                                : "-");
        }
    }
    EXPECT_EQ(seen, fresh);
}

// Whatever the process locale.
double number(const std::string& text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The points of each polyline of a plot, in order.
std::vector<std::vector<std::pair<double, double>>> polylines(const std::string& svg) {
    std::vector<std::vector<std::pair<double, double>>> lines;
    for (std::size_t at = svg.find(" points=\""); at != std::string::npos;
         at = svg.find(" points=\"", at + 1)) {
        const std::size_t begin = at + 9;
        std::string points = svg.substr(begin, svg.find('"', begin) - begin);
        std::vector<std::pair<double, double>> line;
        for (std::size_t p = 0; p < points.size();) {
            const std::size_t end = std::min(points.find(' ', p), points.size());
            const std::string point = points.substr(p, end - p);
            const std::size_t comma = point.find(',');
            line.emplace_back(number(point.substr(0, comma)), number(point.substr(comma + 1)));
            p = end + 1;
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(RunPlot, KeepsEveryFrameOfAShortRunAndTwoPointsABucketOfALongOne) {
    for (const int last : {99, 999999}) {
        SCOPED_TRACE(last);
        cli::RunPlot plot({"F", "L"}, 0, last, 24);
        std::vector<Pose> poses(2);
        for (int frame = 0; frame <= last; ++frame) {
            // A slow wave with one spike, one frame wide, deep in the run.
            poses[0].group[0][0] = std::sin(frame * 1e-3) + (frame == last * 3 / 4 ? 100.0 : 0.0);
            poses[1].group[0][0] = -1.0;
            plot.add(frame, poses);
        }
        const auto lines = polylines(plot.draw({{0, 1}}, "plot"));
        ASSERT_EQ(lines.size(), 9u * 2);
        const std::size_t expected = last < 200 ? static_cast<std::size_t>(last) + 1 : 0;
        double highest = INFINITY; // SVG's y grows downwards
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (expected != 0) {
                EXPECT_EQ(lines[i].size(), expected);
            } else {
                EXPECT_LE(lines[i].size(), 2u * cli::RunPlot::kPlotBuckets);
            }
            for (std::size_t p = 1; p < lines[i].size(); ++p) {
                EXPECT_LT(lines[i][p - 1].first, lines[i][p].first) << "points in time order";
            }
        }
        // The follower's X (the second line of the position panel) reaches
        // the spike, at the top of its panel.
        for (const auto& point : lines[1])
            highest = std::min(highest, point.second);
        EXPECT_LT(highest, 104.0 + 30 + 10);
    }
}

TEST(Simulator, AReferenceThatNamesNoObjectLeavesTheFollowersOwnMotionAndIsTold) {
    const std::string text =
        std::string(kLeader) + "object Lost\n  key Y 0 7\n" + blockLines("Leader 3") + "end\n";
    Simulator simulator(module(), sceneOf(text));
    const RunFrames run = runAll(simulator);
    EXPECT_EQ(referenceOf(simulator, "Lost"), "(nothing)");
    EXPECT_EQ(run.last("Lost").channel(testhost::Y), 7.0);
    EXPECT_EQ(run.last("Lost").channel(testhost::X), 0.0);
    EXPECT_THAT(simulator.warnings(),
                ::testing::ElementsAre("\"Lost\": its modifier found no reference object, so it "
                                       "keeps its own motion"));
}

TEST(Simulator, ALagControlObjectAndDisabledChannelsWorkThroughTheScene) {
    // Lag from Ctl's Z (0.5 s); Y (bit 1) and SX (bit 6) keep the follower's own.
    const std::string text = std::string(kLeader) +
                             "object Ctl\n  key Z 0 0.5\nend\n"
                             "object F\n  key Y 0 3\n" +
                             blockLines("Leader", "0.250000", "Ctl", "66.000000") + "end\n";
    Simulator simulator(module(), sceneOf(text));
    const RunFrames run = runAll(simulator);
    const double at = run.time(run.frames.size() - 1, 4) - 0.5;
    EXPECT_EQ(run.last("F").channel(testhost::X), at);
    EXPECT_EQ(run.last("F").channel(testhost::Y), 3.0);
    EXPECT_EQ(run.last("F").channel(testhost::SX), 1.0);
    EXPECT_DOUBLE_EQ(run.last("F").channel(testhost::H), 10 * at);
}

TEST(Simulator, AFollowersReadOfItsReferenceIsTheOneItsPoseCameFrom) {
    // Ctl takes its Z of 0.5 from CtlKeys through a modifier of its own, so
    // on a simulator that has worked nothing out, D's first read is told
    // Ctl's keys (no Z: lag 0) and must be made again with Ctl's final Z.
    const std::string text = std::string(kLeader) + follower("F", "Leader") + follower("G", "F") +
                             "object CtlKeys\n  key Z 0 0.5\nend\n"
                             "object Ctl\n" +
                             blockLines("CtlKeys", "0.000000") +
                             "end\n"
                             "object D\n" +
                             blockLines("Leader", "0.250000", "Ctl") + "end\n" +
                             follower("Lost", "Nobody");
    const struct {
        const char* follower;
        double time;
        const char* reference;
        double readTime, readX;
    } cases[] = {
        {"F", 2.0, "Leader", 1.75, 1.75},
        {"G", 2.0, "F", 1.75, 1.5}, // F's pose then, its modifier applied
        {"D", 2.0, "Leader", 1.5, 1.5},
        {"F", 0.125, "Leader", 0.0, 0.0}, // never before the start
        {"G", -1.0, "F", 0.0, 0.0},
    };
    for (const auto& c : cases) {
        Simulator simulator(module(), sceneOf(text));
        const Simulator::Follower& follower = *simulator.follower(c.follower);
        const auto read = simulator.referenceReadAt(follower, c.time);
        ASSERT_TRUE(read.has_value()) << c.follower << " at " << c.time;
        EXPECT_EQ(simulator.scene().objects[read->object].name, c.reference) << c.follower;
        EXPECT_DOUBLE_EQ(read->time, c.readTime) << c.follower << " at " << c.time;
        EXPECT_DOUBLE_EQ(read->pose.channel(testhost::X), c.readX)
            << c.follower << " at " << c.time;
        // Every position channel follows: the follower stands where its
        // reference was, and looking did not change it.
        EXPECT_EQ(simulator.poseOf(follower.item, c.time).channel(testhost::X),
                  read->pose.channel(testhost::X));
    }
    Simulator simulator(module(), sceneOf(text));
    EXPECT_FALSE(simulator.referenceReadAt(*simulator.follower("Lost"), 1.0).has_value());
}

TEST(Simulator, AModifierTheModuleDoesNotHaveStopsWithItsLine) {
    const std::string text = std::string(kLeader) + "object F\n  modifier Drovel2\n  end\nend\n";
    try {
        Simulator simulator(module(), sceneOf(text));
        ADD_FAILURE() << "a scene with an unknown modifier was served";
    } catch (const simulator::SimulatorError& error) {
        EXPECT_STREQ(error.what(),
                     "test.scene:12: the module has no motion handler named \"Drovel2\"");
    }
}

TEST(Simulator, DescribesEachFollowerThroughTheModule) {
    const std::string text = std::string(kLeader) + follower("F", "Leader") + "object G\n" +
                             blockLines("Leader", "1.500000") + "end\n";
    Simulator simulator(module(), sceneOf(text));
    ASSERT_EQ(simulator.followers().size(), 2u);
    EXPECT_EQ(simulator.describe(simulator.followers()[0]),
              "Drovel Points - Lag Rate: 0.250000 sec/m");
    EXPECT_EQ(simulator.describe(simulator.followers()[1]),
              "Drovel Points - Lag Rate: 1.500000 sec/m");
}

std::optional<ItemId> itemIn(const Simulator& simulator, std::string_view name) {
    const ItemId id = simulator.itemOf(name);
    return id == 0 ? std::nullopt : std::optional<ItemId>(id);
}

TEST(Simulator, ThePanelsActionsReachTheSavedScene) {
    const std::string text =
        std::string(kLeader) + "object Ctl\n  key Z 0 1\nend\n" + follower("F", "Leader");
    Simulator simulator(module(), sceneOf(text));
    const simulator::Simulator::Follower& f = simulator.followers()[0];
    EXPECT_EQ(simulator.evaluateFrame(8)[2].channel(testhost::X), 1.75);
    testhost::HeadlessPanelService service(simulator.host());
    const simulator::PanelActions actions = simulator::readPanelActions(
        {"control=Ctl", "lag=1.5", "toggle=SY", "toggle=X", "toggle=X", "reference=", "ok"},
        [&](std::string_view name) { return itemIn(simulator, name); });
    service.script = actions.script;
    ASSERT_EQ(simulator.openOptions(f), 0);
    EXPECT_THAT(simulator.savedScene().objects[2].modifier->block,
                ::testing::ElementsAre("DROVEL_START", "LAG_RATE 1.500000", "ELEMENT 128.000000",
                                       "CTRL", "Ctl", "REFERENCE", "none", "DROVEL_END"));
    // The poses worked out before the panel are not kept past it: without a
    // reference F keeps its own X.
    EXPECT_EQ(simulator.poseOf(f.item, 2.0).channel(testhost::X), 0.0);
}

TEST(Simulator, PanelActionsThatCannotBePlayedAreRefusedWithTheReason) {
    // clang-format off
    const struct {
        std::vector<std::string> words;
        const char* message;
    } cases[] = {
        {{"lag=fast"}, "lag=fast: expected a lag in seconds, such as lag=0.5"},
        {{"toggle=W"}, "toggle=W: expected a channel, X, Y, Z, H, P, B, SX, SY or SZ"},
        {{"reference=Nobody"}, "reference=Nobody: the scene has no object named \"Nobody\""},
        {{"ok", "lag=1"}, "\"lag=1\" after the panel was closed: ok or cancel comes last"},
        {{"reference"}, "unknown action \"reference\": expected reference=NAME, control=NAME, lag=SECONDS, toggle=CHANNEL, ok or cancel"},
    };
    // clang-format on
    Simulator simulator(module(), sceneOf(kLeader));
    for (const auto& c : cases) {
        try {
            simulator::readPanelActions(
                c.words, [&](std::string_view name) { return itemIn(simulator, name); });
            ADD_FAILURE() << c.message;
        } catch (const simulator::ActionError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

std::string demoScenePath() {
    return std::string(DROVEL_SOURCE_DIR) + "/examples/demo.scene";
}

TEST(Simulator, TheDemoSceneSavesBackByteForByteAfterARun) {
    const std::string original = output_file::readWholeFile(demoScenePath());
    Simulator simulator(module(), simulator::readSceneFile(demoScenePath()));
    const RunFrames run = runAll(simulator);
    EXPECT_TRUE(simulator.warnings().empty());
    EXPECT_EQ(simulator::writeScene(simulator.savedScene()), original);

    // The chain trails the leader, each link 0.25 s behind the one before.
    const std::size_t frame = 48;
    EXPECT_EQ(run.at(frame, "Chain 4").channel(testhost::X),
              run.at(frame - 24, "Leader").channel(testhost::X));
}

TEST(Simulator, AScenesSettingsComeBackUnchangedWithoutAnyEvaluation) {
    const std::string original = output_file::readWholeFile(demoScenePath());
    Simulator simulator(module(), simulator::readSceneFile(demoScenePath()));
    EXPECT_EQ(simulator::writeScene(simulator.savedScene()), original);
}

} // namespace
} // namespace drovel::test
