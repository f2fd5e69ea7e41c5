// The temporary files that a watched command's parent removes after its
// child ended early: those the child made for the command's result files,
// by the names the result-file writer gives them, and nothing else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/cli/leftover_temporaries.h"
#include "support/drovel_host_run.h"
#include "support/platform.h"

namespace drovel::test {
namespace {

namespace fs = std::filesystem;

TEST(LeftoverTemporaries, OnlyThatProcesssFilesForThatTargetGo) {
    TempFolder folder;
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        // clang-format off
        {".r.csv.drovel-host-123-a8Xq2z", true},
        {".r.csv.drovel-host-123-x", true},
        {".r.c.drovel-host-123-x", true},         // the target's name cut to fit
        {".r.csv.drovel-host-1234-x", false},      // another process
        {".r.csv.drovel-host-12-x", false},
        {".r.csv.drovel-host-123-", false},        // no random part
        {".r.csv.drovel-host-123", false},
        {".s.csv.drovel-host-123-x", false},       // another target
        {".r.csvx.drovel-host-123-x", false},
        {"r.csv.drovel-host-123-x", false},        // not hidden
        {"..drovel-host-123-x", false},
        {".dhab12cd34", false},                    // the old names tell no process
        {"r.csv", false},
        {".R.CSV.drovel-host-123-upper", kWindows}, // Windows names ignore case
        // clang-format on
    };
    for (const auto& c : cases) {
        writeFileText(folder / c.name, "left\n");
    }
    fs::create_directory(folder / ".r.csv.drovel-host-123-folder");
    cli::removeLeftTemporaries({(folder / "r.csv").string()}, 123);
    for (const auto& c : cases) {
        EXPECT_EQ(!fs::exists(folder / c.name), c.removed) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(folder / ".r.csv.drovel-host-123-folder"));
}

#if !defined(_WIN32)
// Through a link, the temporary file is beside the file the link names;
// where the folder takes none, in TMPDIR. A link that looks like one is
// neither removed nor followed.
TEST(LeftoverTemporaries, BesideTheFileALinkNamesAndInTheTemporaryFolder) {
    TempFolder folder, elsewhere;
    fs::create_directory(folder / "real");
    fs::create_symlink("real/r.csv", folder / "link.csv");
    for (const fs::path& file :
         {folder / "real" / ".r.csv.drovel-host-7-x", folder / ".link.csv.drovel-host-7-x",
          folder / "kept", elsewhere / ".r.csv.drovel-host-7-y"}) {
        writeFileText(file, "left\n");
    }
    fs::create_symlink("kept", folder / "real" / ".r.csv.drovel-host-7-link");
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("TMPDIR", elsewhere.path().c_str(), 1);
    cli::removeLeftTemporaries({(folder / "link.csv").string()}, 7);
    before != nullptr ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");

    EXPECT_FALSE(fs::exists(folder / "real" / ".r.csv.drovel-host-7-x"));
    EXPECT_FALSE(fs::exists(elsewhere / ".r.csv.drovel-host-7-y"));
    EXPECT_TRUE(fs::exists(folder / ".link.csv.drovel-host-7-x"));
    EXPECT_TRUE(fs::is_symlink(folder / "real" / ".r.csv.drovel-host-7-link"));
    EXPECT_EQ(fileText(folder / "kept"), "left\n");
}
#endif

} // namespace
} // namespace drovel::test
