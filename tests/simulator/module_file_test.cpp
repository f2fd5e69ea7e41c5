// A module file that is not a library this program can load (cut short,
// not a library at all, for another machine) is refused before the system's
// loader sees it: the loader would map pages past the end of a cut file and
// bring the process down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
// In a Windows image the four bytes at 0x3c hold the offset of the PE header, lowest byte first,
// and the machine field follows that header's four-byte signature. Bytes 80 00 00 00 give 0x80, so
// the machine is at 0x84.
std::size_t machineOffset(const std::string& file) {
    // Without the cast a byte from 0x80 up could be negative as a char and spoil the bits joined
    // to it.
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
    // The field follows the 16 identification bytes and the two-byte file type.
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
    // The cuts run from an empty file to one that lacks its last byte alone. substr returns the
    // whole text when the length is beyond its end, so the fixed lengths cut something off only
    // while the build is longer than 20480 bytes.
    for (std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{1024}, std::size_t{4096},
          std::size_t{8192}, std::size_t{16384}, std::size_t{20480}, build.size() - 1}) {
        // With no byte or one byte left, the file cannot be recognised as a library at all; from
        // 64 bytes on, the reason is left empty here and the test looks for the cut instead.
        copies.push_back({"cut to " + std::to_string(length) + " bytes", build.substr(0, length),
                          length <= 1 ? kNotALibrary : ""});
    }
    copies.push_back({"a text file", "not a module\n", kNotALibrary});
    std::string otherMachine = build;
    const std::size_t at = machineOffset(build);
    // The field is two bytes, lowest first: 183 is written as b7 00, and 0x8664 as 64 86. The rest
    // of the copy stays as built, so the machine is the one thing to refuse.
    otherMachine[at] = static_cast<char>(kOtherMachine & 0xff);
    otherMachine[at + 1] = static_cast<char>(kOtherMachine >> 8);
    copies.push_back({"for another machine", otherMachine, kOtherMachineReason});
    return copies;
}

TEST(ModuleFile, ACopyCutShortOrForAnotherMachineIsRefusedBeforeItLoads) {
    TempFolder folder;
    for (const Damaged& damaged : damagedCopies()) {
        // Each damaged copy overwrites the one before under the same name.
        const fs::path copy = folder / "drovel.p";
        writeFileText(copy, damaged.content);
        std::string error;
        EXPECT_EQ(host::ModuleLibrary::open(copy.string(), error), nullptr) << damaged.about;
        const std::string refusal = copy.string() + ": not a loadable module for this machine: ";
        // Comparing the leading part, not searching for it, also proves that nothing comes before
        // the path.
        EXPECT_EQ(error.substr(0, refusal.size()), refusal) << damaged.about << ": " << error;
        if (!damaged.reason.empty()) {
            // The check above does not end the test when it fails, so the error may be shorter
            // than the prefix; min keeps substr from throwing then.
            EXPECT_EQ(error.substr(std::min(refusal.size(), error.size())), damaged.reason)
                << damaged.about;
        } else {
            // An empty reason belongs to the longer cuts, whose message must still say what is
            // wrong with them.
            EXPECT_THAT(error, HasSubstr("it is cut short")) << damaged.about;
        }
    }
}

TEST(ModuleFile, AFolderOrAMissingFileIsRefused) {
    TempFolder folder;
    std::string error;
    EXPECT_EQ(host::ModuleLibrary::open(folder.path().string(), error), nullptr);
    EXPECT_EQ(error, folder.path().string() + ": not a loadable module for this machine: it is a "
                                              "folder");
    EXPECT_EQ(host::ModuleLibrary::open((folder / "missing.p").string(), error), nullptr);
    // A missing file is reported with another prefix than a damaged one, and the text after the
    // colon is left open.
    EXPECT_THAT(error, HasSubstr("cannot load " + (folder / "missing.p").string() + ": "));
}

// As a user meets it: validate and run --module on the copy end with exit
// code 1 and the reason, not with a crash in the loader.
TEST(ModuleFile, ValidateAndRunRefuseACopyCutShort) {
    TempFolder folder;
    const std::string build = fileText(modulePath());
    const std::string scene = (folder / "scene.scene").string();
    // The scene holds no modifier, so run must refuse the module file even where no object uses
    // it.
    writeFileText(scene, "object Leader\nend\n");
    const std::string copy = (folder / "cut.p").string();
    const std::string refusal = copy + ": not a loadable module for this machine: ";
    // One byte and the longer cuts are refused for different reasons, so only the common prefix is
    // compared below.
    for (std::size_t length :
         {std::size_t{1}, std::size_t{4096}, std::size_t{20480}, build.size() - 1}) {
        writeFileText(copy, build.substr(0, length));
        const HostRun validate = runDrovelHost({"validate", copy}, folder);
        EXPECT_EQ(validate.exitCode, 1) << length << " bytes: " << validate.err;
        // validate reports the refusal on its standard output, as a failed check; run writes it to
        // the error output behind the program's name.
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
