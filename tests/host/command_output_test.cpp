// What each command prints and writes, as the user reads it, through the
// real drovel-host: the run table with --step, describe's lines, the panel's
// report and its picture, validate's lines, the CSV's quoted names, and how
// a result file takes the place of the one it replaces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "host/cli/run_report.h"
#include "support/drovel_host_run.h"
#include "support/host_command_test.h"
#include "support/module_under_test.h"
#include "support/scene_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace drovel::test {
namespace {

namespace fs = std::filesystem;

class CommandOutput : public HostCommandTest {};

// Lead moves 4 m a second along X, through 0 at time 0; F trails it by the
// default quarter of a second, never reading it before time 0.
std::string leaderAndFollower(int firstFrame, int lastFrame) {
    return "fps 4\nframes " + std::to_string(firstFrame) + " " + std::to_string(lastFrame) +
           "\nobject Lead\n  key X -20 -80\n  key X 20 80\nend\nobject F\n" + blockLines("Lead") +
           "end\n";
}

// Y to SZ of an object that moves along X alone.
constexpr const char* kStill =
    "    0.000    0.000    0.000    0.000    0.000    1.000    1.000    1.000";

TEST_F(CommandOutput, RunShowsEveryStepthFrameCountedFromTheFirst) {
    // clang-format off
    const struct {
        int first, last;
        const char* step;
        std::vector<std::string> rows; // frame, time, Lead's X, F's X
    } cases[] = {
        {1, 5, "2", {"    1   0.250", "1.000", "0.000", "    3   0.750", "3.000", "2.000", "    5   1.250", "5.000", "4.000"}},
        // Negative frames, and F's lag time raised to 0 before time 0.25.
        {-3, 3, "3", {"   -3  -0.750", "-3.000", "0.000", "    0   0.000", "0.000", "0.000", "    3   0.750", "3.000", "2.000"}},
        {7, 9, "1", {"    7   1.750", "7.000", "6.000", "    8   2.000", "8.000", "7.000", "    9   2.250", "9.000", "8.000"}},
        // A step past the range shows its first frame alone.
        {2, 4, "10", {"    2   0.500", "2.000", "1.000"}},
        // A range that ends where it starts.
        {6, 6, "4", {"    6   1.500", "6.000", "5.000"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        const std::string scene = sceneFile(leaderAndFollower(c.first, c.last));
        std::string table = "frame    time  object        X        Y        Z        H        P"
                            "        B       SX       SY       SZ\n";
        for (std::size_t row = 0; row + 2 < c.rows.size(); row += 3) {
            const auto cell = [](const std::string& x) {
                return std::string(9 - x.size(), ' ') + x;
            };
            table += "\n" + c.rows[row] + "  Lead  " + cell(c.rows[row + 1]) + kStill + "\n" +
                     "               F     " + cell(c.rows[row + 2]) + kStill + "\n";
        }
        const HostRun result = run({"run", scene, "--step", c.step});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "scene   " + scene + ": 4 fps, frames " + std::to_string(c.first) +
                                  " to " + std::to_string(c.last) + "\nmodule  " + modulePath() +
                                  "\n\n"
                                  "follower  trails    description\n"
                                  "F         Lead      Drovel Points - Lag Rate: 0.250000 sec/m\n"
                                  "\n" +
                                  table)
            << "frames " << c.first << " to " << c.last << ", --step " << c.step;
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CommandOutput, DescribePrintsEachFollowersLineInSceneOrder) {
    // clang-format off
    const struct {
        const char* about;
        std::string scene;
        std::string out;
    } cases[] = {
        {"two followers, one without a reference", "object Lead\nend\nobject G\n" + blockLines("Lead", "-0.500000") + "end\nobject F\n" + blockLines("Nobody") + "end\n", "G: Drovel Points - Lag Rate: -0.500000 sec/m\nF: Drovel Points - Lag Rate: 0.250000 sec/m\n"},
        {"a lag that a 32-bit float holds only nearly", "object Lead\nend\nobject F\n" + blockLines("Lead", "123456.789") + "end\n", "F: Drovel Points - Lag Rate: 123456.789062 sec/m\n"},
        {"a lag-control object: the stored lag is still the one described", "object Lead\nend\nobject Ctl\n  key Z 0 3\nend\nobject F\n" + blockLines("Lead", "0.100000", "Ctl") + "end\n", "F: Drovel Points - Lag Rate: 0.100000 sec/m\n"},
        {"a name with blanks", "object Lead\nend\nobject Chain 1\n" + blockLines("Lead") + "end\n", "Chain 1: Drovel Points - Lag Rate: 0.250000 sec/m\n"},
        {"no follower", "object Lead\nend\n", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        const HostRun result = run({"describe", sceneFile(c.scene)});
        EXPECT_EQ(result.exitCode, 0) << c.about << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << c.about;
    }
}

// Lead, a lag-control candidate Ctl and the follower F trailing Lead.
std::string panelScene() {
    return "fps 4\nframes 1 5\nobject Lead\n  key X 0 0\n  key X 2 8\nend\n"
           "object Ctl\n  key Z 0 0.5\nend\nobject F\n" +
           blockLines("Lead") + "end\n";
}

std::string panelReport(const char* closedWith, const std::string& after,
                        const std::vector<std::string>& block) {
    std::string out = std::string("F: panel closed with ") + closedWith +
                      "\nbefore  Drovel Points - Lag Rate: 0.250000 sec/m\n"
                      "after   Drovel Points - Lag Rate: " +
                      after + " sec/m\nsettings block:\n";
    for (const std::string& line : block) {
        out += "  | " + line + "\n";
    }
    return out;
}

TEST_F(CommandOutput, PanelReportsHowItClosedTheDescriptionsAndTheBlock) {
    const struct {
        std::vector<std::string> actions;
        std::string out;
    } cases[] = {
        {{"reference=Ctl", "control=Lead", "lag=0.5", "toggle=SY", "toggle=X"},
         panelReport("OK", "0.500000",
                     {"DROVEL_START", "LAG_RATE 0.500000", "ELEMENT 129.000000", "CTRL", "Lead",
                      "REFERENCE", "Ctl", "DROVEL_END"})},
        {{"lag=2", "toggle=Z", "cancel"},
         panelReport("Cancel", "0.250000",
                     {"DROVEL_START", "LAG_RATE 0.250000", "ELEMENT 0.000000", "CTRL", "none",
                      "REFERENCE", "Lead", "DROVEL_END"})},
        // A channel toggled twice is on again; an empty name picks none.
        {{"toggle=H", "toggle=H", "reference="},
         panelReport("OK", "0.250000",
                     {"DROVEL_START", "LAG_RATE 0.250000", "ELEMENT 0.000000", "CTRL", "none",
                      "REFERENCE", "none", "DROVEL_END"})},
        {{"control=Ctl", "lag=-1.5", "toggle=SZ", "ok"},
         panelReport("OK", "-1.500000",
                     {"DROVEL_START", "LAG_RATE -1.500000", "ELEMENT 256.000000", "CTRL", "Ctl",
                      "REFERENCE", "Lead", "DROVEL_END"})},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"panel", sceneFile(panelScene()), "F"};
        arguments.insert(arguments.end(), c.actions.begin(), c.actions.end());
        const HostRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(c.actions) << result.err;
        EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.actions);
    }
}

// The picture's elements as lines a test can compare: "text X Y ANCHOR
// content" for each text, "on X Y" for each box drawn in the chosen colour
// (a button that is on, the close button chosen). Colours of the rest and
// sizes are the drawing's own matter.
struct PanelShapes {
    std::vector<std::string> texts, on;
};

PanelShapes shapesOf(const std::string& svg) {
    static const std::regex element(R"(<(text|rect)((?: [a-z-]+="[^"]*")*)/?>(?:([^<]*)</text>)?)");
    static const std::regex attribute(R"(([a-z-]+)="([^"]*)\")");
    PanelShapes shapes;
    for (auto e = std::sregex_iterator(svg.begin(), svg.end(), element);
         e != std::sregex_iterator(); ++e) {
        std::map<std::string, std::string> attributes;
        const std::string list = (*e)[2];
        for (auto a = std::sregex_iterator(list.begin(), list.end(), attribute);
             a != std::sregex_iterator(); ++a) {
            attributes[(*a)[1]] = (*a)[2];
        }
        const std::string at = attributes["x"] + " " + attributes["y"];
        if ((*e)[1] == "text") {
            shapes.texts.push_back("text " + at + " " + attributes["text-anchor"] + " " +
                                   std::string((*e)[3]));
        } else if (attributes["fill"] == "#4a6aa8") {
            shapes.on.push_back("on " + at);
        }
    }
    return shapes;
}

TEST_F(CommandOutput, PanelPictureShowsTheControlsWhereTheModuleLaidThemOut) {
    const std::string svg = inFolder("panel.svg");
    const HostRun result = run({"panel", sceneFile(panelScene()), "F", "reference=Ctl",
                                "control=Lead", "lag=0.5", "toggle=SY", "toggle=X", "--svg", svg});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, ::testing::EndsWith("wrote " + svg + "\n"));
    const std::string picture = fileText(svg);
    EXPECT_THAT(picture,
                ::testing::StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
    EXPECT_THAT(picture, ::testing::EndsWith("</svg>\n"));
    // The reference list starts left of the panel, as the module places it:
    // the canvas reaches out to show it.
    EXPECT_THAT(picture, ::testing::HasSubstr("viewBox=\"-90.0 0 460.0 292.0\""));
    const PanelShapes shapes = shapesOf(picture);
    EXPECT_EQ(shapes.texts, (std::vector<std::string>{
                                "text 8.0 16.0 start DROVEL    ver.1.0            by QUIB",
                                "text -82.0 56.0 start  MOTION  Reference Object ",
                                "text 104.0 56.0 start Ctl",
                                "text 246.0 56.0 end v",
                                "text 137.0 96.0 start  LAG ctrl",
                                "text 204.0 96.0 start Lead",
                                "text 346.0 96.0 end v",
                                "text 21.0 96.0 start LAGRATE",
                                "text 74.0 96.0 start 0.5",
                                "text 50.0 156.0 start ",
                                "text 50.0 156.0 start Disable Param",
                                "text 50.0 170.0 start ",
                                "text 50.0 184.0 start ",
                                "text 193.0 136.0 start X",
                                "text 207.5 136.0 middle \u2713",
                                "text 223.0 136.0 start Y",
                                "text 253.0 136.0 start Z",
                                "text 193.0 156.0 start H",
                                "text 223.0 156.0 start P",
                                "text 253.0 156.0 start B",
                                "text 186.0 176.0 start SX",
                                "text 216.0 176.0 start SY",
                                "text 237.5 176.0 middle \u2713",
                                "text 246.0 176.0 start SZ",
                                "text 364.0 254.0 end height 234",
                                "text 251.0 280.0 middle OK",
                                "text 321.0 280.0 middle Cancel",
                            }));
    // X and SY are switched off, beside their labels, and OK closed it.
    EXPECT_EQ(shapes.on,
              (std::vector<std::string>{"on 200.0 124.0", "on 230.0 164.0", "on 220.0 266.0"}));
}

TEST_F(CommandOutput, PanelPictureShowsCancelChosenAndNoButtonOn) {
    const std::string svg = inFolder("panel.svg");
    const HostRun result = run({"panel", sceneFile(panelScene()), "F", "cancel", "--svg", svg});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const PanelShapes shapes = shapesOf(fileText(svg));
    EXPECT_EQ(shapes.on, std::vector<std::string>{"on 290.0 266.0"});
    EXPECT_THAT(shapes.texts, ::testing::Contains("text 104.0 56.0 start Lead"));
    EXPECT_THAT(shapes.texts, ::testing::Contains("text 204.0 96.0 start (none)"));
    EXPECT_THAT(shapes.texts, ::testing::Contains("text 74.0 96.0 start 0.25"));
}

TEST_F(CommandOutput, ValidateTellsEachCheckOneALineAndThenTheCount) {
    // A check that passed is its name and PASS; what it expected and got
    // is told for a failure or a skip.
    const std::string loads = "descriptor/loads                         PASS\n";
    const std::string described = "instance/description                     PASS\n";
    const struct {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{"--check", "instance/description"},
         "validate " + modulePath() + " (seed 1, 1 round, check instance/description)\n" + loads +
             described + "\n2 checks, 2 passed, 0 failed, 0 skipped\n"},
        // Each round's lines behind its number; the file is loaded once.
        {{"--check", "instance/description", "--seed", "7", "--repeat", "2"},
         "validate " + modulePath() + " (seed 7, 2 rounds, check instance/description)\n[1] " +
             loads + "[1] " + described + "[2] " + described +
             "\n3 checks, 3 passed, 0 failed, 0 skipped\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"validate", modulePath()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const HostRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(c.options) << result.err;
        EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.options);
    }

    // A file that is no module fails the first check, and nothing else runs.
    const std::string bad = sceneFile("not a module\n", "bad.p");
    const HostRun refused = run({"validate", bad});
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_THAT(refused.out,
                ::testing::StartsWith("validate " + bad +
                                      " (seed 1, 1 round)\n"
                                      "descriptor/loads                         FAIL  expected the "
                                      "file loads and exports _mod_descrip with the sync word "
                                      "0x04121994; got " +
                                      bad + ": not a loadable module for this machine: "));
    EXPECT_THAT(refused.out, ::testing::EndsWith("\n\n1 checks, 0 passed, 1 failed, 0 skipped\n"));
}

// A field as RFC 4180 has it: quoted when it holds a comma, a quote, a CR or
// an LF, its quotes doubled.
TEST_F(CommandOutput, CsvQuotesANameThatHoldsACommaAQuoteOrALineBreak) {
    const struct {
        std::string name, field;
    } cases[] = {
        {"Plain name", "Plain name"},     {"A,B", "\"A,B\""},
        {"A\"B", "\"A\"\"B\""},           {"\"", "\"\"\"\""},
        {"a, \"b\"", "\"a, \"\"b\"\"\""},
    };
    std::string scene = "frames 0 0\n";
    std::string rows;
    for (const auto& c : cases) {
        scene += "object " + c.name + "\nend\n";
        rows += "0,0," + c.field + ",0,0,0,0,0,0,1,1,1\n";
    }
    const HostRun result = run({"run", sceneFile(scene), "--csv", inFolder("out.csv")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(fileText(inFolder("out.csv")), "frame,time,object,X,Y,Z,H,P,B,SX,SY,SZ\n" + rows);

    // A scene line ends at an LF or a CR, so no name from a scene holds
    // one; the CSV's writer quotes them all the same.
    const cli::RunCsv csv({"A\nB", "a, \"b\"\rc"});
    EXPECT_EQ(csv.frame(0, 0.0, {simulator::Pose{}, simulator::Pose{}}),
              "0,0,\"A\nB\",0,0,0,0,0,0,0,0,0\n0,0,\"a, \"\"b\"\"\rc\",0,0,0,0,0,0,0,0,0\n");
}

// Which file a path names, its device and number, so that a file written in
// place keeps them and a new one put there through a rename does not; and
// its count of links, from the system itself (std::filesystem counts one on
// Windows whatever the file has).
struct FileFacts {
    std::uint64_t device = 0, number = 0, links = 0;
    bool sameFile(const FileFacts& other) const {
        return device == other.device && number == other.number;
    }
};

std::optional<FileFacts> factsOf(const fs::path& path) {
#if defined(_WIN32)
    const HANDLE file = CreateFileA(path.string().c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known) {
        return std::nullopt;
    }
    return FileFacts{information.dwVolumeSerialNumber,
                     (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
                     information.nNumberOfLinks};
#else
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileFacts{static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::uint64_t>(status.st_nlink)};
#endif
}

TEST_F(CommandOutput, ASaveReplacesAFileOfOneLinkAndWritesOneOfTwoInPlace) {
    // A scene that saves back as it came.
    const std::string saved = "fps 24\nframes 0 0\nobject A\nend\n";
    const struct {
        const char* about;
        bool secondLink;
        bool sameFile; // the path names the file it named before
    } cases[] = {
        {"an ordinary file, one link: a new file through a rename", false, false},
        {"a file with two links: written in place, both names show it", true, true},
    };
    for (const auto& c : cases) {
        const TempFolder work;
        const fs::path target = work / "target.scene";
        writeFileText(target, "# the old content\n");
        if (c.secondLink) {
            fs::create_hard_link(target, work / "other.scene");
        }
        const std::optional<FileFacts> before = factsOf(target);
        ASSERT_TRUE(before) << c.about;
        ASSERT_EQ(before->links, c.secondLink ? 2u : 1u) << c.about;
        const HostRun result = run({"run", sceneFile(saved), "--save", target.string()});
        EXPECT_EQ(result.exitCode, 0) << c.about << ": " << result.err;
        EXPECT_EQ(fileText(target), saved) << c.about;
        const std::optional<FileFacts> after = factsOf(target);
        ASSERT_TRUE(after) << c.about;
        EXPECT_EQ(after->sameFile(*before), c.sameFile) << c.about;
        EXPECT_EQ(after->links, before->links) << c.about;
        if (c.secondLink) {
            EXPECT_EQ(fileText(work / "other.scene"), saved) << c.about;
        }
        // Nothing left beside it: no temporary, no copy of the old file.
        EXPECT_EQ(work.names().size(), c.secondLink ? 2u : 1u) << c.about;
    }
}

} // namespace
} // namespace drovel::test
