// drovel-host as a person runs it: what it prints, what it writes and its
// exit code, for scenes and options that went wrong before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/output_file/output_file.h"

#include "host/cli/utf8_text.h"
#include "support/drovel_host_run.h"
#include "support/host_command_test.h"
#include "support/module_under_test.h"
#include "support/scene_text.h"

namespace drovel::test {
namespace {

class CommandLine : public HostCommandTest {};

TEST_F(CommandLine, AStepOutsideItsRangeIsToldBriefly) {
    const std::string scene = sceneFile("frames 0 2\nobject A\nend\n");
    for (const char* step :
         {"0", "-1", "2147483648", "99999999999999999999", "abc", "1.5", "+2", ""}) {
        const HostRun refused = run({"run", scene, "--step", step});
        EXPECT_EQ(refused.exitCode, kRefusedOption) << step;
        EXPECT_EQ(refused.err, "--step: must be a whole number from 1 to 2147483647\n"
                               "Run with --help for more information.\n")
            << step;
        EXPECT_EQ(refused.out, "") << step;
    }
    const HostRun largest = run({"run", scene, "--step", "2147483647"});
    EXPECT_EQ(largest.exitCode, 0) << largest.err;
    EXPECT_THAT(largest.out, ::testing::EndsWith("SZ\n\n    0   0.000  A         0.000    0.000    "
                                                 "0.000    0.000    0.000    0.000    1.000    "
                                                 "1.000    1.000\n"));
}

TEST_F(CommandLine, ANulByteInASceneStopsTheRunWithItsLine) {
    const struct {
        const char* about;
        std::string text;
        int line;
    } cases[] = {
        {"in an object's name", std::string("object Ab\0cd\n  key X 0 1\nend\n", 29), 1},
        {"in a settings-block line",
         "object A\n" + blockLines(std::string("Lead\0er", 7)) + "end\nobject Lead\nend\n", 9},
    };
    for (const auto& c : cases) {
        const std::string scene = sceneFile(c.text);
        const HostRun refused = run({"run", scene});
        EXPECT_EQ(refused.exitCode, 1) << c.about;
        EXPECT_EQ(refused.err,
                  "drovel-host: " + scene + ":" + std::to_string(c.line) +
                      ": a NUL byte in the line: a scene file is text, and holds none\n")
            << c.about;
        EXPECT_EQ(refused.out, "") << c.about;
    }
}

TEST_F(CommandLine, TheFollowerListAndTheTableKeepTheirColumnsApart) {
    const std::string scene =
        sceneFile("frames 0 0\nobject Leader\n  key X 0 12345678.25\n  key Y 0 -2500.125\nend\n"
                  "object F\n" +
                  blockLines("Nobody") +
                  "end\n"
                  "object G\n" +
                  blockLines("Leader") + "end\n");
    const HostRun result = run({"run", scene});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, ::testing::HasSubstr(
                                "\n\nfollower   trails     description\n"
                                "F          (nothing)  Drovel Points - Lag Rate: 0.250000 sec/m\n"
                                "G          Leader     Drovel Points - Lag Rate: 0.250000 sec/m\n"
                                "\n"));
    EXPECT_THAT(result.out, ::testing::HasSubstr("\n    0   0.000  Leader 12345678 -2500.12"
                                                 "    0.000    0.000"));
    EXPECT_EQ(result.err, "drovel-host: warning: \"F\": its modifier found no reference object, "
                          "so it keeps its own motion\n");
}

TEST_F(CommandLine, BadUtf8InANameIsReplacedInTheCsvAndTheSvg) {
    const std::string scene = sceneFile("frames 0 1\nobject cut \xE2\x82\n  key X 0 1\nend\n"
                                        "object F \xFF<\n" +
                                        blockLines("cut \xE2\x82") + "end\n");
    const HostRun result =
        run({"run", scene, "--csv", inFolder("out.csv"), "--svg", inFolder("out.svg")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string csv = fileText(inFolder("out.csv"));
    EXPECT_THAT(csv, ::testing::HasSubstr("\n0,0,cut \xEF\xBF\xBD,1,0,0,0,0,0,1,1,1\n"
                                          "0,0,F \xEF\xBF\xBD<,1,0,0,0,0,0,1,1,1\n"));
    EXPECT_EQ(cli::asValidUtf8(csv), csv);
    const std::string svg = fileText(inFolder("out.svg"));
    EXPECT_THAT(svg,
                ::testing::HasSubstr(">F \xEF\xBF\xBD&lt; <tspan fill=\"#666666\" "
                                     "font-weight=\"normal\">trails cut \xEF\xBF\xBD</tspan>"));
    EXPECT_EQ(cli::asValidUtf8(svg), svg);
}

TEST_F(CommandLine, ThePageHoldsEveryFrameAndWhatEachFollowerReadThen) {
    const std::string scene =
        sceneFile("fps 4\nframes 0 2\nobject L\n  key X 0 0\n  key X 1 4\nend\n"
                  "object F\n" +
                  blockLines("L") +
                  "end\n"
                  "object G\n" +
                  blockLines("Nobody") + "end\n");
    const HostRun result = run({"run", scene, "--html", inFolder("run.html")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, ::testing::EndsWith("wrote " + inFolder("run.html") + "\n"));
    const std::string page = fileText(inFolder("run.html"));
    // F reads L a quarter of a second back, never before 0; G reads nothing.
    EXPECT_THAT(page, ::testing::HasSubstr("const drovelFrames = [\n"
                                           "[0,0,[0,0,0,0,0,0,0,0,0],[[0,0,0,0,0],null]],\n"
                                           "[1,0.25,[1,0,0,0,0,0,0,0,0],[[0,0,0,0,0],null]],\n"
                                           "[2,0.5,[2,0,0,1,0,0,0,0,0],[[0,0.25,1,0,0],null]],\n"
                                           "];\n</script>\n"));
    EXPECT_THAT(page, ::testing::EndsWith("</html>\n"));
}

TEST_F(CommandLine, ASavedSceneKeepsItsCommentsByteForByteAndInPlace) {
    const std::string scene = sceneFile("# The range comes first here.  \n"
                                        "frames 0 2\n"
                                        "\t# and then the rate\t\n"
                                        "fps 24\n"
                                        "\n"
                                        "object A   \n"
                                        "  # a key, blanks behind  \n"
                                        "  key X 0 1\n"
                                        "end\n"
                                        "# the end \n");
    const HostRun result = run({"run", scene, "--save", inFolder("saved.scene")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(fileText(inFolder("saved.scene")), "# The range comes first here.  \n"
                                                 "frames 0 2\n"
                                                 "\t# and then the rate\t\n"
                                                 "fps 24\n"
                                                 "\n"
                                                 "object A\n"
                                                 "  # a key, blanks behind  \n"
                                                 "  key X 0 1 linear\n"
                                                 "end\n"
                                                 "# the end \n");
}

// A module whose activation fails, or that ends the process, is told as
// such, exit 1, before any entry of it is called: never a crash through an
// entry it did not write, nor a silent exit 0.
TEST_F(CommandLine, AFailedActivationOrAnEndedProcessIsToldAndExitsOne) {
    const std::string demo = std::string(DROVEL_SOURCE_DIR) + "/examples/demo.scene";
    const struct {
        const char* mutant;
        const char* told;
    } cases[] = {
        {"activation-returns-minus-5", "its Drovel motion handler did not activate: result -5"},
        {"activation-returns-1", "its Drovel motion handler did not activate: result 1"},
        {"activation-writes-nothing", "its Drovel motion handler left entry create unwritten"},
        {"activation-null-entries", "its Drovel motion handler left entry create unwritten"},
        {"ends-process-in-activation", "the module ended the process with status 0"},
        {"ends-process-at-load", "the module ended the process with status 0"},
    };
    for (const auto& c : cases) {
        const std::string mutant = std::string(DROVEL_MUTANT_DIR) + "/" + c.mutant + ".p";
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"run", demo}, std::vector<std::string>{"describe", demo},
              std::vector<std::string>{"panel", demo, "Follower", "ok"}}) {
            std::vector<std::string> arguments = {"--module", mutant};
            arguments.insert(arguments.end(), command.begin(), command.end());
            const HostRun failed = runDrovelHost(arguments, folder);
            EXPECT_EQ(failed.exitCode, 1) << c.mutant << " " << command[0] << ": " << failed.err;
            EXPECT_THAT(failed.err, ::testing::HasSubstr(mutant + ": " + c.told))
                << c.mutant << " " << command[0];
            EXPECT_THAT(failed.err, ::testing::Not(::testing::HasSubstr("no motion handler")));
        }
    }
}

constexpr bool kWindowsBuild =
#if defined(_WIN32)
    true;
#else
    false;
#endif

// The names of temporary files that the result-file writer leaves when the
// process ends before a commit: its own (".NAME.drovel-host-PID-...") and
// the short ones of an older writer (".dh" and eight characters).
std::vector<std::string> temporaryNames(const TempFolder& folder) {
    std::vector<std::string> found;
    for (const std::string& name : folder.names()) {
        if (name.find(".drovel-host-") != std::string::npos || name.rfind(".dh", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// Whether the writer names its temporary files after the process that made
// them, so that the parent of a command can find its child's: an older
// writer's names tell no process, and nobody may remove them.
bool writerNamesTheProcess() {
    TempFolder probe;
    output_file::OutputFile file((probe / "probe.txt").string());
    const std::vector<std::string> names = probe.names();
    return names.size() == 1 && names[0].find(".drovel-host-") != std::string::npos;
}

// A module that ends the process at once (_Exit, past every exit handler),
// in its activation or in a save, or by a signal: each command that loads
// it says so and exits 1, leaves every result it had not put in place as it
// was, and no temporary file of the child's. The child's standard output
// is the command's own: what it printed before the end is there.
TEST_F(CommandLine, AModuleThatEndsTheProcessAtOnceIsToldAndLeavesNoTemporaryFile) {
    const std::string demo = std::string(DROVEL_SOURCE_DIR) + "/examples/demo.scene";
    const std::string saved = inFolder("saved.scene");
    const std::vector<std::string> results = {
        "--csv",  inFolder("out.csv"),  "--svg",  inFolder("out.svg"),
        "--html", inFolder("out.html"), "--save", saved};
    auto with = [](std::vector<std::string> command, const std::vector<std::string>& more) {
        command.insert(command.end(), more.begin(), more.end());
        return command;
    };
    const std::string exited = "the module ended the process with status 0";
    const std::string aborted = kWindowsBuild ? "the module ended the process with status 3"
                                              : "the module ended the process with SIGABRT";
    // A crash: under AddressSanitizer, the sanitizer's report and its exit.
#if defined(__SANITIZE_ADDRESS__)
    const std::string crashed = "the module ended the process with status 1";
#else
    const std::string crashed =
        kWindowsBuild ? "the module ended the process with exception 0xC0000005 (access violation)"
                      : "the module ended the process with SIGSEGV";
#endif
    const struct {
        const char* mutant;
        std::vector<std::string> command;
        std::string told;
        const char* printed; // the beginning of standard output; null: nothing
    } cases[] = {
        {"ends-process-at-once-in-activation", {"run", demo}, exited, nullptr},
        {"ends-process-at-once-in-activation", {"describe", demo}, exited, nullptr},
        {"ends-process-at-once-in-activation",
         {"panel", demo, "Shadow", "lag=0.5"},
         exited,
         nullptr},
        {"ends-process-in-save", with({"run", demo}, results), exited, "scene   "},
        {"ends-process-in-save",
         {"panel", demo, "Shadow", "lag=0.5", "--save", saved, "--svg", inFolder("out.svg")},
         exited,
         nullptr},
        {"aborts-in-save", with({"run", demo}, results), aborted, "scene   "},
        {"crashes-in-describe", {"describe", demo}, crashed, nullptr},
    };
    for (const auto& c : cases) {
        const std::string about = std::string(c.mutant) + " " + c.command[0];
        writeFileText(saved, "as it was\n");
        const std::string mutant = std::string(DROVEL_MUTANT_DIR) + "/" + c.mutant + ".p";
        std::vector<std::string> arguments = {"--module", mutant};
        arguments.insert(arguments.end(), c.command.begin(), c.command.end());
        const HostRun ended = runDrovelHost(arguments, folder);
        EXPECT_EQ(ended.exitCode, 1) << about << ": " << ended.err;
        EXPECT_THAT(ended.err, ::testing::EndsWith("drovel-host: " + mutant + ": " + c.told + "\n"))
            << about;
        if (c.printed == nullptr) {
            EXPECT_EQ(ended.out, "") << about;
        } else {
            EXPECT_THAT(ended.out, ::testing::StartsWith(c.printed)) << about;
        }
        EXPECT_EQ(fileText(saved), "as it was\n") << about;
        // Exact once the writer names the process; an older writer's names
        // are left, as nobody can tell whose they are.
        std::vector<std::string> left = temporaryNames(folder);
        if (!writerNamesTheProcess()) {
            std::erase_if(left, [](const std::string& name) { return name.rfind(".dh", 0) == 0; });
        }
        EXPECT_THAT(left, ::testing::IsEmpty()) << about;
        for (const std::string& name : folder.names()) {
            std::filesystem::remove(folder / name);
        }
    }
}

#if defined(__linux__)
// A parent killed outright (SIGKILL, which it cannot pass on) takes its
// child with it, by a signal that lets the child remove its temporary
// files: no command runs on unwatched, and nothing is left behind.
TEST_F(CommandLine, AParentKilledOutrightTakesItsChildAndItsTemporaryFiles) {
    const std::string scene = sceneFile("frames 0 2000000\nobject A\n  key X 0 1\nend\n");
    HostRunOptions options;
    options.readThenStop = 4096;
    options.stopSignal = SIGKILL;
    const HostRun killed = runDrovelHost(
        {"--module", modulePath(), "run", scene, "--csv", inFolder("out.csv")}, folder, options);
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL) << killed.err;
    // The child ends on its own, after the parent: it is waited for here.
    const std::vector<std::string> alone = {"test.scene"};
    for (int wait = 0; wait < 1000 && folder.names() != alone; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(folder.names(), alone);
}
#endif

} // namespace
} // namespace drovel::test
