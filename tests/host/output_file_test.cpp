// Result files saved as an editor saves them: through symbolic links to the
// file they name, keeping its mode, owner and hard links, writing devices
// and FIFOs directly, refusing read-only files; and drovel-host's exit code
// and message when a save or standard output fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/output_file/output_file.h"
#include "support/drovel_host_run.h"
#include "support/module_under_test.h"
#include "support/platform.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace drovel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A scene that the module saves back byte for byte, its comment long enough
// that a save of it passes a small file size limit.
std::string sceneText() {
    std::string text = "# A leader and one follower a quarter of a second behind it.\n";
    for (int line = 0; line < 200; ++line) {
        text += "# " + std::string(60, static_cast<char>('a' + line % 26)) + "\n";
    }
    return text + R"(fps 24
frames 0 2

object Leader
  key X 0 0 linear
  key X 1 24 linear
end

object Follower
  modifier Drovel
    | DROVEL_START
    | LAG_RATE 0.250000
    | ELEMENT 0.000000
    | CTRL
    | none
    | REFERENCE
    | Leader
    | DROVEL_END
  end
end
)";
}

constexpr char kOld[] = "the file as it was\n";

std::string replaced(std::string text, const std::string& name, const std::string& value) {
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
    }
    return text;
}

#if !defined(_WIN32)
struct stat statusOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}
unsigned modeOf(const fs::path& path) {
    return statusOf(path).st_mode & 07777;
}
#endif

enum class Needs { Nothing, Posix, Root };

struct SaveCase {
    const char* about;
    // Makes what the case starts from in the folder; gives the path to save to.
    std::string (*make)(const TempFolder&);
    int exitCode;
    // Standard error, with PATH the path given and FOLDER the test's folder;
    // empty: nothing is said.
    const char* message;
    void (*check)(const TempFolder&, const HostRun&);
    Needs needs = Needs::Nothing;
    long long fileSizeLimit = 0; // 0: none
};

void showsTheScene(const fs::path& path) {
    EXPECT_EQ(fileText(path), sceneText()) << path;
}

void unchanged(const fs::path& path) {
    EXPECT_EQ(fileText(path), kOld) << path;
}

// The folder holds the scene and these, and no temporary file.
void holdsOnly(const TempFolder& folder, std::vector<std::string> names) {
    names.push_back("scene.scene");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(folder.names(), names);
}

const SaveCase kSaveCases[] = {
    {"a new file, with the mode new files get",
     [](const TempFolder& folder) { return (folder / "new.scene").string(); }, 0, "",
     [](const TempFolder& folder, const HostRun&) {
         showsTheScene(folder / "new.scene");
         holdsOnly(folder, {"new.scene"});
#if !defined(_WIN32)
         EXPECT_EQ(modeOf(folder / "new.scene"), 0640u) << "0666 less the umask 027";
#endif
     }},
    {"a file of mode 0600 keeps it",
     [](const TempFolder& folder) {
         writeFileText(folder / "private.scene", kOld);
         fs::permissions(folder / "private.scene", fs::perms::owner_read | fs::perms::owner_write);
         return (folder / "private.scene").string();
     },
     0, "",
     [](const TempFolder& folder, const HostRun&) {
         showsTheScene(folder / "private.scene");
         holdsOnly(folder, {"private.scene"});
#if !defined(_WIN32)
         EXPECT_EQ(modeOf(folder / "private.scene"), 0600u);
#endif
     },
     Needs::Posix},
    {"a file of another owner and group keeps them",
     [](const TempFolder& folder) {
         writeFileText(folder / "theirs.scene", kOld);
#if !defined(_WIN32)
         EXPECT_EQ(::chown((folder / "theirs.scene").c_str(), 4321, 4322), 0);
         ::chmod((folder / "theirs.scene").c_str(), 0664);
#endif
         return (folder / "theirs.scene").string();
     },
     0, "",
     [](const TempFolder& folder, const HostRun&) {
         showsTheScene(folder / "theirs.scene");
#if !defined(_WIN32)
         const struct stat status = statusOf(folder / "theirs.scene");
         EXPECT_EQ(status.st_uid, 4321u);
         EXPECT_EQ(status.st_gid, 4322u);
         EXPECT_EQ(status.st_mode & 07777, 0664u);
#endif
     },
     Needs::Root},
    {"a relative symbolic link: the file it names is written, the link stays",
     [](const TempFolder& folder) {
         fs::create_directory(folder / "real");
         writeFileText(folder / "real" / "target.scene", kOld);
         fs::create_symlink("real/target.scene", folder / "link.scene");
         return (folder / "link.scene").string();
     },
     0, "",
     [](const TempFolder& folder, const HostRun&) {
         showsTheScene(folder / "real" / "target.scene");
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "link.scene")));
         EXPECT_EQ(fs::read_symlink(folder / "link.scene"), "real/target.scene");
         holdsOnly(folder, {"link.scene", "real"});
         EXPECT_EQ(fs::directory_iterator(folder / "real")->path().filename(), "target.scene");
     },
     Needs::Posix},
    {"a chain of links, an absolute one to a relative one",
     [](const TempFolder& folder) {
         fs::create_directories(folder / "a" / "b");
         writeFileText(folder / "a" / "real.scene", kOld);
         fs::create_symlink("../real.scene", folder / "a" / "b" / "second");
         fs::create_symlink(folder / "a" / "b" / "second", folder / "first");
         return (folder / "first").string();
     },
     0, "",
     [](const TempFolder& folder, const HostRun&) {
         showsTheScene(folder / "a" / "real.scene");
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "first")));
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "a" / "b" / "second")));
     },
     Needs::Posix},
    {"a dangling link makes the file it names",
     [](const TempFolder& folder) {
         fs::create_symlink("made.scene", folder / "dangling");
         return (folder / "dangling").string();
     },
     0, "",
     [](const TempFolder& folder, const HostRun&) {
         showsTheScene(folder / "made.scene");
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "dangling")));
         holdsOnly(folder, {"dangling", "made.scene"});
     },
     Needs::Posix},
    {"a dangling link into a folder that does not exist",
     [](const TempFolder& folder) {
         fs::create_symlink("gone/made.scene", folder / "dangling");
         return (folder / "dangling").string();
     },
     1,
     "drovel-host: cannot write PATH (a link to FOLDER/gone/made.scene): there is no folder "
     "FOLDER/gone\n",
     [](const TempFolder& folder, const HostRun&) { holdsOnly(folder, {"dangling"}); },
     Needs::Posix},
    {"a file with two hard links: both names show the new content",
     [](const TempFolder& folder) {
         writeFileText(folder / "one.scene", kOld);
         fs::create_hard_link(folder / "one.scene", folder / "two.scene");
         return (folder / "one.scene").string();
     },
     0, "",
     [](const TempFolder& folder, const HostRun&) {
         showsTheScene(folder / "one.scene");
         showsTheScene(folder / "two.scene");
#if !defined(_WIN32) // where the C library always counts one
         EXPECT_EQ(fs::hard_link_count(folder / "one.scene"), 2u);
#endif
         holdsOnly(folder, {"one.scene", "two.scene"});
     }},
    {"a read-only file is refused, even for root",
     [](const TempFolder& folder) {
         writeFileText(folder / "kept.scene", kOld);
         fs::permissions(folder / "kept.scene",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return (folder / "kept.scene").string();
     },
     1, "drovel-host: cannot write PATH: it is read-only\n",
     [](const TempFolder& folder, const HostRun&) {
         unchanged(folder / "kept.scene");
         holdsOnly(folder, {"kept.scene"});
     }},
    {"a folder", [](const TempFolder& folder) { return folder.path().string(); }, 1,
     "drovel-host: cannot write PATH: it is a folder\n",
     [](const TempFolder& folder, const HostRun&) { holdsOnly(folder, {}); }},
    {"a folder that does not exist",
     [](const TempFolder& folder) { return (folder / "none" / "x.scene").string(); }, 1,
     "drovel-host: cannot write PATH: there is no folder FOLDER/none\n",
     [](const TempFolder& folder, const HostRun&) { holdsOnly(folder, {}); }},
    {"a device node is written, never replaced",
     [](const TempFolder& folder) {
#if !defined(_WIN32)
         // The null device's numbers, as a node of the test's own.
         EXPECT_EQ(::mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
#endif
         return (folder / "null").string();
     },
     0, "",
     [](const TempFolder& folder, const HostRun&) {
#if !defined(_WIN32)
         const struct stat status = statusOf(folder / "null");
         EXPECT_TRUE(S_ISCHR(status.st_mode));
         EXPECT_EQ(status.st_rdev, makedev(1, 3));
#endif
         holdsOnly(folder, {"null"});
     },
     Needs::Root},
    {"standard output, named -", [](const TempFolder&) { return std::string("-"); }, 0, "",
     [](const TempFolder& folder, const HostRun& run) {
         EXPECT_EQ(run.out, sceneText());
         holdsOnly(folder, {});
     }},
    {"a new file whose name is 255 bytes, the most a folder takes",
     [](const TempFolder& folder) { return (folder / std::string(255, 'n')).string(); }, 0, "",
     [](const TempFolder& folder, const HostRun&) {
         showsTheScene(folder / std::string(255, 'n'));
         holdsOnly(folder, {std::string(255, 'n')});
     },
     Needs::Posix}, // Windows' own limit is 260 for the whole path
    {"a file whose name is 250 bytes is replaced",
     [](const TempFolder& folder) {
         writeFileText(folder / std::string(250, 'o'), kOld);
         return (folder / std::string(250, 'o')).string();
     },
     0, "",
     [](const TempFolder& folder, const HostRun&) {
         showsTheScene(folder / std::string(250, 'o'));
         holdsOnly(folder, {std::string(250, 'o')});
     },
     Needs::Posix},
    {"a file size limit stops the save: the file is as it was, no temporary is left",
     [](const TempFolder& folder) {
         writeFileText(folder / "limited.scene", kOld);
         return (folder / "limited.scene").string();
     },
     1, "drovel-host: cannot write PATH: File too large\n",
     [](const TempFolder& folder, const HostRun&) {
         unchanged(folder / "limited.scene");
         holdsOnly(folder, {"limited.scene"});
     },
     Needs::Posix, 8192},
    {"a file size limit stops the save of a hard-linked file before it is touched",
     [](const TempFolder& folder) {
         writeFileText(folder / "one.scene", kOld);
         fs::create_hard_link(folder / "one.scene", folder / "two.scene");
         return (folder / "one.scene").string();
     },
     1, "drovel-host: cannot write PATH: File too large\n",
     [](const TempFolder& folder, const HostRun&) {
         unchanged(folder / "one.scene");
         unchanged(folder / "two.scene");
         holdsOnly(folder, {"one.scene", "two.scene"});
     },
     Needs::Posix, 8192},
};

void PrintTo(const SaveCase& save, std::ostream* out) {
    *out << save.about;
}

// "a read-only file" as AReadOnlyFile: a test name of letters and digits.
std::string testName(const std::string& about) {
    std::string name;
    bool wordStart = true;
    for (char c : about) {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) {
            wordStart = true;
            continue;
        }
        name += wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return name;
}

class SaveTo : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveTo, WritesTheFileThePathNamesOrRefusesAndKeepsIt) {
    const SaveCase& save = GetParam();
    if (save.needs != Needs::Nothing && kWindows) {
        GTEST_SKIP() << "no symbolic links, modes, owners, device nodes or file size limits on "
                        "Windows";
    }
    if (save.needs == Needs::Root && !mayActAsRoot()) {
        GTEST_SKIP() << "device nodes and other owners' files are made by root only";
    }
    TempFolder folder;
    const std::string scene = (folder / "scene.scene").string();
    writeFileText(scene, sceneText());
    const std::string target = save.make(folder);
#if !defined(_WIN32)
    const mode_t umask = ::umask(027);
#endif
    HostRunOptions options;
    if (save.fileSizeLimit != 0) {
        options.fileSizeLimit = save.fileSizeLimit;
    }
    const HostRun run =
        runDrovelHost({"--module", modulePath(), "run", scene, "--save", target}, folder, options);
#if !defined(_WIN32)
    ::umask(umask);
#endif
    EXPECT_EQ(run.exitCode, save.exitCode) << run.err;
    const std::string message = replaced(
        replaced(replaced(save.message, "PATH", target), "FOLDER/", (folder.path() / "").string()),
        "FOLDER", folder.path().string());
    if (target != "-") { // there the run's report goes to standard error
        EXPECT_EQ(run.err, message);
    }
    if (save.exitCode == 0 && target != "-") {
        EXPECT_THAT(run.out, HasSubstr("wrote " + target + "\n"));
    }
    save.check(folder, run);
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveTo, ::testing::ValuesIn(kSaveCases),
                         [](const ::testing::TestParamInfo<SaveCase>& param) {
                             return testName(param.param.about);
                         });

// Each result file is told by its own outcome: a picture that cannot be
// written does not hide the scene that was saved.
TEST(ResultFiles, APanelsSaveIsToldWhenItsPictureFails) {
    TempFolder folder;
    const std::string scene = (folder / "scene.scene").string();
    writeFileText(scene, sceneText());
    const std::string picture = (folder / "no folder" / "panel.svg").string();
    const std::string saved = (folder / "saved.scene").string();
    const HostRun run = runDrovelHost({"--module", modulePath(), "panel", scene, "Follower",
                                       "lag=0.5", "--svg", picture, "--save", saved},
                                      folder);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("cannot write " + picture + ": "));
    EXPECT_THAT(run.out, Not(HasSubstr("wrote " + picture)));
    EXPECT_THAT(run.out, HasSubstr("wrote " + saved + "\n"));
    EXPECT_THAT(fileText(saved), HasSubstr("LAG_RATE 0.500000"));
}

// A save that stops before commit, when the content cannot be finished.
TEST(OutputFile, DestroyedBeforeCommitLeavesEveryKindOfTargetAsItWas) {
    TempFolder folder;
    writeFileText(folder / "file.scene", kOld);
    writeFileText(folder / "linked.scene", kOld);
    fs::create_hard_link(folder / "linked.scene", folder / "other.scene");
    for (const char* name : {"file.scene", "linked.scene", "new.scene"}) {
        output_file::OutputFile file((folder / name).string());
        file.write("half of a new content");
    }
    unchanged(folder / "file.scene");
    unchanged(folder / "linked.scene");
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"file.scene", "linked.scene", "other.scene"}));
}

long long ourProcessId() {
#if defined(_WIN32)
    return _getpid();
#else
    return ::getpid();
#endif
}

// The folder's only file other than those named, while a save is open.
std::string theOtherFile(const TempFolder& folder, const std::vector<std::string>& known) {
    std::string other;
    for (const std::string& name : folder.names()) {
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            EXPECT_EQ(other, "") << "a second file: " << name;
            other = name;
        }
    }
    return other;
}

// A temporary file left by a killed run tells what made it and for which
// file: ".NAME.drovel-host-PID-" and six letters or digits, a prefix by
// which those of a process that was ended can be found. A name too
// long for that is cut to fit the 255 bytes a folder takes, at a whole
// UTF-8 character.
TEST(OutputFile, TheTemporaryFileIsNamedForTheFileAndTheProcess) {
    const std::string pid = std::to_string(ourProcessId());
    // What is left of 255 bytes for the target's own name.
    const std::size_t room = 255 - std::string(".").size() - std::string(".drovel-host-").size() -
                             pid.size() - std::string("-a8Zk3q").size();
    struct Case {
        std::string name;
        bool existing;
        std::string shown; // the part of the name the temporary file keeps
    };
    std::vector<Case> cases = {
        {"r.csv", false, "r.csv"},
        {"r.csv", true, "r.csv"},
    };
    if (!kWindows) { // where a whole path is at most 260 characters
        cases.push_back({std::string(250, 'o'), true, std::string(room, 'o')});
        // The cut would fall inside the first "é": it is left out whole.
        cases.push_back({std::string(room - 1, 'e') + "\xc3\xa9\xc3\xa9.csv", false,
                         std::string(room - 1, 'e')});
    }
    for (const Case& c : cases) {
        TempFolder folder;
        if (c.existing) writeFileText(folder / c.name, kOld);
        output_file::OutputFile file((folder / c.name).string());
        file.write("new content\n");
        const std::string temporary = theOtherFile(folder, {c.name});
        EXPECT_LE(temporary.size(), 255u);
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(temporary, parts,
                                     std::regex(R"(\.(.*)\.drovel-host-([0-9]+)-[A-Za-z0-9]{6})")))
            << temporary;
        EXPECT_EQ(parts[2].str(), pid) << temporary;
        EXPECT_EQ(parts[1].str(), c.shown);
        file.commit();
        EXPECT_EQ(folder.names(), std::vector<std::string>{c.name});
    }
}

// The lock a run holds while it writes a file in place, as another run's
// would be: an open-file-description lock, or LockFileEx.
class HeldLock {
public:
    explicit HeldLock(const fs::path& file) {
#if defined(_WIN32)
        handle_ = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED whole{};
        held_ = handle_ != INVALID_HANDLE_VALUE &&
                LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           MAXDWORD, MAXDWORD, &whole);
#else
        descriptor_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        held_ = descriptor_ >= 0 && ::fcntl(descriptor_, F_OFD_SETLK, &lock) == 0;
#endif
    }
    ~HeldLock() {
#if defined(_WIN32)
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
        if (descriptor_ >= 0) ::close(descriptor_);
#endif
    }
    bool held() const {
        return held_;
    }

private:
#if defined(_WIN32)
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int descriptor_ = -1;
#endif
    bool held_ = false;
};

// Two runs writing one file in place at once would mix their content: the
// second finds it locked and leaves it to the first, saying why.
TEST(OutputFile, AFileWrittenInPlaceByAnotherRunIsLeftToIt) {
    TempFolder folder;
    writeFileText(folder / "one.csv", kOld);
    fs::create_hard_link(folder / "one.csv", folder / "two.csv");
    const std::string target = (folder / "one.csv").string();
    {
        const HeldLock other(folder / "one.csv");
        ASSERT_TRUE(other.held());
        try {
            output_file::writeWholeFile(target, "new content\n");
            ADD_FAILURE() << "a locked file was written";
        } catch (const output_file::FileError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "cannot write " + target + ": another run is writing it");
        }
        unchanged(folder / "one.csv");
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"one.csv", "two.csv"}));
    }
    output_file::writeWholeFile(target, "new content\n");
    EXPECT_EQ(fileText(folder / "two.csv"), "new content\n");
}

#if !defined(_WIN32)

TEST(OutputFile, AFifoIsWrittenAsTheTextComesAndStaysAFifo) {
    TempFolder folder;
    const fs::path fifo = folder / "fifo";
    writeFileText(folder / "scene.scene", sceneText());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The reading end is open first, so the save's open does not wait; the
    // scene fits in the FIFO's buffer, so its writes do not either.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const HostRun run = runDrovelHost({"--module", modulePath(), "run",
                                       (folder / "scene.scene").string(), "--save", fifo.string()},
                                      folder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string got;
    char buffer[4096];
    for (ssize_t length; (length = ::read(reader, buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<std::size_t>(length));
    }
    ::close(reader);
    EXPECT_EQ(got, sceneText());
    EXPECT_TRUE(S_ISFIFO(statusOf(fifo).st_mode));
}

// What a user who is not root meets: the save runs in a child process that
// has become "nobody"; it tells its error through a pipe.
struct AsNobody {
    int exitCode = -1;
    std::string error;
};

AsNobody saveAsNobody(const fs::path& target, const char* temporaryFolder = nullptr) {
    int pipe[2];
    EXPECT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        if (temporaryFolder != nullptr) ::setenv("TMPDIR", temporaryFolder, 1);
        try {
            output_file::writeWholeFile(target.string(), "new content\n");
        } catch (const output_file::FileError& error) {
            const std::string text = error.what();
            (void)!::write(pipe[1], text.data(), text.size());
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    AsNobody result;
    char buffer[512];
    for (ssize_t length; (length = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        result.error.append(buffer, static_cast<std::size_t>(length));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST(OutputFile, AUserWhoMayNotWriteTheFileIsRefusedAndWhoMayIsServedInPlace) {
    if (!mayActAsRoot()) {
        GTEST_SKIP() << "becoming another user takes root";
    }
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);

    // Root's file, mode 0644: nobody may read it, not write it.
    writeFileText(folder / "roots.scene", kOld);
    ::chmod((folder / "roots.scene").c_str(), 0644);
    const AsNobody refused = saveAsNobody(folder / "roots.scene");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.error, "cannot write " + (folder / "roots.scene").string() +
                                 ": you have no permission to write it");
    unchanged(folder / "roots.scene");

    // A file anyone may write, in a folder where nobody makes no new file:
    // written in place, its owner root still.
    writeFileText(folder / "shared.scene", kOld);
    ::chmod((folder / "shared.scene").c_str(), 0666);
    const AsNobody inPlace = saveAsNobody(folder / "shared.scene");
    EXPECT_EQ(inPlace.exitCode, 0) << inPlace.error;
    EXPECT_EQ(fileText(folder / "shared.scene"), "new content\n");
    EXPECT_EQ(statusOf(folder / "shared.scene").st_uid, 0u);

    // The same in a folder where nobody may make files: the replacement
    // would be nobody's, so the file is written in place and stays root's.
    fs::create_directory(folder / "open");
    ::chmod((folder / "open").c_str(), 0777);
    writeFileText(folder / "open" / "shared.scene", kOld);
    ::chmod((folder / "open" / "shared.scene").c_str(), 0666);
    const AsNobody kept = saveAsNobody(folder / "open" / "shared.scene");
    EXPECT_EQ(kept.exitCode, 0) << kept.error;
    EXPECT_EQ(fileText(folder / "open" / "shared.scene"), "new content\n");
    EXPECT_EQ(statusOf(folder / "open" / "shared.scene").st_uid, 0u);
    EXPECT_EQ(statusOf(folder / "open" / "shared.scene").st_mode & 07777, 0666u);
    EXPECT_EQ(fs::directory_iterator(folder / "open")->path().filename(), "shared.scene");

    // With TMPDIR naming a folder that does not exist, the message names
    // each folder tried and why it took no file.
    const AsNobody nowhere = saveAsNobody(folder / "shared.scene", "/gone/drovel-tmp");
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_EQ(nowhere.error, "cannot write " + (folder / "shared.scene").string() +
                                 ": cannot make a temporary file in " + folder.path().string() +
                                 ": " + std::strerror(EACCES) +
                                 ", nor in /gone/drovel-tmp: " + std::strerror(ENOENT));
    EXPECT_EQ(fileText(folder / "shared.scene"), "new content\n");
}

#endif

// A result path that names what the command reads, or another result of
// the same command, would destroy it (a module written over while it is
// mapped brings the process down): each is refused before anything is
// written.
struct Clash {
    const char* about;
    // The arguments after --module, with MODULE, SCENE and FOLDER/ put in.
    std::vector<std::string> arguments;
    const char* message; // FOLDER/ put in
};

TEST(ResultFiles, APathThatNamesAnInputOrAnotherResultIsRefusedBeforeAnythingIsWritten) {
    // clang-format off
    const Clash clashes[] = {
        {"--save over the module being run", {"run", "SCENE", "--save", "MODULE"}, "cannot write MODULE (--save): it is the module being run"},
        {"--csv over a second hard link to the module", {"run", "SCENE", "--csv", "FOLDER/module-link.p"}, "cannot write FOLDER/module-link.p (--csv): it is the module being run"},
        {"--csv over the scene being read", {"run", "SCENE", "--csv", "SCENE"}, "cannot write SCENE (--csv): it is the scene being read"},
        {"--html through a symbolic link to the scene", {"run", "SCENE", "--html", "FOLDER/scene-link"}, "cannot write FOLDER/scene-link (--html): it is the scene being read"},
        {"--csv and --svg to one new file", {"run", "SCENE", "--csv", "FOLDER/c", "--svg", "FOLDER/c"}, "cannot write FOLDER/c (--svg): --csv writes that file too"},
        {"--html and --save to one new file by two names", {"run", "SCENE", "--html", "FOLDER/page", "--save", "FOLDER/sub/../page"}, "cannot write FOLDER/sub/../page (--save): --html writes that file too"},
        {"the panel's --svg and --save to one existing file", {"panel", "SCENE", "Follower", "lag=0.5", "--svg", "FOLDER/old", "--save", "FOLDER/old"}, "cannot write FOLDER/old (--save): --svg writes that file too"},
        {"the panel's --save over the module", {"panel", "SCENE", "Follower", "--save", "MODULE"}, "cannot write MODULE (--save): it is the module being run"},
    };
    // clang-format on
    for (const Clash& clash : clashes) {
        TempFolder folder;
        const std::string module = (folder / "module.p").string();
        const std::string scene = (folder / "scene.scene").string();
        fs::copy_file(modulePath(), module);
        fs::create_hard_link(module, folder / "module-link.p");
        writeFileText(scene, sceneText());
        writeFileText(folder / "old", kOld);
        fs::create_directory(folder / "sub");
        if (!kWindows) {
            fs::create_symlink(scene, folder / "scene-link");
        } else if (std::string(clash.about).find("symbolic") != std::string::npos) {
            continue;
        }
        const std::string moduleBytes = fileText(module);
        auto putIn = [&](std::string text) {
            return replaced(replaced(replaced(std::move(text), "MODULE", module), "SCENE", scene),
                            "FOLDER/", (folder.path() / "").string());
        };
        std::vector<std::string> arguments = {"--module", module};
        for (const std::string& argument : clash.arguments) {
            arguments.push_back(putIn(argument));
        }
        const std::vector<std::string> before = folder.names();
        const HostRun run = runDrovelHost(arguments, folder);
        EXPECT_EQ(run.exitCode, 1) << clash.about << ": " << run.err;
        EXPECT_EQ(run.err, "drovel-host: " + putIn(clash.message) + "\n") << clash.about;
        EXPECT_THAT(run.out, Not(HasSubstr("wrote"))) << clash.about;
        EXPECT_EQ(fileText(module), moduleBytes) << clash.about;
        EXPECT_EQ(fileText(scene), sceneText()) << clash.about;
        unchanged(folder / "old");
        EXPECT_EQ(folder.names(), before) << clash.about;
    }
}

// An empty path names no file: a usage error, not a result quietly left
// unwritten.
TEST(ResultFiles, AnEmptyPathIsAUsageError) {
    TempFolder folder;
    const std::string scene = (folder / "scene.scene").string();
    writeFileText(scene, sceneText());
    const std::vector<std::vector<std::string>> commands = {
        {"--module", modulePath(), "run", scene, "--csv", ""},
        {"--module", modulePath(), "run", scene, "--svg", ""},
        {"--module", modulePath(), "run", scene, "--html", ""},
        {"--module", modulePath(), "run", scene, "--save", ""},
        {"--module", modulePath(), "run", ""},
        {"--module", "", "run", scene},
        {"--module", modulePath(), "describe", ""},
        {"--module", modulePath(), "panel", scene, "Follower", "--save", ""},
        {"--module", modulePath(), "panel", scene, "Follower", "--svg", ""},
        {"validate", ""},
    };
    for (const auto& command : commands) {
        std::string named;
        for (const std::string& argument : command)
            named += " [" + argument + "]";
        const HostRun run = runDrovelHost(command, folder);
        EXPECT_EQ(run.exitCode, kRefusedOption) << named << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr("must not be empty")) << named;
        EXPECT_EQ(run.out, "") << named;
    }
}

#if !defined(_WIN32)

// Extended attributes of the test's folder: false when its file system
// takes none (tmpfs without them, say).
bool takesExtendedAttributes(const fs::path& probe) {
    writeFileText(probe, "");
    const bool takes = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return takes;
}

std::string attribute(const fs::path& file, const char* name) {
    char value[256];
    const ssize_t length = ::getxattr(file.c_str(), name, value, sizeof value);
    return length < 0 ? "(none: " + std::string(std::strerror(errno)) + ")"
                      : std::string(value, static_cast<std::size_t>(length));
}

// An access ACL in the form the kernel takes it: user::rw-, user:4321:r--,
// group::r--, mask::rw-, other::---.
std::string accessAcl() {
    std::string acl;
    auto put = [&](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            acl += static_cast<char>(value >> (8 * i) & 0xff);
        }
    };
    put(2, 4); // the version
    const std::uint32_t kAnyone = 0xffffffff;
    const std::uint32_t entries[][3] = {{0x01, 6, kAnyone},
                                        {0x02, 4, 4321},
                                        {0x04, 4, kAnyone},
                                        {0x10, 6, kAnyone},
                                        {0x20, 0, kAnyone}};
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return acl;
}

TEST(OutputFile, AReplacedFileKeepsItsExtendedAttributesAndItsAcl) {
    TempFolder folder;
    if (!takesExtendedAttributes(folder / "probe")) {
        GTEST_SKIP() << "the file system of " << folder.path() << " takes no user.* attributes";
    }
    const fs::path file = folder / "carried.scene";
    writeFileText(file, kOld);
    ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "studio", 6, 0), 0);
    ASSERT_EQ(::setxattr(file.c_str(), "user.empty", "", 0, 0), 0);
    const std::string acl = accessAcl();
    const bool hasAcl =
        ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const unsigned mode = modeOf(file);

    output_file::writeWholeFile(file.string(), "new content\n");
    EXPECT_EQ(fileText(file), "new content\n");
    EXPECT_EQ(attribute(file, "user.origin"), "studio");
    EXPECT_EQ(attribute(file, "user.empty"), "");
    EXPECT_EQ(modeOf(file), mode) << "the ACL's mask is the mode's group bits";
    if (hasAcl) {
        EXPECT_EQ(attribute(file, "system.posix_acl_access"), acl);
        EXPECT_EQ(mode & 070, 060u);
    } else {
        std::printf("(the file system takes no ACL: only user.* attributes were checked)\n");
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"carried.scene"});
}

// A scene of many frames, so that a run is still printing its table when
// the test stops it; with a result file to replace and one to make.
struct LongRun {
    TempFolder folder;
    std::string scene = (folder / "long.scene").string();
    std::string saved = (folder / "saved.scene").string();
    std::string csv = (folder / "table.csv").string();
    LongRun() {
        writeFileText(scene, replaced(sceneText(), "frames 0 2", "frames 0 200000"));
        writeFileText(saved, kOld);
    }
    std::vector<std::string> arguments() const {
        return {"--module", modulePath(), "run", scene, "--save", saved, "--csv", csv};
    }
    // Nothing but the scene and the file as it was: no temporary file, no
    // half of the CSV.
    void leftAsItWas() {
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"long.scene", "saved.scene"}));
        unchanged(saved);
    }
};

TEST(OutputFile, ASignalThatEndsTheRunLeavesNoTemporaryFile) {
    // SIGPIPE is ignored, so that a reader that leaves is told (below).
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        LongRun run;
        HostRunOptions options;
        options.readThenStop = 4096;
        options.stopSignal = signal;
        const HostRun ended = runDrovelHost(run.arguments(), run.folder, options);
        EXPECT_EQ(ended.exitCode, 128 + signal) << strsignal(signal) << ": " << ended.err;
        run.leftAsItWas();
    }
}

TEST(OutputFile, AReaderThatLeavesIsAFailedWriteToldWithItsReason) {
    // Standard output, as `run ... | head -c 4096` has it.
    {
        LongRun run;
        HostRunOptions options;
        options.readThenStop = 4096;
        const HostRun ended = runDrovelHost(run.arguments(), run.folder, options);
        EXPECT_EQ(ended.exitCode, 1) << ended.err;
        EXPECT_EQ(ended.err, "drovel-host: cannot write standard output: some of the output was "
                             "lost: Broken pipe\n");
        run.leftAsItWas();
    }
    // A closed standard output: the table is not written into a result
    // file that took its descriptor.
    {
        LongRun run;
        HostRunOptions options;
        options.closedStandardOutput = true;
        const HostRun ended = runDrovelHost(run.arguments(), run.folder, options);
        EXPECT_EQ(ended.exitCode, 1) << ended.err;
        EXPECT_EQ(ended.err, "drovel-host: cannot write standard output: some of the output was "
                             "lost: Bad file descriptor\n");
        run.leftAsItWas();
    }
    // A FIFO given as --csv, whose reader reads a little and leaves.
    {
        LongRun run;
        const fs::path fifo = run.folder / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        // Close-on-exec: a reader the program inherited would never leave.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::vector<std::string> arguments = run.arguments();
        arguments.back() = fifo.string();
        HostRun ended;
        std::thread program([&] { ended = runDrovelHost(arguments, run.folder); });
        // Until the program has opened the FIFO a read finds no writer and
        // gives 0; the test waits for the first bytes, ten seconds at most.
        std::string got;
        char buffer[4096];
        for (int waited = 0; got.size() < 4096 && waited < 10000;) {
            const ssize_t length = ::read(reader, buffer, sizeof buffer);
            if (length > 0) {
                got.append(buffer, static_cast<std::size_t>(length));
            } else if (length == 0 || errno == EAGAIN) {
                ::usleep(1000);
                ++waited;
            } else {
                break;
            }
        }
        ::close(reader);
        program.join();
        EXPECT_EQ(ended.exitCode, 1) << ended.err;
        EXPECT_EQ(ended.err, "drovel-host: cannot write " + fifo.string() + ": Broken pipe\n");
        EXPECT_EQ(got.substr(0, 20), "frame,time,object,X,");
        EXPECT_EQ(run.folder.names(),
                  (std::vector<std::string>{"fifo", "long.scene", "saved.scene"}));
        unchanged(run.saved);
    }
}

// A folder flag (FS_APPEND_FL, FS_IMMUTABLE_FL) set for the test's time
// and cleared after, so that the folder can be removed; false when the file
// system or the user cannot set it.
class FolderFlag {
public:
    FolderFlag(const fs::path& folder, int flag) : folder_(folder), flag_(flag) {
        set_ = change(flag_, true);
    }
    ~FolderFlag() {
        if (set_) change(flag_, false);
    }
    bool set() const { return set_; }

private:
    bool change(int flag, bool on) const {
        const int descriptor = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        bool changed = descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | flag : flags & ~flag;
        changed = changed && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        if (descriptor >= 0) ::close(descriptor);
        return changed;
    }
    fs::path folder_;
    int flag_;
    bool set_ = false;
};

// A folder that takes new files but neither renames nor removals (chattr
// +a): a temporary file made there could never go. The file is written in
// place, the content waiting in the system's temporary folder; a new file
// is made whole at commit.
TEST(OutputFile, AnAppendOnlyFoldersFilesAreWrittenInPlaceAndNoTemporaryIsLeftInIt) {
    TempFolder folder;
    const fs::path kept = folder / "kept";
    fs::create_directory(kept);
    writeFileText(kept / "old.scene", kOld);
    const FolderFlag appendOnly(kept, FS_APPEND_FL);
    if (!appendOnly.set()) {
        GTEST_SKIP() << "the file system or this user cannot make " << kept << " append-only";
    }
    const std::string scene = (folder / "scene.scene").string();
    writeFileText(scene, sceneText());
    for (const char* name : {"old.scene", "new.scene"}) {
        const std::string target = (kept / name).string();
        const HostRun run =
            runDrovelHost({"--module", modulePath(), "run", scene, "--save", target}, folder);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_EQ(fileText(target), sceneText()) << name;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kept)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new.scene", "old.scene"}));
}

// In an append-only folder a new file is made at commit and written in
// place: of two runs that both found it missing, the second leaves it to
// the first; one that finds it being written does too. (Beside a file
// that is replaced, the second new file would not be put over the first
// either.)
TEST(OutputFile, AnAppendOnlyFoldersNewFileIsWrittenByOneRunOnly) {
    TempFolder folder;
    const fs::path kept = folder / "kept";
    fs::create_directory(kept);
    const FolderFlag appendOnly(kept, FS_APPEND_FL);
    if (!appendOnly.set()) {
        GTEST_SKIP() << "the file system or this user cannot make " << kept << " append-only";
    }
    const std::string target = (kept / "new.csv").string();
    output_file::OutputFile first(target), second(target);
    first.write("the first run's content\n");
    second.write("the second run's content\n");
    first.commit();
    try {
        second.commit();
        ADD_FAILURE() << "the second run wrote the file too";
    } catch (const output_file::FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot write " + target + ": another run made it meanwhile");
    }
    {
        const HeldLock other(kept / "new.csv");
        ASSERT_TRUE(other.held());
        EXPECT_THROW(output_file::writeWholeFile(target, "a third\n"), output_file::FileError);
    }
    EXPECT_EQ(fileText(target), "the first run's content\n");
    EXPECT_EQ(fs::directory_iterator(kept)->path().filename(), "new.csv");
}

// An immutable folder (chattr +i) takes no new file, yet its files may be
// written: the documented fallback, in place, is taken.
TEST(OutputFile, AnImmutableFoldersFileIsWrittenInPlace) {
    TempFolder folder;
    const fs::path fixed = folder / "fixed";
    fs::create_directory(fixed);
    writeFileText(fixed / "old.scene", kOld);
    const FolderFlag immutable(fixed, FS_IMMUTABLE_FL);
    if (!immutable.set()) {
        GTEST_SKIP() << "the file system or this user cannot make " << fixed << " immutable";
    }
    output_file::writeWholeFile((fixed / "old.scene").string(), "new content\n");
    EXPECT_EQ(fileText(fixed / "old.scene"), "new content\n");
    // A new file cannot be made there: told when the file is opened,
    // before anything is written.
    try {
        output_file::OutputFile refused((fixed / "new.scene").string());
        ADD_FAILURE() << "a new file opened in an immutable folder";
    } catch (const output_file::FileError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot write " + (fixed / "new.scene").string() +
                                                 ": the folder " + fixed.string() +
                                                 " is immutable, no file can be made in it");
    }
    EXPECT_EQ(fs::directory_iterator(fixed)->path().filename(), "old.scene");
}

#endif

// Every command with its standard output on a full device (a node of the
// test's own with the full device's numbers) exits 1 and says so.
TEST(StandardOutput, OnAFullDeviceEveryCommandExitsOneAndSaysSo) {
    if (kWindows || !mayActAsRoot()) {
        GTEST_SKIP() << "a full device node is made by root on Linux only";
    }
    TempFolder folder;
    const fs::path full = folder / "full";
#if !defined(_WIN32)
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
#endif
    const std::string scene = (folder / "scene.scene").string();
    writeFileText(scene, sceneText());
    const std::vector<std::vector<std::string>> commands = {
        {"--module", modulePath(), "run", scene},
        {"--module", modulePath(), "describe", scene},
        {"--module", modulePath(), "panel", scene, "Follower", "lag=0.5"},
        {"validate", modulePath(), "--group", "descriptor"},
        {"validate", "--list"},
        {"--version"},
    };
    for (const auto& command : commands) {
        std::string named;
        for (const std::string& argument : command)
            named += " " + argument;
        HostRunOptions options;
        options.standardOutput = full;
        const HostRun run = runDrovelHost(command, folder, options);
        EXPECT_EQ(run.exitCode, 1) << named << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr("drovel-host: cannot write standard output: some of the "
                                       "output was lost: No space left on device"))
            << named;
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"full", "scene.scene"}));
}

} // namespace
} // namespace drovel::test
