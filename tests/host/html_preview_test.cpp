// The page of `run --html` and the plot of `--svg` as a person opens them:
// numbers the page's script reads whatever they are, a page within its
// budget however long the run, and a plot of a bounded number of rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/cli/html_preview.h"
#include "host/cli/run_report.h"
#include "support/drovel_host_run.h"
#include "support/module_under_test.h"
#include "support/scene_text.h"

namespace drovel::test {
namespace {

using cli::HtmlPreview;
using simulator::Pose;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(HtmlPreview, NumbersThatAreNotFiniteAreTheScriptsOwn) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {kInf, "Infinity"},
        {-kInf, "-Infinity"},
        {std::nan(""), "NaN"},
        {1e-308, "1e-308"},
        {0.1, "0.1"},
        {-0.0, "-0"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::scriptNumber(c.value), c.text);
    }
    // A frame at an infinite time (a rate of 1e-308 frames per second)
    // read at an infinite lag time (a lag of -1e39, infinite as 32 bits).
    const HtmlPreview page({"L", "F"}, {1}, "t", 0, 2, 1e-308);
    simulator::Simulator::ReferenceRead read{0, kInf, Pose{}};
    EXPECT_EQ(page.frame(2, kInf, {Pose{}, Pose{}}, {read}),
              "[2,Infinity,[0,0,0,0,0,0],[[0,Infinity,0,0,0]]],\n");
    EXPECT_THAT(page.head(), ::testing::HasSubstr("\"fps\": 1e-308,"));
}

// The frames a page holds: every frame number from first to last, once.
std::vector<int> heldOf(const HtmlPreview& page, int first, int last) {
    std::vector<int> held;
    for (int frame = first; frame <= last; ++frame) {
        if (page.holds(frame)) held.push_back(frame);
    }
    return held;
}

TEST(HtmlPreview, HoldsEvenlySpacedFramesFirstAndLastIncluded) {
    const struct {
        int first, last;
        std::int64_t chosen;
        std::vector<int> held;
    } cases[] = {
        {0, 100, 5, {0, 25, 50, 75, 100}},
        {-3, 3, 3, {-3, 0, 3}},
        {10, 16, 4, {10, 12, 14, 16}},
        {0, 9, 2, {0, 9}},
        {0, 9, 1, {0}},
        {0, 4, 99, {0, 1, 2, 3, 4}}, // more than the range: all of it
        {7, 7, 1, {7}},
    };
    for (const auto& c : cases) {
        const HtmlPreview page({"A"}, {}, "t", c.first, c.last, 24.0, c.chosen);
        EXPECT_EQ(heldOf(page, c.first, c.last), c.held) << c.first << ".." << c.last;
        EXPECT_EQ(page.heldFrames(), static_cast<std::int64_t>(c.held.size()));
    }
    const HtmlPreview chosen({"A"}, {}, "t", 0, 100, 24.0, 5);
    EXPECT_EQ(chosen.heldNote(), "holds 5 of the 101 frames, evenly spaced, the first and the "
                                 "last included, as --html-frames chose");
    EXPECT_THAT(chosen.head(), ::testing::HasSubstr("\"held\": {\"frames\": 5, \"of\": 101, "
                                                    "\"note\": \"holds 5 of the 101 frames"));
    // The ends of the int range: no overflow in the spacing.
    const int low = std::numeric_limits<int>::min(), high = std::numeric_limits<int>::max();
    const HtmlPreview wide({"A"}, {}, "t", low, high, 24.0, 3);
    EXPECT_TRUE(wide.holds(low));
    EXPECT_TRUE(wide.holds(high));
    // 2^32 frames: the middle one held is (2^32 - 1) / 2 after the first,
    // rounded down.
    EXPECT_TRUE(wide.holds(-1));
    EXPECT_FALSE(wide.holds(0));
}

// 200 objects, 100 of them followers, over 20,000 frames: about 130 MB as
// a page of every frame. Unchosen, it holds what keeps it within 16 MB,
// counted with every number at its longest.
TEST(HtmlPreview, AnUnchosenPageStaysWithinItsBudgetWithEveryNumberAtItsLongest) {
    std::vector<std::string> names;
    std::vector<std::size_t> followers;
    for (std::size_t i = 0; i < 200; ++i) {
        names.push_back("Object " + std::to_string(i));
        if (i % 2 == 1) followers.push_back(i);
    }
    const HtmlPreview page(names, followers, "t", 0, 19999, 24.0);
    EXPECT_LT(page.heldFrames(), 20000);
    EXPECT_GT(page.heldFrames(), 100);
    EXPECT_THAT(page.heldNote(), ::testing::EndsWith("to stay within 16 MB (--html-frames N "
                                                     "chooses)"));
    Pose longest;
    for (auto& group : longest.group)
        group = {-2.2250738585072014e-308, -1.2345678901234567e-300, -4.9406564584124654e-324};
    const std::vector<Pose> poses(names.size(), longest);
    const std::vector<HtmlPreview::Read> reads(
        followers.size(),
        simulator::Simulator::ReferenceRead{199, -2.2250738585072014e-308, longest});
    std::size_t bytes = page.head().size() + page.tail().size();
    std::int64_t held = 0;
    for (int frame = 0; frame <= 19999; ++frame) {
        if (!page.holds(frame)) continue;
        ++held;
        bytes += page.frame(frame, -2.2250738585072014e-308, poses, reads).size();
    }
    EXPECT_EQ(held, page.heldFrames());
    EXPECT_LE(bytes, HtmlPreview::kBudgetBytes);
    // A short run is held whole, and says nothing of it.
    const HtmlPreview shortRun(names, followers, "t", 0, 99, 24.0);
    EXPECT_EQ(shortRun.heldFrames(), 100);
    EXPECT_EQ(shortRun.heldNote(), "");
}

// The page's own words for what it holds, at the budget's ends: a page
// whose objects alone are over the budget says so, and no page claims a
// frame it does not hold.
TEST(HtmlPreview, TheNoteSaysWhatThePageHoldsAndWhy) {
    const auto objects = [](std::size_t count, std::size_t nameBytes) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = std::to_string(i);
            names.push_back(name + std::string(nameBytes - std::min(nameBytes, name.size()), 'n'));
        }
        return names;
    };
    // 100,000 objects with 200-byte names: their names alone are about
    // 20 MB, so the first and the last frame are the fewest it holds.
    const HtmlPreview named(objects(100000, 200), {}, "t", 0, 99, 24.0);
    EXPECT_EQ(named.heldFrames(), 2);
    const std::size_t fixed = named.head().size() + named.tail().size();
    ASSERT_GT(fixed, HtmlPreview::kBudgetBytes);
    EXPECT_EQ(named.heldNote(), "holds only the first and the last of the 100 frames, and is "
                                "over 16 MB: its 100000 objects' names and its script alone "
                                "take " +
                                    cli::formatDecimals(fixed / 1048576.0, 1) + " MB");
    // 150,000 objects with short names: a frame at its longest is about
    // 11 MB, so two may be over the budget.
    const HtmlPreview many(objects(150000, 1), {}, "t", 0, 99, 24.0);
    EXPECT_EQ(many.heldFrames(), 2);
    EXPECT_EQ(many.heldNote(), "holds only the first and the last of the 100 frames, and may be "
                               "over 16 MB: a frame of its 150000 objects can take 10.7 MB");
    // Held whole and over the budget all the same.
    EXPECT_EQ(HtmlPreview(objects(100000, 200), {}, "t", 0, 1, 24.0).heldNote(),
              named.heldNote().substr(named.heldNote().find("is over")));

    // clang-format off
    const struct {
        std::int64_t chosen;
        const char* note;
    } chosen[] = {
        {1, "holds 1 of the 101 frames, the first, as --html-frames chose"},
        {2, "holds 2 of the 101 frames, evenly spaced, the first and the last included, as --html-frames chose"},
        {101, ""},
    };
    // clang-format on
    for (const auto& c : chosen) {
        const HtmlPreview page({"A"}, {}, "t", 0, 100, 24.0, c.chosen);
        EXPECT_EQ(page.heldNote(), c.note);
    }
    // Chosen beyond the budget, the page holds what was chosen and says
    // nothing of the budget.
    EXPECT_EQ(HtmlPreview(objects(100000, 200), {}, "t", 0, 99, 24.0, 100).heldNote(), "");
}

// Through drovel-host, as a user runs it.
class PreviewCommand : public ::testing::Test {
protected:
    TempFolder folder;
    std::string sceneWith(const std::string& text) {
        writeFileText(folder / "s.scene", text);
        return (folder / "s.scene").string();
    }
};

TEST_F(PreviewCommand, AnInfiniteLagAndAFrameAtAnInfiniteTimeWriteAPageTheScriptReads) {
    const std::string scene =
        sceneWith("fps 1e-308\nframes 0 2\nobject L\n  key X 0 1\nend\nobject F\n" +
                  blockLines("L", "-1e39") + "end\n");
    const HostRun run = runDrovelHost(
        {"--module", modulePath(), "run", scene, "--html", (folder / "p.html").string()}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string page = fileText(folder / "p.html");
    const std::string data = page.substr(0, page.find("</script>"));
    EXPECT_THAT(data, ::testing::HasSubstr("Infinity"));
    for (const char* bare : {",inf", "[inf", ",nan", "-inf"}) {
        EXPECT_EQ(data.find(bare), std::string::npos) << bare;
    }
}

// The page as a person reads it: in its head the scene's own rate and
// range, its objects and followers; below the views, in a line of its own,
// what the page holds of the run when it is not all of it.
TEST_F(PreviewCommand, ThePageStatesTheScenesRangeAndWhatItHolds) {
    const std::string scene =
        sceneWith("fps 12.5\nframes -3 17\nobject L\n  key X 0 0\n  key X 1 1\nend\n"
                  "object F\n" +
                  blockLines("L") + "end\nobject G\n" + blockLines("L") + "end\n");
    // clang-format off
    const struct {
        std::vector<std::string> options;
        const char* held; // the line below the views, if any
    } cases[] = {
        {{}, nullptr},
        {{"--html-frames", "1"}, "This page holds 1 of the 21 frames, the first, as --html-frames chose."},
        {{"--html-frames", "3"}, "This page holds 3 of the 21 frames, evenly spaced, the first and the last included, as --html-frames chose."},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {
            "--module", modulePath(), "run", scene, "--html", (folder / "p.html").string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const HostRun run = runDrovelHost(arguments, folder);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string page = fileText(folder / "p.html");
        EXPECT_THAT(page, ::testing::HasSubstr("<span id=\"facts\">12.5 fps, frames -3 to 17, 3 "
                                               "objects, 2 followers</span>"));
        // And in the data a program reads.
        EXPECT_THAT(page, ::testing::HasSubstr("\"firstFrame\": -3, \"lastFrame\": 17,"));
        const std::string controlsEnd = "</select></label>\n</div>\n";
        const std::size_t controls = page.find(controlsEnd);
        ASSERT_NE(controls, std::string::npos);
        const std::size_t from = controls + controlsEnd.size();
        const std::string below = page.substr(from, page.find("<fieldset") - from);
        EXPECT_EQ(below, c.held ? std::string("<p id=\"held\">") + c.held + "</p>\n" : "");
    }
}

TEST_F(PreviewCommand, ThePageAndThePlotSayWhatTheyHoldAndTheOptionsChoose) {
    std::string text = "fps 24\nframes 0 99\nobject L\n  key X 0 0\n  key X 4 1\nend\n";
    for (int k = 1; k <= 60; ++k) {
        text += "object F" + std::to_string(k) + "\n" + blockLines("L") + "end\n";
    }
    const std::string scene = sceneWith(text);
    const std::string page = (folder / "p.html").string(), plot = (folder / "p.svg").string();
    HostRun run = runDrovelHost({"--module", modulePath(), "run", scene, "--step", "1000", "--html",
                                 page, "--html-frames", "3", "--svg", plot},
                                folder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::HasSubstr(
                             "the page holds 3 of the 100 frames, evenly spaced, the first and "
                             "the last included, as --html-frames chose\n"));
    EXPECT_THAT(run.out, ::testing::HasSubstr("the plot draws 50 of the 60 followers, the first "
                                              "50 listed (--objects NAME... chooses)\n"));
    EXPECT_THAT(fileText(plot), ::testing::HasSubstr("(draws 50 of the 60 followers"));
    EXPECT_THAT(fileText(page), ::testing::HasSubstr("\nconst drovelFrames = [\n[0,"));
    EXPECT_THAT(fileText(page), ::testing::HasSubstr("\n[49,"));
    EXPECT_THAT(fileText(page), ::testing::HasSubstr("\n[99,"));
    EXPECT_THAT(fileText(page), ::testing::Not(::testing::HasSubstr("\n[1,")));

    run = runDrovelHost(
        {"--module", modulePath(), "run", scene, "--svg", plot, "--objects", "F60", "F2"}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::HasSubstr("the plot draws 2 of the 60 followers, as "
                                              "--objects chose\n"));
    const std::string chosen = fileText(plot);
    EXPECT_THAT(chosen, ::testing::HasSubstr(">F60 <tspan"));
    EXPECT_THAT(chosen, ::testing::Not(::testing::HasSubstr(">F3 <tspan")));

    run = runDrovelHost({"--module", modulePath(), "run", scene, "--svg", plot, "--objects", "G"},
                        folder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err,
                ::testing::HasSubstr("--objects: no follower of the scene is named \"G\""));
}

} // namespace
} // namespace drovel::test
