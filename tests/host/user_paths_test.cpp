// Paths as users type them: drive letters and backslashes on Windows, a
// blank, letters of any script, paths longer than Windows' 260 characters;
// names that are devices on Windows; a result file another program holds;
// the reason a file cannot be read; the temporary files of a run that is
// ended; and names on a Windows console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/output_file/output_file.h"
#include "host/paths/system_path.h"
#include "host/simulator/scene_file.h"
#include "support/drovel_host_run.h"
#include "support/module_under_test.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace drovel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string textOf(const fs::path& path) {
    return paths::textOf(path);
}

// A path of the test's folder and these names, as a user types it.
std::string typed(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + kSeparator + name;
}

// A path in the test's folder, of a name in UTF-8.
std::string in(const TempFolder& folder, const std::string& name) {
    return typed(textOf(folder.path()), name);
}

std::string demoScene() {
    return fileText(fs::path(DROVEL_SOURCE_DIR) / "examples" / "demo.scene");
}

void makeFolder(const std::string& path) {
    fs::create_directories(paths::pathOf(path));
}

#if defined(_WIN32)
// The C runtime's folder listing (under std::filesystem's iterators) stops
// at 260 characters; the system's own calls, in the \\?\ form, do not.
template <typename Each>
void forEachName(const std::string& folder, Each each) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((paths::widePath(folder + "\\*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            each(paths::narrowText(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

void removeTree(const std::string& folder) {
    forEachName(folder, [&](const std::string& name, bool isFolder) {
        const std::string path = folder + "\\" + name;
        if (isFolder) {
            removeTree(path);
        } else {
            SetFileAttributesW(paths::widePath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(paths::widePath(path).c_str());
        }
    });
    RemoveDirectoryW(paths::widePath(folder).c_str());
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    forEachName(folder, [&](const std::string& name, bool) { names.push_back(name); });
    std::sort(names.begin(), names.end());
    return names;
}
#else
void removeTree(const std::string& folder) {
    fs::remove_all(folder);
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}
#endif

struct UserFolder {
    const char* about;
    // The folder below the test's own, its parts joined by the system's
    // separator; "LONG" stands for parts that make the whole path longer
    // than 260 characters.
    std::vector<std::string> parts;
    enum class Typed {
        Absolute,
        Relative,   // from the test's folder as the working folder
        OtherDrive, // under Wine, by drive Z:, the Unix system's root
    } typed;
    bool moduleThere; // the module file copied into the folder and loaded from it
};

// clang-format off
const UserFolder kUserFolders[] = {
    {"a Latin letter with an accent", {"T\u00e9l\u00e9chargements"}, UserFolder::Typed::Absolute, false},
    {"Cyrillic, typed from the working folder", {"\u041f\u0430\u043f\u043a\u0430"}, UserFolder::Typed::Relative, true},
    {"Japanese and a blank", {"\u65e5\u672c\u8a9e \u30d5\u30a9\u30eb\u30c0"}, UserFolder::Typed::Absolute, true},
    {"blanks, typed from the working folder", {"My Documents", "Drovel runs"}, UserFolder::Typed::Relative, false},
    {"longer than 260 characters", {"LONG"}, UserFolder::Typed::Absolute, true},
    {"by another drive", {"\u00e9t\u00e9"}, UserFolder::Typed::OtherDrive, false},
};
// clang-format on

// The folder as drive Z: names it under Wine; empty elsewhere.
std::string onDriveZ(const std::string& folder) {
#if defined(_WIN32)
    using UnixName = char* (*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName != nullptr ? unixName(paths::widePath(folder).c_str()) : nullptr;
    if (name == nullptr) return {};
    std::string path = std::string("Z:") + name;
    HeapFree(GetProcessHeap(), 0, name);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
#else
    (void)folder;
    return {};
#endif
}

class UserPaths : public ::testing::TestWithParam<UserFolder> {};

// The run reads the scene, loads the module, replaces one result and makes
// another in the folder, as in a plain one: the same CSV, the scene saved
// unchanged, and nothing else left in the folder.
TEST_P(UserPaths, ARunReadsAndWritesInTheFolderAsTyped) {
    static const std::string scene = demoScene();
    // The CSV of the same run in a plain folder, made once for every case.
    static const std::string expectedCsv = [] {
        TempFolder plain;
        writeFileText(plain / "plain.scene", scene);
        const HostRun reference = runDrovelHost(
            {"run", textOf(plain / "plain.scene"), "--csv", textOf(plain / "plain.csv")}, plain);
        EXPECT_EQ(reference.exitCode, 0) << reference.err;
        return fileText(plain / "plain.csv");
    }();
    ASSERT_NE(expectedCsv, "");
    TempFolder folder;

    const UserFolder& user = GetParam();
    std::string inside;
    for (const std::string& part : user.parts) {
        if (part == "LONG") {
            for (int i = 0; i < 5; ++i) {
                inside = typed(inside, "\u00e9tape " + std::to_string(i) + std::string(50, 'x'));
            }
        } else {
            inside = typed(inside, part);
        }
    }
    const std::string absolute = typed(textOf(folder.path()), inside);
    std::string where = user.typed == UserFolder::Typed::Relative ? inside : absolute;
    if (user.typed == UserFolder::Typed::OtherDrive) {
        where = onDriveZ(absolute);
        if (where.empty()) {
            GTEST_SKIP() << "no drive of the Unix system's root here";
        }
    }
    if (std::string(user.about).rfind("longer", 0) == 0) {
        ASSERT_GT(absolute.size(), 260u);
    }
    makeFolder(absolute);
    const std::string sceneName = "\u0441\u0446\u0435\u043d\u0430.scene";
    {
        std::ofstream out(paths::pathOf(typed(absolute, sceneName)), std::ios::binary);
        out << scene;
    }
    {
        std::ofstream out(paths::pathOf(typed(absolute, "out.csv")), std::ios::binary);
        out << "the file as it was\n";
    }
    std::vector<std::string> arguments = {
        "run",    typed(where, sceneName),
        "--csv",  typed(where, "out.csv"),
        "--save", typed(where, "\u043d\u043e\u0432\u0430\u044f.scene"),
        "--html", typed(where, "page.html")};
    std::vector<std::string> expectedNames = {"out.csv", sceneName,
                                              "\u043d\u043e\u0432\u0430\u044f.scene", "page.html"};
    if (user.moduleThere) {
        fs::copy_file(paths::pathOf(modulePath()), paths::pathOf(typed(absolute, "drovel.p")));
        arguments.insert(arguments.begin(), {"--module", typed(where, "drovel.p")});
        expectedNames.push_back("drovel.p");
    }
    HostRunOptions options;
    if (user.typed == UserFolder::Typed::Relative) {
        options.workingFolder = folder.path();
    }
    const HostRun run = runDrovelHost(arguments, folder, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Standard output, a file here, takes the names as UTF-8 bytes.
    EXPECT_THAT(run.out, HasSubstr("scene   " + typed(where, sceneName) + ":"));
    EXPECT_THAT(run.out, HasSubstr("wrote " + typed(where, "out.csv") + "\n"));
    EXPECT_EQ(output_file::readWholeFile(typed(absolute, "out.csv")), expectedCsv);
    EXPECT_EQ(output_file::readWholeFile(typed(absolute, expectedNames[2])), scene);
    // The page is titled with the scene's name.
    EXPECT_THAT(output_file::readWholeFile(typed(absolute, "page.html")),
                HasSubstr("<title>Drovel: " + sceneName + "</title>"));
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(namesIn(absolute), expectedNames);
    removeTree(typed(textOf(folder.path()), inside.substr(0, inside.find(kSeparator))));
}

INSTANTIATE_TEST_SUITE_P(, UserPaths, ::testing::ValuesIn(kUserFolders),
                         [](const ::testing::TestParamInfo<UserFolder>& folder) {
                             return "Folder" + std::to_string(folder.index);
                         });

// Why a scene or a file cannot be read: it is missing, or (on Windows)
// another program holds it open with no sharing.
TEST(ReadFailures, SayWhy) {
    TempFolder folder;
    const std::string missing = in(folder, "missing.scene");
    try {
        simulator::readSceneFile(missing);
        ADD_FAILURE() << "a missing scene was read";
    } catch (const std::exception& error) {
        const std::string message = error.what();
        EXPECT_THAT(message, HasSubstr("cannot read " + missing + ": "));
        EXPECT_GT(message.size(), ("cannot read " + missing + ": ").size());
    }
    EXPECT_THROW(
        {
            try {
                output_file::readWholeFile(missing);
            } catch (const output_file::FileError& error) {
                EXPECT_THAT(error.what(), HasSubstr("cannot read " + missing + ": "));
                throw;
            }
        },
        output_file::FileError);
#if defined(_WIN32)
    const std::string held = textOf(folder / "held.scene");
    writeFileText(folder / "held.scene", demoScene());
    HANDLE handle = CreateFileW(paths::widePath(held).c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    try {
        simulator::readSceneFile(held);
        ADD_FAILURE() << "a scene held open with no sharing was read";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr("cannot read " + held + ": " +
                                            paths::windowsMessage(ERROR_SHARING_VIOLATION)));
    }
    CloseHandle(handle);
#endif
}

#if defined(_WIN32)

std::string refusalOf(const std::string& path) {
    try {
        output_file::OutputFile file(path);
        file.write("text\n");
        file.commit();
    } catch (const output_file::FileError& error) {
        return error.what();
    }
    return {};
}

// The names that are devices in every folder and with any extension are
// refused as results, saying why, and nothing is made; NUL alone is the
// null device a user names on purpose, and takes the result. A data stream
// of a file (out.csv:notes) is refused too.
TEST(ResultPaths, DeviceNamesAreRefusedButNulAloneIsTheNullDevice) {
    TempFolder folder;
    const char* const kDevices[][2] = {
        {"aux.csv", "AUX"},     {"AUX", "AUX"},
        {"Con.txt", "CON"},     {"nul.csv", "NUL"},
        {"com1", "COM1"},       {"LPT9.log", "LPT9"},
        {"aux .csv", "AUX"},    {"prn.tar.gz", "PRN"},
        {"AUX.", "AUX"},        {"com\u00b9.svg", "COM\u00b9"},
        {"conout$", "CONOUT$"},
    };
    for (const auto& [name, device] : kDevices) {
        const std::string path = in(folder, name);
        EXPECT_EQ(refusalOf(path), "cannot write " + path + ": " + device +
                                       " is the name of a device on Windows, in every folder "
                                       "and with any extension: no file can be named so, give "
                                       "another name")
            << name;
    }
    // Nor is a data stream of a file, which no rename puts in place.
    for (const std::string name : {"out.csv:notes", "out.csv::$DATA"}) {
        const std::string path = in(folder, name);
        EXPECT_EQ(refusalOf(path), "cannot write " + path +
                                       ": a colon in a file name names a data stream of a file "
                                       "on Windows, not a file: give a name without one")
            << name;
    }
    for (const std::string name : {"com0.csv", "LPT10", "auxiliary.csv", "con-1.txt"}) {
        EXPECT_EQ(refusalOf(in(folder, name)), "") << name;
        fs::remove(paths::pathOf(in(folder, name)));
    }
    for (const std::string& path :
         {std::string("NUL"), std::string("nul"), textOf(folder / "NUL")}) {
        EXPECT_EQ(refusalOf(path), "") << path;
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{});

    // The command's own exit code and message, with no file made.
    writeFileText(folder / "demo.scene", demoScene());
    HostRunOptions options;
    options.workingFolder = folder.path();
    const HostRun run =
        runDrovelHost({"run", textOf(folder / "demo.scene"), "--csv", "aux.csv"}, folder, options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("cannot write aux.csv: AUX is the name of a device"));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"demo.scene"});
}

// A short 8.3 name, a trailing backslash and the \\?\ form name the file
// itself, not a link to it; a path longer than 260 characters is written
// in either form.
TEST(ResultPaths, ShortNamesTrailingBackslashesAndTheLongFormAreNoLinks) {
    TempFolder folder;
    const std::string longFolder = in(folder, "T\u00e9l\u00e9chargements et r\u00e9sultats");
    makeFolder(longFolder);
    const std::string file = longFolder + "\\old.csv";
    writeFileText(paths::pathOf(file), "the file as it was\n");
    SetFileAttributesW(paths::widePath(file).c_str(), FILE_ATTRIBUTE_READONLY);
    std::wstring shortName(MAX_PATH, L'\0');
    shortName.resize(
        GetShortPathNameW(paths::widePath(longFolder).c_str(), shortName.data(), MAX_PATH));
    const std::string shortFolder = paths::narrowText(shortName);
    ASSERT_NE(shortFolder, longFolder) << "the system made no 8.3 name";

    EXPECT_EQ(refusalOf(shortFolder + "\\old.csv"),
              "cannot write " + shortFolder + "\\old.csv: it is read-only");
    EXPECT_EQ(refusalOf(longFolder + "\\"), "cannot write " + longFolder + "\\: it is a folder");
    EXPECT_EQ(refusalOf("\\\\?\\" + file), "cannot write \\\\?\\" + file + ": it is read-only");

    std::string deep = longFolder;
    while (deep.size() < 300) {
        deep += "\\\u0434\u0430\u043b\u0435\u0435 " + std::string(40, 'y');
    }
    makeFolder(deep);
    for (const std::string& path : {deep + "\\made.csv", "\\\\?\\" + deep + "\\prefixed.csv"}) {
        EXPECT_EQ(refusalOf(path), "") << path;
        EXPECT_EQ(refusalOf(path), "") << path << " (replaced)";
    }
    EXPECT_EQ(namesIn(deep), (std::vector<std::string>{"made.csv", "prefixed.csv"}));
    removeTree(longFolder);
}

// A result file that another program holds open is told before the run,
// and left as it was: the system writes no file opened with no sharing of
// writes, and renames over no open file.
TEST(ResultPaths, AFileHeldOpenElsewhereIsToldBeforeTheRun) {
    TempFolder folder;
    const std::string path = textOf(folder / "held.csv");
    writeFileText(folder / "held.csv", "the file as it was\n");
    struct Hold {
        const char* about;
        DWORD share;
    };
    const Hold kHolds[] = {
        {"reading shared only", FILE_SHARE_READ},
        {"no deletion shared", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"everything shared", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    for (const Hold& hold : kHolds) {
        HANDLE handle = CreateFileW(paths::widePath(path).c_str(), GENERIC_READ, hold.share,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << hold.about;
        EXPECT_THAT(refusalOf(path),
                    HasSubstr("cannot write " + path + ": another program has it open ("))
            << hold.about;
        EXPECT_EQ(fileText(folder / "held.csv"), "the file as it was\n") << hold.about;
        if (hold.share == FILE_SHARE_READ) {
            writeFileText(folder / "demo.scene", demoScene());
            const HostRun run =
                runDrovelHost({"run", textOf(folder / "demo.scene"), "--csv", path}, folder);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_THAT(run.err, HasSubstr("another program has it open"));
            EXPECT_EQ(run.out, "") << "the run was worked out first";
            fs::remove(folder / "demo.scene");
        }
        CloseHandle(handle);
    }
    EXPECT_EQ(refusalOf(path), "") << "once closed there";
    EXPECT_EQ(fileText(folder / "held.csv"), "text\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"held.csv"});
}

// A run ended as taskkill /f ends it, with no handler run, leaves none of
// its temporary files: each is removed with its last handle until it is
// put in place.
TEST(EndedRun, LeavesNoTemporaryFile) {
    TempFolder folder;
    std::string scene = demoScene();
    const std::string frames = "frames 0 96";
    scene.replace(scene.find(frames), frames.size(), "frames 0 4000000");
    writeFileText(folder / "long.scene", scene);
    bool seen = false;
    HostRunOptions options;
    options.standardOutput = folder / "table.txt";
    writeFileText(folder / "table.txt", "");
    options.endWhen = [&] {
        for (const std::string& name : folder.names()) {
            seen = seen || (name != "long.scene" && name != "table.txt" && name[0] == '.' &&
                            name.find("drovel-host.") != 0);
        }
        return seen;
    };
    const HostRun run =
        runDrovelHost({"run", textOf(folder / "long.scene"), "--csv", textOf(folder / "long.csv"),
                       "--save", textOf(folder / "saved.scene")},
                      folder, options);
    ASSERT_TRUE(seen) << "the run ended before its temporary file was seen: " << run.err;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"long.scene", "table.txt"}));
}

// On a console, names show as they are (the console given UTF-8 for the
// run), and the console's own code page is given back at the end. Runs
// where the tests have a console (a terminal, under Wine); elsewhere it is
// skipped.
TEST(Console, ShowsNamesAsTheyAreAndGivesTheCodePageBack) {
    const UINT own = GetConsoleOutputCP();
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (own == 0 || screen == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "no console";
    }
    ASSERT_NE(own, static_cast<UINT>(CP_UTF8)) << "the console is in UTF-8 already";
    // Wide and tall enough for all the run prints, none of it scrolled away.
    SetConsoleScreenBufferSize(screen, COORD{400, 200});
    TempFolder folder;
    const std::string name = "\u041f\u0430\u043f\u043a\u0430 \u65e5\u672c T\u00e9l\u00e9.scene";
    writeFileText(paths::pathOf(in(folder, name)), demoScene());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    std::wstring line = L"\"" + paths::wideText(drovelHostPath()) + L"\" run --step 1000 \"" +
                        paths::widePath(in(folder, name)) + L"\"";
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &process));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(GetConsoleOutputCP(), own);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
    std::wstring shown(static_cast<std::size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1),
                       L' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()), COORD{0, 0},
                                &got);
    CloseHandle(screen);
    shown.resize(got);
    EXPECT_NE(shown.find(paths::wideText(name)), std::wstring::npos) << paths::narrowText(shown);
}

#endif

} // namespace
} // namespace drovel::test
