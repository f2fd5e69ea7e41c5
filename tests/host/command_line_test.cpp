// drovel-host as a person runs it: what it prints, what it writes and its
// exit code, for scenes and options that went wrong before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h> // mkfifo
#endif

#include "host/output_file/output_file.h"

#include "host/cli/utf8_text.h"
#include "support/drovel_host_run.h"
#include "support/host_command_test.h"
#include "support/module_under_test.h"
#include "support/platform.h"
#include "support/scene_text.h"

namespace drovel::test {
namespace {

namespace fs = std::filesystem;

// Feeds drovel-host short scene texts through sceneFile and run, then holds the exit code, output
// and error text against literal expectations, so a changed word or column width fails here. Files
// the host writes are named through inFolder and read back with fileText once the run has
// returned. Checks are EXPECTs, so one failing case does not stop the cases after it. The last
// test takes another route: it calls runDrovelHost itself, with --module naming a faulty module
// and a scene from the source tree.
class CommandLine : public HostCommandTest {};

// A scene in the settled form a save writes, so that `run --save` gives its
// bytes back.
std::string settledScene(const std::string& lag = "0.250000") {
    return "fps 24\nframes 0 2\nobject Leader\n  key X 0 0 linear\n  key X 1 24 linear\nend\n"
           "object Follower\n" +
           blockLines("Leader", lag) + "end\n";
}

// The everyday edit: the scene read whole, then saved over itself the way
// every save is, through a link, keeping its mode and its hard links.
TEST_F(CommandLine, ASceneIsSavedOverItselfAsAnEditorSavesIt) {
    const struct {
        const char* about;
        bool posixOnly;
    } kinds[] = {
        {"a plain file", false},
        {"a symbolic link to the scene", true},
        {"a scene of mode 600", true},
        {"a scene with a second hard link", false},
    };
    const struct {
        const char* command;
        std::vector<std::string> arguments; // after the scene
        std::string saved;
    } commands[] = {
        {"run", {}, settledScene()},
        {"panel", {"Follower", "lag=2"}, settledScene("2.000000")},
    };
    for (const auto& kind : kinds) {
        if (kind.posixOnly && kWindows) {
            continue;
        }
        for (const auto& command : commands) {
            const std::string about = std::string(command.command) + ", " + kind.about;
            TempFolder edit;
            const fs::path file = edit / "s.scene";
            // Keys without their interpolation, which a save writes out.
            std::string unsettled = settledScene();
            for (std::size_t at = unsettled.find(" linear"); at != std::string::npos;
                 at = unsettled.find(" linear")) {
                unsettled.erase(at, 7);
            }
            writeFileText(file, unsettled);
            fs::path named = file; // what the command is given, twice
            std::vector<std::string> names = {"s.scene"};
            if (std::string(kind.about).find("symbolic") != std::string::npos) {
                fs::create_symlink("s.scene", edit / "link.scene");
                named = edit / "link.scene";
                names.insert(names.begin(), "link.scene");
            } else if (std::string(kind.about).find("hard") != std::string::npos) {
                fs::create_hard_link(file, edit / "other.scene");
                names.insert(names.begin(), "other.scene");
            } else if (std::string(kind.about).find("600") != std::string::npos) {
                fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            }
            const fs::perms mode = fs::status(file).permissions();
            std::vector<std::string> arguments = {"--module", modulePath(), command.command,
                                                  named.string()};
            arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
            arguments.insert(arguments.end(), {"--save", named.string()});
            const HostRun saved = runDrovelHost(arguments, edit);
            EXPECT_EQ(saved.exitCode, 0) << about << ": " << saved.err;
            EXPECT_THAT(saved.out, ::testing::EndsWith("wrote " + named.string() + "\n")) << about;
            EXPECT_EQ(fileText(file), command.saved) << about;
            EXPECT_EQ(edit.names(), names) << about << ": nothing else is left";
            if (names[0] == "other.scene") {
                EXPECT_EQ(fileText(edit / "other.scene"), command.saved) << about;
            }
            if (named != file) {
                EXPECT_TRUE(fs::is_symlink(named)) << about;
            }
            EXPECT_EQ(fs::status(file).permissions(), mode) << about;
        }
    }
}

// What a result would destroy is refused before anything is read or
// written: the scene under a picture, a table or a page, and a FIFO given as
// the scene and a result (what was read from it is gone; writing to it
// waited for a reader forever).
TEST_F(CommandLine, AResultThatWouldDestroyTheSceneIsRefused) {
    const std::string scene = sceneFile(settledScene(), "s.scene");
    const std::string module = inFolder("m.p");
    fs::copy_file(modulePath(), module);
    struct Refused {
        std::vector<std::string> arguments;
        std::string message;
    };
    // clang-format off
    std::vector<Refused> cases = {
        {{"run", scene, "--svg", scene}, "cannot write " + scene + " (--svg): it is the scene being read"},
        {{"panel", scene, "Follower", "--svg", scene}, "cannot write " + scene + " (--svg): it is the scene being read"},
        {{"validate", module, "--json", module}, "cannot write " + module + " (--json): it is the module being checked"},
    };
    // clang-format on
#if !defined(_WIN32)
    const std::string fifo = inFolder("fifo.scene");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = inFolder("fifo-link");
    fs::create_symlink(fifo, link);
    const std::string once = "it is the scene being read, a FIFO, which can be read once and "
                             "not written back";
    cases.push_back({{"run", fifo, "--save", fifo}, "cannot write " + fifo + " (--save): " + once});
    cases.push_back({{"run", fifo, "--save", link}, "cannot write " + link + " (--save): " + once});
    cases.push_back({{"panel", fifo, "Follower", "--save", fifo},
                     "cannot write " + fifo + " (--save): " + once});
    cases.push_back({{"run", fifo, "--csv", link},
                     "cannot write " + link + " (--csv): it is the scene being read"});
    // Two results in one FIFO would run together in it.
    cases.push_back({{"run", scene, "--csv", fifo, "--html", link},
                     "cannot write " + link + " (--html): --csv writes that file too"});
#endif
    for (const Refused& c : cases) {
        const std::string shown = ::testing::PrintToString(c.arguments);
        const HostRun refused = run(c.arguments);
        EXPECT_EQ(refused.exitCode, 1) << shown << ": " << refused.err;
        EXPECT_EQ(refused.err, "drovel-host: " + c.message + "\n") << shown;
        EXPECT_EQ(refused.out, "") << shown;
        EXPECT_EQ(fileText(scene), settledScene()) << shown;
    }
}

// A scene is a file, so that --save can write it back; "-" names none.
TEST_F(CommandLine, AScenePathOfADashIsRefusedAndAFileNamedSoIsRead) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"run", "-"}, std::vector<std::string>{"describe", "-"},
          std::vector<std::string>{"panel", "-", "Follower"}}) {
        const HostRun refused = run(command);
        EXPECT_EQ(refused.exitCode, 1) << command[0];
        EXPECT_EQ(refused.err, "drovel-host: -: a scene must be a file, not standard input (a "
                               "file named - is ./-)\n")
            << command[0];
        EXPECT_EQ(refused.out, "") << command[0];
    }
    const HostRun described = run({"describe", sceneFile(settledScene(), "-")});
    EXPECT_EQ(described.exitCode, 0) << described.err;
    EXPECT_EQ(described.out, "Follower: Drovel Points - Lag Rate: 0.250000 sec/m\n");
}

// A result on standard output is all that standard output holds: the table
// is left out, and what the command tells goes to standard error.
TEST_F(CommandLine, AResultOnStandardOutputIsAllItHolds) {
    const std::string scene = sceneFile(settledScene(), "s.scene");
    const HostRun toFile = run({"run", scene, "--csv", inFolder("run.csv")});
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    const std::string report = "scene   " + scene +
                               ": 24 fps, frames 0 to 2\n"
                               "module  " +
                               modulePath() +
                               "\n\n"
                               "follower  trails    description\n"
                               "Follower  Leader    Drovel Points - Lag Rate: 0.250000 sec/m\n\n";
    EXPECT_THAT(toFile.out, ::testing::StartsWith(report));

    const HostRun csv = run({"run", scene, "--csv", "-"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out, fileText(inFolder("run.csv")));
    EXPECT_EQ(csv.err, report + "wrote -\n");

    const HostRun saved = run({"panel", scene, "Follower", "lag=2", "--save", "-"});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(saved.out, settledScene("2.000000"));
    EXPECT_THAT(saved.err, ::testing::StartsWith("Follower: panel closed with OK\n"));
    EXPECT_THAT(saved.err, ::testing::EndsWith("  | DROVEL_END\nwrote -\n"));

    // validate's lines likewise, beside its report.
    const HostRun json = run({"validate", "--check", "descriptor/loads", "--json", "-"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_THAT(json.out, ::testing::StartsWith("{\n  \"module\": "));
    EXPECT_THAT(json.out, ::testing::EndsWith("}\n"));
    EXPECT_THAT(json.err, ::testing::HasSubstr("\ndescriptor/loads "));
    EXPECT_THAT(json.err, ::testing::EndsWith(" PASS\n\n1 checks, 1 passed, 0 failed, 0 skipped\n"
                                              "wrote -\n"));

    // Two results there would run into one stream that is neither.
    const struct {
        std::vector<std::string> arguments;
        const char *first, *second;
    } twice[] = {
        {{"run", scene, "--csv", "-", "--save", "-"}, "--csv", "--save"},
        {{"run", scene, "--html", "-", "--svg", "-"}, "--svg", "--html"},
        {{"panel", scene, "Follower", "--save", "-", "--svg", "-"}, "--svg", "--save"},
        {{"validate", "--json", "-", "--junit", "-"}, "--junit", "--json"},
    };
    for (const auto& c : twice) {
        const HostRun refused = run(c.arguments);
        EXPECT_EQ(refused.exitCode, kRefusedOption) << c.first << " " << c.second;
        EXPECT_EQ(refused.err, std::string(c.second) + ": standard output (-) takes " + c.first +
                                   " already: give one of them a file\n"
                                   "Run with --help for more information.\n");
        EXPECT_EQ(refused.out, "");
    }
}

TEST_F(CommandLine, AStepOutsideItsRangeIsToldBriefly) {
    const std::string scene = sceneFile("frames 0 2\nobject A\nend\n");
    // The values sit at and around the limits: 0 is just below the range, 2147483648 is one more
    // than a signed 32-bit int holds, and the twenty nines overflow 64 bits too. "1.5" and "+2"
    // begin or end like numbers, so a parser that stops early or accepts a sign would let them
    // through.
    for (const char* step :
         {"0", "-1", "2147483648", "99999999999999999999", "abc", "1.5", "+2", ""}) {
        const HostRun refused = run({"run", scene, "--step", step});
        EXPECT_EQ(refused.exitCode, kRefusedOption) << step;
        EXPECT_EQ(refused.err, "--step: must be a whole number from 1 to 2147483647\n"
                               "Run with --help for more information.\n")
            << step;
        EXPECT_EQ(refused.out, "") << step;
    }
    // The upper limit itself is accepted. Counting from frame 0, the next step lands far past
    // frame 2, so frame 0 is the one row shown, and EndsWith proves that no row follows it.
    const HostRun largest = run({"run", scene, "--step", "2147483647"});
    EXPECT_EQ(largest.exitCode, 0) << largest.err;
    EXPECT_THAT(largest.out, ::testing::EndsWith("SZ\n\n    0   0.000  A         0.000    0.000    "
                                                 "0.000    0.000    0.000    0.000    1.000    "
                                                 "1.000    1.000\n"));
}

TEST_F(CommandLine, ANulByteInASceneStopsTheRunWithItsLine) {
    // clang-format off
    const struct {
        const char* about;
        std::string text;
        int line;
    } cases[] = {
        {"in an object's name", std::string("object Ab\0cd\n  key X 0 1\nend\n", 29), 1},
        {"in a settings-block line", "object A\n" + blockLines(std::string("Lead\0er", 7)) + "end\nobject Lead\nend\n", 9},
    };
    // clang-format on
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

// "(nothing)" is the longest entry of the follower list, 9 characters, so its first two columns
// are each 11 wide with the two blanks between them.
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
    // Each number has a cell of 9 characters and must leave a blank in front. With three decimals
    // -2500.125 would fill all 9 and touch its neighbour, so it loses one and prints as -2500.12;
    // 12345678.25 keeps no decimals.
    EXPECT_THAT(result.out, ::testing::HasSubstr("\n    0   0.000  Leader 12345678 -2500.12"
                                                 "    0.000    0.000"));
    // A reference that names no object is a warning on the error stream, not a failure: the exit
    // code stays 0.
    EXPECT_EQ(result.err, "drovel-host: warning: \"F\": its modifier found no reference object, "
                          "so it keeps its own motion\n");
}

TEST_F(CommandLine, BadUtf8InANameIsReplacedInTheCsvAndTheSvg) {
    // E2 82 opens a three-byte sequence whose last byte is absent, and FF occurs nowhere in UTF-8.
    // The block repeats the same broken bytes as its reference.
    const std::string scene = sceneFile("frames 0 1\nobject cut \xE2\x82\n  key X 0 1\nend\n"
                                        "object F \xFF<\n" +
                                        blockLines("cut \xE2\x82") + "end\n");
    const HostRun result =
        run({"run", scene, "--csv", inFolder("out.csv"), "--svg", inFolder("out.svg")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The cut sequence becomes one replacement character, not one for each byte. F has no key of
    // its own, so its X of 1 shows that it still found its leader by the broken name.
    const std::string csv = fileText(inFolder("out.csv"));
    EXPECT_THAT(csv, ::testing::HasSubstr("\n0,0,cut \xEF\xBF\xBD,1,0,0,0,0,0,1,1,1\n"
                                          "0,0,F \xEF\xBF\xBD<,1,0,0,0,0,0,1,1,1\n"));
    // Text that is already valid comes back unchanged, so this equality covers the whole file, not
    // just the two names.
    EXPECT_EQ(cli::asValidUtf8(csv), csv);
    const std::string svg = fileText(inFolder("out.svg"));
    // The SVG is markup, so the "<" in the name is also escaped, while the CSV keeps it as it is.
    EXPECT_THAT(svg,
                ::testing::HasSubstr(">F \xEF\xBF\xBD&lt; <tspan fill=\"#666666\" "
                                     "font-weight=\"normal\">trails cut \xEF\xBF\xBD</tspan>"));
    EXPECT_EQ(cli::asValidUtf8(svg), svg);
}

TEST_F(CommandLine, ThePageHoldsEveryFrameAndWhatEachFollowerReadThen) {
    // L moves 4 in one second, which at 4 fps is 1 a frame, and the lag of 0.25 is one frame. At
    // frame 2, time 0.5, F therefore reads L at 0.25 and gets X 1; at frame 1 it reads time 0 and
    // gets 0.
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
    // Only the comments and blank line are kept byte for byte. The object line loses its trailing
    // blanks and the key gains its interpolation, "linear", so the expected text differs from the
    // input on those two lines. "frames" stays ahead of "fps", as it was written.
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
    // clang-format off
    const struct {
        const char* mutant;
        std::vector<std::string> command;
        std::string told;
        const char* printed; // the beginning of standard output; null: nothing
    } cases[] = {
        {"ends-process-at-once-in-activation", {"run", demo}, exited, nullptr},
        {"ends-process-at-once-in-activation", {"describe", demo}, exited, nullptr},
        {"ends-process-at-once-in-activation", {"panel", demo, "Shadow", "lag=0.5"}, exited, nullptr},
        {"ends-process-in-save", with({"run", demo}, results), exited, "scene   "},
        {"ends-process-in-save", {"panel", demo, "Shadow", "lag=0.5", "--save", saved, "--svg", inFolder("out.svg")}, exited, nullptr},
        {"aborts-in-save", with({"run", demo}, results), aborted, "scene   "},
        {"crashes-in-describe", {"describe", demo}, crashed, nullptr},
    };
    // clang-format on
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
