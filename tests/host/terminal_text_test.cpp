// What reaches a terminal shows a scene's control bytes escaped, as `ls -b`
// does, so that a name cannot clear the screen, set the window's title or
// hide what follows it; the files keep the bytes as they are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/cli/terminal_text.h"
#include "support/drovel_host_run.h"
#include "support/module_under_test.h"
#include "support/scene_text.h"

namespace drovel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(TerminalText, ControlCharactersAreEscapedAndTextIsKept) {
    // clang-format off
    const struct {
        std::string text, shown;
    } cases[] = {
        {"Leader 2", "Leader 2"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},                // ESC: a sequence that clears the screen
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"}, // OSC, ended by BEL
        {"tab\there\r", "tab\\x09here\\x0d"},
        {"del\x7f", "del\\x7f"},
        {"C1 \xc2\x9b" "31m", "C1 \\xc2\\x9b31m"}, // CSI as U+009B in UTF-8
        {"8-bit \x9b" "31m", "8-bit \\x9b31m"},    // CSI as a byte that is no UTF-8
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5"},
        {"Latin-1 caf\xe9", "Latin-1 caf\xe9"}, // not UTF-8, but no control
        {"cut \xe2\x82", "cut \xe2\\x82"},      // the cut character's continuation byte
        {"two\nlines", "two\nlines"},           // a message's own line break
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    // clang-format on
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(cli::terminalText(text), shown) << text;
        // A path or a name is one line: its line feeds are escaped too.
        std::string line = shown;
        for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n')) {
            line.replace(at, 1, "\\x0a");
        }
        EXPECT_EQ(cli::terminalLine(text), line) << text;
    }
    EXPECT_EQ(cli::terminalLine("a\nwrote b.csv"), "a\\x0awrote b.csv");
}

TEST(TerminalText, TheTableAndTheMessagesShowANamesEscapeEscapedAndTheCsvKeepsIt) {
    TempFolder folder;
    const std::string leader = "Le\x1b[2Jader";
    const std::string scene = (folder / "scene.scene").string();
    writeFileText(scene, "fps 24\nframes 0 1\nobject " + leader + "\n  key X 0 1\nend\n" +
                             "object Follower\n" + blockLines(leader) + "end\n");
    const std::string csv = (folder / "table.csv").string();
    const HostRun run =
        runDrovelHost({"--module", modulePath(), "run", scene, "--csv", csv}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Le\\x1b[2Jader"));
    EXPECT_THAT(run.out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(fileText(csv), HasSubstr(",Le\x1b[2Jader,"));

    const HostRun described = runDrovelHost({"--module", modulePath(), "describe", scene}, folder);
    EXPECT_EQ(described.exitCode, 0) << described.err;
    EXPECT_THAT(described.out, Not(HasSubstr("\x1b")));

    // A message that quotes the scene's bytes.
    writeFileText(scene, "object \x1b]0;owned\x07\n  bad line\nend\n");
    const HostRun refused = runDrovelHost({"--module", modulePath(), "run", scene}, folder);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("\"\\x1b]0;owned\\x07\""));
    EXPECT_THAT(refused.err, Not(HasSubstr("\x1b")));

    // The panel's item, named on the command line, in its message.
    const HostRun panel =
        runDrovelHost({"--module", modulePath(), "panel", scene, "x\x1b[8m"}, folder);
    EXPECT_THAT(panel.err, Not(HasSubstr("\x1b")));
}

// Every line a person reads is one line of the command's own: a path, a
// name or an argument with a line feed in it cannot forge another ("wrote
// important.csv"), nor reach the terminal with ESC or BEL in it.
TEST(TerminalText, EveryPathNameAndArgumentShownIsOneEscapedLine) {
    TempFolder folder;
    const std::string dir = (folder.path() / "").string();
    const std::string scene = dir + "s.scene";
    writeFileText(scene, "frames 0 0\nobject L\nend\nobject F\n" + blockLines("L") + "end\n");
    struct Shown {
        const char* about;
        std::vector<std::string> arguments; // after --module, unless they give their own
        bool onErr;
        std::string expected; // a part of that stream
    };
    // clang-format off
    std::vector<Shown> cases = {
        {"the argument parser's message", {"run", scene, "x\x1b[2J\nwrote y"}, true, "The following argument was not expected: x\\x1b[2J\\x0awrote y\nRun with --help for more information.\n"},
        {"the panel's item", {"panel", scene, "x\x1b[8m\nwrote y"}, true, "drovel-host: " + scene + ": no object named \"x\\x1b[8m\\x0awrote y\" carries a modifier\n"},
        {"a name given to --objects", {"run", scene, "--svg", dir + "p.svg", "--objects", "n\x07\nwrote y"}, true, "drovel-host: --objects: no follower of the scene is named \"n\\x07\\x0awrote y\"\n"},
        {"a group given to validate", {"validate", modulePath(), "--group", "g\x1b]0;t\x07\nwrote y"}, true, "\"g\\x1b]0;t\\x07\\x0awrote y\""},
    };
    // clang-format on
#if !defined(_WIN32)
    const std::string result = dir + "a\nwrote important.csv";
    const std::string oddScene = dir + "s\x1b]0;t\x07\n.scene";
    std::filesystem::copy_file(scene, oddScene);
    const std::string badModule = dir + "bad\x1b[2J\n.p";
    writeFileText(badModule, "not a module\n");
    const std::string endingModule = dir + "end\x1b\n.p";
    std::filesystem::copy_file(std::string(DROVEL_MUTANT_DIR) + "/ends-process-at-load.p",
                               endingModule);
    const std::string shownDir = cli::terminalLine(dir);
    cases.insert(
        cases.end(),
        {
            {"a result's path in its wrote line",
             {"run", scene, "--csv", result},
             false,
             "\nwrote " + shownDir + "a\\x0awrote important.csv\n"},
            {"the scene's path in the run's head",
             {"run", oddScene},
             false,
             "scene   " + shownDir + "s\\x1b]0;t\\x07\\x0a.scene: 24 fps"},
            {"a scene's path in a message",
             {"describe", dir + "gone\n\x1b[2J.scene"},
             true,
             "drovel-host: cannot read " + shownDir +
                 "gone\\x0a\\x1b[2J.scene: No such file or directory\n"},
            {"validate's head and its FAIL reason",
             {"validate", badModule},
             false,
             "validate " + shownDir + "bad\\x1b[2J\\x0a.p (seed 1, 1 round)\ndescriptor/loads" +
                 std::string(25, ' ') + "FAIL  expected the file loads and exports _mod_descrip " +
                 "with the sync word 0x04121994; got " + shownDir + "bad\\x1b[2J\\x0a.p: "},
            {"a module that ends the process",
             {"--module", endingModule, "describe", scene},
             true,
             shownDir + "end\\x1b\\x0a.p: the module ended the process"},
        });
#endif
    for (const Shown& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        if (arguments[0] != "--module") {
            arguments.insert(arguments.begin(), {"--module", modulePath()});
        }
        const HostRun run = runDrovelHost(arguments, folder);
        EXPECT_THAT(c.onErr ? run.err : run.out, HasSubstr(c.expected)) << c.about;
        for (const std::string& text : {run.out, run.err}) {
            EXPECT_THAT(text, Not(HasSubstr("\x1b"))) << c.about;
            EXPECT_THAT(text, Not(HasSubstr("\x07"))) << c.about;
            EXPECT_THAT("\n" + text, Not(HasSubstr("\nwrote y"))) << c.about;
            EXPECT_THAT("\n" + text, Not(HasSubstr("\nwrote important.csv"))) << c.about;
        }
    }
}

} // namespace
} // namespace drovel::test
