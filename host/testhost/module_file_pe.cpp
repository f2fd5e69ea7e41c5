// The checks of a DLL: its headers and sections, and the export and import
// directories the loader reads.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/testhost/module_file_format.h"

namespace drovel::testhost::module_file {

namespace {

// Decides whether a file is a DLL this process could load, and returns a message for the first
// obstacle or an empty string. peProblem walks the chain of headers, each giving the position or
// size of the next: the MZ header, the PE and COFF headers, the optional header and the section
// table. The sections then go into a PeImage, which maps image addresses to file offsets, and
// exportProblem and importProblem follow the two directories through it. The COFF symbol and
// string tables are measured last, if the file has them.
std::string peMachineName(unsigned machine) {
    switch (machine) {
    case 0x14c: return "i386";
    case 0x1c4: return "ARM";
    case 0x8664: return "x86-64";
    case 0xaa64: return "ARM64";
    default: return "machine " + std::to_string(machine);
    }
}

// The loader reads the import and export directories at the addresses the
// headers give, through the section table, without asking whether they lie
// in the file: each table and name is checked here.
struct PeImage {
    struct Section {
        // peProblem fills this by position, so the order of the members has to match its braces.
        std::uint64_t address = 0, memorySize = 0, offset = 0, fileSize = 0;
    };
    FileBytes& file;
    std::vector<Section> sections;

    // The file offset of [rva, rva + length) when it lies in the file's part
    // of one section.
    std::optional<std::uint64_t> fileOffset(std::uint64_t rva, std::uint64_t length) const {
        for (const Section& section : sections) {
            // Subtracting before comparing avoids a sum that could wrap. In a section at 0x2000
            // with 0x400 file bytes, 0x23fc with length 4 fits and with length 5 does not.
            if (rva >= section.address && rva - section.address <= section.fileSize &&
                length <= section.fileSize - (rva - section.address)) {
                return section.offset + (rva - section.address);
            }
        }
        return std::nullopt;
    }
    // Tells whether an address exists once the image is loaded, even if the file has no bytes for
    // it, as with uninitialised data.
    bool inImage(std::uint64_t rva) const {
        for (const Section& section : sections) {
            // The size in memory can be smaller than the size in the file, which is padded to the
            // file alignment, or larger when a zero-filled tail follows; the larger of the two is
            // used.
            const std::uint64_t extent = std::max(section.memorySize, section.fileSize);
            if (rva >= section.address && rva - section.address < extent) {
                return true;
            }
        }
        return false;
    }
    std::vector<unsigned char> bytesAt(std::uint64_t rva, std::uint64_t length) const {
        const std::optional<std::uint64_t> offset = fileOffset(rva, length);
        return offset ? file.read(*offset, length) : std::vector<unsigned char>{};
    }
    // Whether a NUL-terminated name begins at rva, within one section.
    bool holdsName(std::uint64_t rva) const {
        // The length counts the NUL, so a name may have at most 4095 characters. Reading one byte
        // at a time means a short name near the end of a section is not refused for lack of bytes
        // after it.
        for (std::uint64_t length = 1; length <= 4096; ++length) {
            const std::vector<unsigned char> bytes = bytesAt(rva + length - 1, 1);
            if (bytes.empty()) return false;
            if (bytes[0] == 0) return true;
        }
        return false;
    }

    std::string exportProblem(std::pair<std::uint64_t, std::uint64_t> directory) const;
    std::string importProblem(std::pair<std::uint64_t, std::uint64_t> directory,
                              bool sixtyFour) const;
};

std::string outsideTheFile(const std::string& what, std::uint64_t rva) {
    return what + " at " + hex(rva) + " lies outside the file's sections";
}

std::string PeImage::exportProblem(std::pair<std::uint64_t, std::uint64_t> directory) const {
    const auto [rva, size] = directory;
    // Address zero is how peProblem's lookup reports an absent directory, and a DLL without
    // exports is acceptable.
    if (rva == 0) {
        return {};
    }
    const std::vector<unsigned char> bytes = bytesAt(rva, 40);
    if (bytes.empty() || size < 40) {
        return outsideTheFile("its export directory", rva);
    }
    // PE fields are little-endian, which is what Fields assumes when no byte order is given.
    const Fields exports{bytes};
    const std::uint64_t name = exports.u32(12), functions = exports.u32(20);
    const std::uint64_t names = exports.u32(24), functionTable = exports.u32(28);
    const std::uint64_t nameTable = exports.u32(32), ordinalTable = exports.u32(36);
    if (!holdsName(name)) {
        return outsideTheFile("its export directory's name", name);
    }
    // Every function and name takes at least one byte of table, so a count above the file size
    // cannot be true. Checking it first gives a clearer message than a table that does not fit.
    if (functions > file.size() || names > file.size()) {
        return "its export directory counts " + std::to_string(functions) + " functions and " +
               std::to_string(names) + " names, more than the file can hold";
    }
    const std::vector<unsigned char> addresses = bytesAt(functionTable, functions * 4);
    // With no functions the table reads as empty without being at fault.
    if (functions != 0 && addresses.empty()) {
        return outsideTheFile("its table of exported functions", functionTable);
    }
    for (std::uint64_t i = 0; i < functions; ++i) {
        const std::uint64_t function = Fields{addresses}.u32(static_cast<std::size_t>(i * 4));
        // Zero marks an ordinal that is not in use. Others need only exist in memory, since
        // exported data may have no bytes in the file; a forwarder passes too, as its address
        // leads to a string within the image.
        if (function != 0 && !inImage(function)) {
            return outsideTheFile("its exported function " + std::to_string(i), function);
        }
    }
    const std::vector<unsigned char> nameRvas = bytesAt(nameTable, names * 4);
    const std::vector<unsigned char> ordinals = bytesAt(ordinalTable, names * 2);
    if (names != 0 && (nameRvas.empty() || ordinals.empty())) {
        return outsideTheFile(nameRvas.empty() ? "its table of exported names"
                                               : "its table of exported ordinals",
                              nameRvas.empty() ? nameTable : ordinalTable);
    }
    for (std::uint64_t i = 0; i < names; ++i) {
        const std::uint64_t text = Fields{nameRvas}.u32(static_cast<std::size_t>(i * 4));
        if (!holdsName(text)) {
            return outsideTheFile("its exported name " + std::to_string(i), text);
        }
        // The stored number is a plain index into the function table, without the ordinal base
        // added. With 5 functions, index 4 is accepted and 5 is refused.
        if (Fields{ordinals}.u16(static_cast<std::size_t>(i * 2)) >= functions) {
            return "its exported name " + std::to_string(i) + " leads to function " +
                   std::to_string(Fields{ordinals}.u16(static_cast<std::size_t>(i * 2))) +
                   ", past the " + std::to_string(functions) + " it exports";
        }
    }
    return {};
}

std::string PeImage::importProblem(std::pair<std::uint64_t, std::uint64_t> directory,
                                   bool sixtyFour) const {
    const std::uint64_t rva = directory.first;
    // As with exports, zero means there is no directory, and a DLL may import nothing.
    if (rva == 0) {
        return {};
    }
    const std::uint64_t thunkSize = sixtyFour ? 8 : 4;
    // The top bit of a thunk says the import is by ordinal, so there is no name to look for.
    const std::uint64_t ordinalFlag = std::uint64_t{1} << (sixtyFour ? 63 : 31);
    // At most one descriptor for each 20 bytes of the file: a table
    // without its closing zero entry runs off the sections first.
    for (std::uint64_t index = 0; index <= file.size() / 20; ++index) {
        const std::vector<unsigned char> bytes = bytesAt(rva + index * 20, 20);
        if (bytes.empty()) {
            return outsideTheFile("its import directory's entry " + std::to_string(index),
                                  rva + index * 20);
        }
        const Fields entry{bytes};
        const std::uint64_t lookup = entry.u32(0), name = entry.u32(12), bound = entry.u32(16);
        // The loop's normal end: the closing descriptor, recognised by these three fields being
        // zero.
        if (lookup == 0 && name == 0 && bound == 0) {
            return {};
        }
        const std::string which = "its import " + std::to_string(index);
        if (!holdsName(name)) {
            return outsideTheFile(which + "'s library name", name);
        }
        // The lookup table may be absent; the address table then serves, as in the file it holds
        // the same entries until the loader overwrites them.
        const std::uint64_t thunks = lookup != 0 ? lookup : bound;
        // No count is stored, so the walk goes on to a zero thunk or until the address leaves the
        // sections. The latter always comes in the end because the address grows with each step.
        for (std::uint64_t at = thunks;; at += thunkSize) {
            const std::vector<unsigned char> thunk = bytesAt(at, thunkSize);
            if (thunk.empty()) {
                return outsideTheFile(which + "'s table of names", at);
            }
            const std::uint64_t value = Fields{thunk}.get(0, static_cast<std::size_t>(thunkSize));
            if (value == 0) break;
            // By name: a two-byte hint, then the name.
            if ((value & ordinalFlag) == 0 &&
                (bytesAt(value & 0x7fffffff, 2).empty() || !holdsName((value & 0x7fffffff) + 2))) {
                return outsideTheFile(which + "'s imported name", value & 0x7fffffff);
            }
        }
        // The loader writes the resolved addresses here, so this table has to exist even when the
        // names came from the lookup table.
        if (bound != 0 && bytesAt(bound, thunkSize).empty()) {
            return outsideTheFile(which + "'s table of addresses", bound);
        }
    }
    return "its import directory has no closing entry";
}

} // namespace

std::string peProblem(FileBytes& file) {
    const std::uint64_t size = file.size();
    // Limited to the file's size so that a shorter file can still be told apart by its first two
    // bytes.
    const std::vector<unsigned char> dos = file.read(0, std::min<std::uint64_t>(size, 64));
    if (dos.size() < 2 || dos[0] != 'M' || dos[1] != 'Z') {
        const std::string other = otherFormat(dos);
        return other.empty() ? "it is not a Windows DLL" : other;
    }
    if (dos.size() < 64) {
        return pastTheEnd("its MZ header", 64, size);
    }
    // The last four bytes of the 64-byte MZ header hold the offset of the PE header.
    const std::uint64_t peOffset = Fields{dos}.u32(0x3c);
    // These are the four-byte signature and the 20-byte COFF header. The offset is a 32-bit value
    // held in 64 bits, so adding to it here and below cannot wrap.
    const std::vector<unsigned char> coffBytes = file.read(peOffset, 24);
    if (coffBytes.empty()) {
        return pastTheEnd("its PE header", peOffset + 24, size);
    }
    if (std::memcmp(coffBytes.data(), "PE\0\0", 4) != 0) {
        return "it is a DOS program, not a Windows DLL";
    }
    const Fields coff{coffBytes};
    const std::uint64_t machine = coff.u16(4);
    if (kPeMachine != 0 && machine != kPeMachine) {
        return "it is for " + peMachineName(static_cast<unsigned>(machine)) +
               ", this program runs on " + peMachineName(kPeMachine);
    }
    const std::uint64_t sectionCount = coff.u16(6);
    const std::uint64_t symbolTable = coff.u32(12), symbolCount = coff.u32(16);
    const std::uint64_t optionalSize = coff.u16(20), characteristics = coff.u16(22);
    // This bit of the characteristics marks a DLL; ordinary programs share the rest of the format.
    if ((characteristics & 0x2000) == 0) {
        return "it is a program, not a DLL";
    }
    const std::uint64_t optionalOffset = peOffset + 24;
    const std::vector<unsigned char> optionalBytes = file.read(optionalOffset, optionalSize);
    // At least 64 bytes are needed because the field at offset 60, read below, ends there. The
    // size is tested again to choose the message, as a size of zero reads as empty too.
    if (optionalBytes.empty() || optionalSize < 64) {
        return optionalSize < 64
                   ? "its optional header is missing"
                   : pastTheEnd("its optional header", optionalOffset + optionalSize, size);
    }
    const Fields optional{optionalBytes};
    const std::uint64_t magic = optional.u16(0);
    // 0x10b is the 32-bit form of the header and 0x20b the 64-bit one; the position of the
    // directories depends on it.
    if (magic != 0x10b && magic != 0x20b) {
        return "its optional header's magic number is " + std::to_string(magic);
    }
    if ((magic == 0x20b) != kSixtyFourBit) {
        return "it is a " + bits(magic == 0x20b) + " DLL, this program is " + bits(kSixtyFourBit);
    }
    const std::uint64_t headersSize = optional.u32(60);
    if (headersSize > size) {
        return pastTheEnd("its headers", headersSize, size);
    }
    const std::uint64_t tableOffset = optionalOffset + optionalSize;
    const std::vector<unsigned char> tableBytes = file.read(tableOffset, sectionCount * 40);
    // Tested before the bytes are, because a table of no sections reads as empty and would
    // otherwise be reported as cut short.
    if (sectionCount == 0) {
        return "it has no sections";
    }
    if (tableBytes.empty()) {
        return pastTheEnd("its section table", tableOffset + sectionCount * 40, size);
    }
    const Fields table{tableBytes};
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::size_t base = static_cast<std::size_t>(i * 40);
        const std::uint64_t rawSize = table.u32(base + 16), rawOffset = table.u32(base + 20);
        // A section with no raw data, such as uninitialised data, takes no room in the file, so
        // its offset is not judged.
        if (rawSize != 0 && !file.holds(rawOffset, rawSize)) {
            // The name field is eight bytes and has no NUL when the name fills it, hence the
            // bounded length.
            const std::string name(reinterpret_cast<const char*>(&tableBytes[base]),
                                   strnlen(reinterpret_cast<const char*>(&tableBytes[base]), 8));
            return pastTheEnd("its section " + name, endOf(rawOffset, rawSize), size);
        }
    }
    PeImage image{file, {}};
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::size_t base = static_cast<std::size_t>(i * 40);
        image.sections.push_back({table.u32(base + 12), table.u32(base + 8), table.u32(base + 20),
                                  table.u32(base + 16)});
    }
    // The data directories follow the fixed part of the optional header.
    const std::size_t countAt = magic == 0x20b ? 108 : 92;
    // An optional header that ends before the count is treated as having no directories.
    const std::uint64_t directoryCount =
        optionalSize >= countAt + 4 ? optional.u32(countAt) : std::uint64_t{0};
    auto directory = [&](std::uint64_t index) -> std::pair<std::uint64_t, std::uint64_t> {
        const std::size_t at = countAt + 4 + static_cast<std::size_t>(index) * 8;
        // Both the declared count and the header's real size limit the lookup. In the 64-bit form,
        // directory 1 takes bytes 120 to 127, so the header has to be at least 128 bytes long for
        // it to be used.
        if (index >= directoryCount || at + 8 > optionalSize) {
            return {0, 0};
        }
        return {optional.u32(at), optional.u32(at + 4)};
    };
    // Directory 0 is the export directory and directory 1 the import directory.
    if (std::string problem = image.exportProblem(directory(0)); !problem.empty()) {
        return problem;
    }
    if (std::string problem = image.importProblem(directory(1), magic == 0x20b); !problem.empty()) {
        return problem;
    }
    // The symbols and their strings, when the file carries them, end it.
    if (symbolTable != 0) {
        // A symbol record is 18 bytes and the string table comes right after the last one. With
        // the symbols at 1000 and 10 of them, the strings start at 1180.
        const std::uint64_t strings = symbolTable + symbolCount * 18;
        const std::vector<unsigned char> stringsSize = file.read(strings, 4);
        if (stringsSize.empty()) {
            return pastTheEnd("its symbol table", strings + 4, size);
        }
        // The string table begins with its own size, which includes those four bytes, so it is
        // added to the start of the table: a size of 50 at 1180 ends at 1230.
        const std::uint64_t stringsEnd = strings + Fields{stringsSize}.u32(0);
        if (stringsEnd > size) {
            return pastTheEnd("its string table", stringsEnd, size);
        }
    }
    return {};
}

} // namespace drovel::testhost::module_file
