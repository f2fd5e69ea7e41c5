// A module file that is not a library this program can load (cut short,
// not a library at all, for another machine) is refused before the system's
// loader sees it: the loader would map pages past the end of a cut file and
// bring the process down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/testhost/module_library.h"
#include "support/drovel_host_run.h"
#include "support/module_under_test.h"

namespace drovel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Where the header names the machine, and another machine to name there.
#if defined(_WIN32)
constexpr char kNotALibrary[] = "it is not a Windows DLL";
std::size_t machineOffset(const std::string& file) {
    const auto at = [&](std::size_t offset) { return static_cast<unsigned char>(file[offset]); };
    return (at(0x3c) | at(0x3d) << 8 | at(0x3e) << 16 | static_cast<std::size_t>(at(0x3f)) << 24) +
           4;
}
#if defined(_WIN64)
constexpr unsigned kOtherMachine = 0x14c;
constexpr char kOtherMachineReason[] = "it is for i386, this program runs on x86-64";
#else
constexpr unsigned kOtherMachine = 0x8664;
constexpr char kOtherMachineReason[] = "it is for x86-64, this program runs on i386";
#endif
#else
constexpr char kNotALibrary[] = "it is not an ELF shared object";
std::size_t machineOffset(const std::string&) {
    return 18; // e_machine
}
constexpr unsigned kOtherMachine = 183;
constexpr char kOtherMachineReason[] = "it is for AArch64, this program runs on x86-64";
#endif

struct Damaged {
    std::string about;
    std::string content;
    std::string reason; // empty: any reason
};

std::vector<Damaged> damagedCopies() {
    const std::string build = fileText(modulePath());
    std::vector<Damaged> copies;
    for (std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{1024}, std::size_t{4096},
          std::size_t{8192}, std::size_t{16384}, std::size_t{20480}, build.size() - 1}) {
        copies.push_back({"cut to " + std::to_string(length) + " bytes", build.substr(0, length),
                          length <= 1 ? kNotALibrary : ""});
    }
    copies.push_back({"a text file", "not a module\n", kNotALibrary});
    std::string otherMachine = build;
    const std::size_t at = machineOffset(build);
    otherMachine[at] = static_cast<char>(kOtherMachine & 0xff);
    otherMachine[at + 1] = static_cast<char>(kOtherMachine >> 8);
    copies.push_back({"for another machine", otherMachine, kOtherMachineReason});
    return copies;
}

TEST(ModuleFile, ACopyCutShortOrForAnotherMachineIsRefusedBeforeItLoads) {
    TempFolder folder;
    for (const Damaged& damaged : damagedCopies()) {
        const fs::path copy = folder / "drovel.p";
        writeFileText(copy, damaged.content);
        std::string error;
        EXPECT_EQ(testhost::ModuleLibrary::open(copy.string(), error), nullptr) << damaged.about;
        const std::string refusal = copy.string() + ": not a loadable module for this machine: ";
        EXPECT_EQ(error.substr(0, refusal.size()), refusal) << damaged.about << ": " << error;
        if (!damaged.reason.empty()) {
            EXPECT_EQ(error.substr(std::min(refusal.size(), error.size())), damaged.reason)
                << damaged.about;
        } else {
            EXPECT_THAT(error, HasSubstr("it is cut short")) << damaged.about;
        }
    }
}

TEST(ModuleFile, AFolderOrAMissingFileIsRefused) {
    TempFolder folder;
    std::string error;
    EXPECT_EQ(testhost::ModuleLibrary::open(folder.path().string(), error), nullptr);
    EXPECT_EQ(error, folder.path().string() + ": not a loadable module for this machine: it is a "
                                              "folder");
    EXPECT_EQ(testhost::ModuleLibrary::open((folder / "missing.p").string(), error), nullptr);
    EXPECT_THAT(error, HasSubstr("cannot load " + (folder / "missing.p").string() + ": "));
}

// Little-endian fields of the module file, as the tests change them.
std::uint64_t fieldAt(const std::string& file, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = value << 8 | static_cast<unsigned char>(file.at(offset + i));
    }
    return value;
}

void setField(std::string& file, std::size_t offset, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i) {
        file.at(offset + i) = static_cast<char>(value >> (8 * i) & 0xff);
    }
}

// One table entry of the module's own file changed to point far outside
// it, as a damaged download or a hostile file has it; what the refusal
// names.
struct Corruption {
    std::string about;
    std::size_t offset = 0; // of the 4 bytes changed
    std::string names;
};

#if defined(_WIN32)

// The PE file's data directories: the export (0) and import (1) ones, and
// the first import's name, each an RVA.
std::vector<Corruption> corruptions(const std::string& file) {
    const std::size_t pe = fieldAt(file, 0x3c, 4);
    const std::size_t optional = pe + 24;
    const bool sixtyFour = fieldAt(file, optional, 2) == 0x20b;
    const std::size_t directories = optional + (sixtyFour ? 112 : 96);
    const std::size_t sections = optional + fieldAt(file, pe + 20, 2);
    auto offsetOf = [&](std::uint64_t rva) -> std::size_t {
        for (std::size_t at = sections; at < sections + 40 * fieldAt(file, pe + 6, 2); at += 40) {
            const std::uint64_t address = fieldAt(file, at + 12, 4),
                                raw = fieldAt(file, at + 16, 4);
            if (rva >= address && rva < address + raw) {
                return fieldAt(file, at + 20, 4) + (rva - address);
            }
        }
        ADD_FAILURE() << "RVA " << rva << " is in no section";
        return 0;
    };
    const std::size_t exports = offsetOf(fieldAt(file, directories, 4));
    const std::size_t imports = offsetOf(fieldAt(file, directories + 8, 4));
    return {
        {"the export directory", directories, "its export directory"},
        {"the export directory's table of names", exports + 32, "its table of exported names"},
        {"the export directory's table of functions", exports + 28,
         "its table of exported functions"},
        {"the import directory", directories + 8, "its import directory"},
        {"the first import's library name", imports + 12, "its import 0's library name"},
        {"the first import's table of names", imports, "its import 0's table of names"},
    };
}

#else

// The entries of the dynamic section, found through the program headers.
std::vector<Corruption> corruptions(const std::string& file) {
    const bool sixtyFour = file.at(4) == 2;
    const std::size_t word = sixtyFour ? 8 : 4;
    const std::size_t programs = fieldAt(file, sixtyFour ? 32 : 28, word);
    const std::size_t count = fieldAt(file, sixtyFour ? 56 : 44, 2);
    std::size_t dynamic = 0, dynamicSize = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = programs + i * (sixtyFour ? 56 : 32);
        if (fieldAt(file, at, 4) == 2) { // PT_DYNAMIC
            dynamic = fieldAt(file, at + (sixtyFour ? 8 : 4), word);
            dynamicSize = fieldAt(file, at + (sixtyFour ? 32 : 16), word);
        }
    }
    EXPECT_NE(dynamic, 0u) << "the module has no dynamic section";
    const std::pair<std::uint64_t, const char*> tags[] = {
        {1, "DT_NEEDED"},      {5, "DT_STRTAB"},
        {10, "DT_STRTAB"}, // DT_STRSZ: its size
        {6, "DT_SYMTAB"},      {0x6ffffef5, "DT_GNU_HASH"},
        {4, "DT_HASH"},        {7, "DT_RELA"},
        {17, "DT_REL"},        {23, "DT_JMPREL"},
        {25, "DT_INIT_ARRAY"}, {26, "DT_FINI_ARRAY"},
        {12, "DT_INIT"},       {13, "DT_FINI"},
    };
    std::vector<Corruption> found;
    for (const auto& [tag, names] : tags) {
        for (std::size_t at = dynamic; at + 2 * word <= dynamic + dynamicSize; at += 2 * word) {
            if (fieldAt(file, at, word) == tag) {
                found.push_back({"the value of dynamic entry " + std::to_string(tag), at + word,
                                 std::string("its dynamic entry ") + names});
                break;
            }
        }
    }
    EXPECT_GE(found.size(), 9u) << "the module lacks dynamic entries every build has";
    return found;
}

#endif

// The system's loader trusts these tables: a file that points them outside
// itself crashed it (exit 139). Each is refused, naming the entry.
TEST(ModuleFile, AnEntryOfTheTablesTheLoaderFollowsThatPointsOutsideTheFileIsRefused) {
    TempFolder folder;
    const std::string build = fileText(modulePath());
    const std::string scene = (folder / "scene.scene").string();
    writeFileText(scene, "object Leader\nend\n");
    const std::string copy = (folder / "damaged.p").string();
    const std::string refusal =
        "drovel-host: " + copy + ": not a loadable module for this machine: ";
    for (const Corruption& corruption : corruptions(build)) {
        std::string damaged = build;
        setField(damaged, corruption.offset, 4, 0x41414141);
        writeFileText(copy, damaged);
        const HostRun run = runDrovelHost({"--module", copy, "describe", scene}, folder);
        EXPECT_EQ(run.exitCode, 1) << corruption.about << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr(refusal + corruption.names)) << corruption.about;
    }
}

// As a user meets it: validate and run --module on the copy end with exit
// code 1 and the reason, not with a crash in the loader.
TEST(ModuleFile, ValidateAndRunRefuseACopyCutShort) {
    TempFolder folder;
    const std::string build = fileText(modulePath());
    const std::string scene = (folder / "scene.scene").string();
    writeFileText(scene, "object Leader\nend\n");
    const std::string copy = (folder / "cut.p").string();
    const std::string refusal = copy + ": not a loadable module for this machine: ";
    for (std::size_t length :
         {std::size_t{1}, std::size_t{4096}, std::size_t{20480}, build.size() - 1}) {
        writeFileText(copy, build.substr(0, length));
        const HostRun validate = runDrovelHost({"validate", copy}, folder);
        EXPECT_EQ(validate.exitCode, 1) << length << " bytes: " << validate.err;
        EXPECT_THAT(validate.out, HasSubstr("descriptor/loads"));
        EXPECT_THAT(validate.out, HasSubstr("FAIL"));
        EXPECT_THAT(validate.out, HasSubstr("got " + refusal)) << length << " bytes";

        const HostRun run = runDrovelHost({"--module", copy, "run", scene}, folder);
        EXPECT_EQ(run.exitCode, 1) << length << " bytes: " << run.err;
        EXPECT_THAT(run.err, HasSubstr("drovel-host: " + refusal)) << length << " bytes";
    }
}

} // namespace
} // namespace drovel::test
