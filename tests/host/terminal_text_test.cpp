// What reaches a terminal shows a scene's control bytes escaped, as `ls -b`
// does, so that a name cannot clear the screen, set the window's title or
// hide what follows it; the files keep the bytes as they are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "host/cli/terminal_text.h"
#include "support/drovel_host_run.h"
#include "support/module_under_test.h"
#include "support/scene_text.h"

namespace drovel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(TerminalText, ControlCharactersAreEscapedAndTextIsKept) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"Leader 2", "Leader 2"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},                // ESC: a sequence that clears the screen
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"}, // OSC, ended by BEL
        {"tab\there\r", "tab\\x09here\\x0d"},
        {"del\x7f", "del\\x7f"},
        {"C1 \xc2\x9b"
         "31m",
         "C1 \\xc2\\x9b31m"}, // CSI as U+009B in UTF-8
        {"8-bit \x9b"
         "31m",
         "8-bit \\x9b31m"}, // CSI as a byte that is no UTF-8
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5"},
        {"Latin-1 caf\xe9", "Latin-1 caf\xe9"}, // not UTF-8, but no control
        {"cut \xe2\x82", "cut \xe2\\x82"},      // the cut character's continuation byte
        {"two\nlines", "two\nlines"},           // a message's own line break
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(cli::terminalText(text), shown) << text;
    }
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

} // namespace
} // namespace drovel::test
