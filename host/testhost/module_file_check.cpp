#include "host/testhost/module_file_check.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

namespace drovel::host {

namespace {

// What this program is, so what it can load.
constexpr bool kSixtyFourBit = sizeof(void*) == 8;
#if defined(__x86_64__) || defined(_M_X64)
constexpr unsigned kElfMachine = 62;
constexpr unsigned kPeMachine = 0x8664;
#elif defined(__i386__) || defined(_M_IX86)
constexpr unsigned kElfMachine = 3;
constexpr unsigned kPeMachine = 0x14c;
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr unsigned kElfMachine = 183;
constexpr unsigned kPeMachine = 0xaa64;
#elif defined(__arm__) || defined(_M_ARM)
constexpr unsigned kElfMachine = 40;
constexpr unsigned kPeMachine = 0x1c4;
#else
constexpr unsigned kElfMachine = 0; // not checked
constexpr unsigned kPeMachine = 0;
#endif

std::string elfMachineName(unsigned machine) {
    switch (machine) {
    case 3: return "i386";
    case 8: return "MIPS";
    case 20: return "PowerPC";
    case 21: return "PowerPC 64";
    case 40: return "ARM";
    case 62: return "x86-64";
    case 183: return "AArch64";
    case 243: return "RISC-V";
    default: return "machine " + std::to_string(machine);
    }
}

std::string peMachineName(unsigned machine) {
    switch (machine) {
    case 0x14c: return "i386";
    case 0x1c4: return "ARM";
    case 0x8664: return "x86-64";
    case 0xaa64: return "ARM64";
    default: return "machine " + std::to_string(machine);
    }
}

std::string bits(bool sixtyFour) {
    return sixtyFour ? "64-bit" : "32-bit";
}

// The file's bytes, read a range at a time; every range is checked against
// the size first, so a header can make nothing outside the file be read.
class FileBytes {
public:
    explicit FileBytes(const std::string& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            const auto end = in_.tellg();
            size_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
        }
    }
    bool opened() const { return static_cast<bool>(in_); }
    std::uint64_t size() const { return size_; }
    bool holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    // The range, or an empty vector when it is not all in the file.
    std::vector<unsigned char> read(std::uint64_t offset, std::uint64_t length) {
        std::vector<unsigned char> bytes;
        if (!holds(offset, length)) return bytes;
        bytes.resize(static_cast<std::size_t>(length));
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
        if (!in_) bytes.clear();
        return bytes;
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// Fields of a header in the file's byte order.
struct Fields {
    const std::vector<unsigned char>& bytes;
    bool bigEndian = false;

    std::uint64_t get(std::size_t offset, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t at = bigEndian ? offset + i : offset + width - 1 - i;
            value = (value << 8) | bytes[at];
        }
        return value;
    }
    std::uint64_t u16(std::size_t offset) const { return get(offset, 2); }
    std::uint64_t u32(std::size_t offset) const { return get(offset, 4); }
    std::uint64_t word(std::size_t offset, bool sixtyFour) const {
        return get(offset, sixtyFour ? 8 : 4);
    }
};

// offset + length, or the largest number where that does not fit.
std::uint64_t endOf(std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return offset > most - length ? most : offset + length;
}

std::string pastTheEnd(const std::string& what, std::uint64_t end, std::uint64_t size) {
    return what + " reaches byte " + std::to_string(end) + ", the file has " +
           std::to_string(size) + ": it is cut short";
}

std::string otherFormat(const std::vector<unsigned char>& start) {
    if (start.size() >= 4 && std::memcmp(start.data(),
                                         "\x7f"
                                         "ELF",
                                         4) == 0) {
        return "it is an ELF file, for Linux and other Unix systems";
    }
    if (start.size() >= 2 && start[0] == 'M' && start[1] == 'Z') {
        return "it is a Windows program or DLL";
    }
    return {};
}

std::string hex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// A loadable segment, or the dynamic one: where it lies in the file and in
// memory.
struct Segment {
    std::uint64_t offset = 0, address = 0, fileSize = 0, memorySize = 0;
    bool executable = false;
};

// The loader follows the dynamic section's addresses, and the strings,
// hash tables and relocations they lead to, without asking whether they
// lie in the file: each is checked here against the loadable segments.
struct ElfImage {
    FileBytes& file;
    bool sixtyFour = true;
    bool bigEndian = false;
    std::vector<Segment> loads;

    // The file offset of [address, address + length) when it lies in the
    // file's part of one loadable segment (an executable one, if asked).
    std::optional<std::uint64_t> fileOffset(std::uint64_t address, std::uint64_t length,
                                            bool executable = false) const {
        for (const Segment& load : loads) {
            if (address >= load.address && address - load.address <= load.fileSize &&
                length <= load.fileSize - (address - load.address) &&
                (!executable || load.executable)) {
                return load.offset + (address - load.address);
            }
        }
        return std::nullopt;
    }
    bool inMemory(std::uint64_t address, std::uint64_t length) const {
        for (const Segment& load : loads) {
            if (address >= load.address && address - load.address <= load.memorySize &&
                length <= load.memorySize - (address - load.address)) {
                return true;
            }
        }
        return false;
    }
    std::vector<unsigned char> bytesAt(std::uint64_t address, std::uint64_t length) const {
        const std::optional<std::uint64_t> offset = fileOffset(address, length);
        return offset ? file.read(*offset, length) : std::vector<unsigned char>{};
    }

    std::string dynamicProblem(const Segment& dynamic) const;
    std::string relocationProblem(const char* name, std::uint64_t address, std::uint64_t size,
                                  bool withAddend) const;
};

const char* dynamicTagName(std::uint64_t tag) {
    switch (tag) {
    case 1: return "DT_NEEDED";
    case 2: return "DT_PLTRELSZ";
    case 4: return "DT_HASH";
    case 5: return "DT_STRTAB";
    case 6: return "DT_SYMTAB";
    case 7: return "DT_RELA";
    case 8: return "DT_RELASZ";
    case 10: return "DT_STRSZ";
    case 12: return "DT_INIT";
    case 13: return "DT_FINI";
    case 14: return "DT_SONAME";
    case 15: return "DT_RPATH";
    case 17: return "DT_REL";
    case 18: return "DT_RELSZ";
    case 23: return "DT_JMPREL";
    case 25: return "DT_INIT_ARRAY";
    case 26: return "DT_FINI_ARRAY";
    case 27: return "DT_INIT_ARRAYSZ";
    case 28: return "DT_FINI_ARRAYSZ";
    case 29: return "DT_RUNPATH";
    case 32: return "DT_PREINIT_ARRAY";
    case 33: return "DT_PREINIT_ARRAYSZ";
    case 0x6ffffef5: return "DT_GNU_HASH";
    case 0x6ffffff0: return "DT_VERSYM";
    case 0x6ffffffc: return "DT_VERDEF";
    case 0x6ffffffe: return "DT_VERNEED";
    default: return "a dynamic entry";
    }
}

std::string ElfImage::relocationProblem(const char* name, std::uint64_t address, std::uint64_t size,
                                        bool withAddend) const {
    const std::uint64_t entrySize = (sixtyFour ? 8 : 4) * (withAddend ? 3 : 2);
    if (size % entrySize != 0) {
        return std::string("its relocations at ") + name + " take " + std::to_string(size) +
               " bytes, not a whole number of entries";
    }
    const std::vector<unsigned char> bytes = bytesAt(address, size);
    if (size != 0 && bytes.empty()) {
        return std::string("its dynamic entry ") + name + " points to " + hex(address) + " (" +
               std::to_string(size) + " bytes), outside its loaded segments";
    }
    const Fields entries{bytes, bigEndian};
    for (std::uint64_t at = 0; at < size; at += entrySize) {
        const std::uint64_t target = entries.word(static_cast<std::size_t>(at), sixtyFour);
        // Where the loader writes the relocated value.
        if (!inMemory(target, sixtyFour ? 8 : 4)) {
            return std::string("its relocation ") + std::to_string(at / entrySize) + " of " + name +
                   " writes to " + hex(target) + ", outside its loaded segments";
        }
    }
    return {};
}

std::string ElfImage::dynamicProblem(const Segment& dynamic) const {
    const std::uint64_t word = sixtyFour ? 8 : 4;
    const std::vector<unsigned char> bytes = file.read(dynamic.offset, dynamic.fileSize);
    if (!inMemory(dynamic.address, dynamic.fileSize)) {
        return "its dynamic section at " + hex(dynamic.address) +
               " lies outside its loaded segments";
    }
    const Fields entries{bytes, bigEndian};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found; // tag, value
    for (std::uint64_t at = 0; at + 2 * word <= bytes.size(); at += 2 * word) {
        const std::uint64_t tag = entries.word(static_cast<std::size_t>(at), sixtyFour);
        if (tag == 0) break; // DT_NULL
        found.emplace_back(tag, entries.word(static_cast<std::size_t>(at + word), sixtyFour));
    }
    auto valueOf = [&](std::uint64_t tag) -> std::optional<std::uint64_t> {
        for (const auto& [entryTag, value] : found) {
            if (entryTag == tag) return value;
        }
        return std::nullopt;
    };
    auto outside = [&](std::uint64_t tag, std::uint64_t address, std::uint64_t length) {
        return std::string("its dynamic entry ") + dynamicTagName(tag) + " points to " +
               hex(address) + (length > 1 ? " (" + std::to_string(length) + " bytes)" : "") +
               ", outside its loaded segments";
    };

    // The string table first: the names of the other entries are in it.
    const std::optional<std::uint64_t> strtab = valueOf(5), strsz = valueOf(10);
    if (!strtab || !strsz) {
        return "its dynamic section has no string table (DT_STRTAB and DT_STRSZ)";
    }
    const std::vector<unsigned char> strings = bytesAt(*strtab, *strsz);
    if (strings.empty()) {
        return outside(5, *strtab, *strsz);
    }
    for (const auto& [tag, value] : found) {
        // DT_NEEDED, DT_SONAME, DT_RPATH, DT_RUNPATH: offsets of strings.
        if (tag == 1 || tag == 14 || tag == 15 || tag == 29) {
            if (value >= strings.size() ||
                std::find(strings.begin() + static_cast<std::ptrdiff_t>(value), strings.end(), 0) ==
                    strings.end()) {
                return std::string("its dynamic entry ") + dynamicTagName(tag) + " names byte " +
                       std::to_string(value) + " of its string table, which has " +
                       std::to_string(strings.size()) + " (DT_STRSZ) and ends no string there";
            }
        }
    }
    for (const auto& [tag, value] : found) {
        std::uint64_t length = 0;
        bool executable = false;
        switch (tag) {
        case 6: length = valueOf(11).value_or(sixtyFour ? 24 : 16); break; // one symbol
        case 4: length = 8; break;                                         // nbucket, nchain
        case 0x6ffffef5: length = 16; break;                               // its header
        case 12:
        case 13:
            length = 1;
            executable = true;
            break;
        case 25: length = valueOf(27).value_or(0); break;
        case 26: length = valueOf(28).value_or(0); break;
        case 32: length = valueOf(33).value_or(0); break;
        case 0x6ffffff0:
        case 0x6ffffffc:
        case 0x6ffffffe: length = 2; break;
        default: continue;
        }
        if (!fileOffset(value, length, executable)) {
            return outside(tag, value, length);
        }
    }
    if (const std::optional<std::uint64_t> hash = valueOf(4)) {
        const Fields header{bytesAt(*hash, 8), bigEndian};
        const std::uint64_t buckets = header.u32(0), chains = header.u32(4);
        if (!fileOffset(*hash, endOf(8, 4 * (buckets + chains)))) {
            return outside(4, *hash, endOf(8, 4 * (buckets + chains)));
        }
    }
    if (const std::optional<std::uint64_t> hash = valueOf(0x6ffffef5)) {
        const std::vector<unsigned char> headerBytes = bytesAt(*hash, 16);
        const Fields header{headerBytes, bigEndian};
        const std::uint64_t buckets = header.u32(0), bloom = header.u32(8);
        const std::uint64_t length = endOf(16, bloom * word + 4 * buckets);
        if (buckets > file.size() || bloom > file.size() || !fileOffset(*hash, length)) {
            return outside(0x6ffffef5, *hash, length);
        }
    }
    const std::pair<std::uint64_t, std::uint64_t> tables[] = {{7, 8}, {17, 18}, {23, 2}};
    for (const auto& [addressTag, sizeTag] : tables) {
        const std::optional<std::uint64_t> address = valueOf(addressTag);
        if (!address) continue;
        // DT_JMPREL's entries are of the kind DT_PLTREL names.
        const bool withAddend =
            addressTag == 7 || (addressTag == 23 && valueOf(20).value_or(sixtyFour ? 7 : 17) == 7);
        if (std::string problem = relocationProblem(dynamicTagName(addressTag), *address,
                                                    valueOf(sizeTag).value_or(0), withAddend);
            !problem.empty()) {
            return problem;
        }
    }
    return {};
}

[[maybe_unused]] std::string elfProblem(FileBytes& file) {
    const std::uint64_t size = file.size();
    const std::vector<unsigned char> ident = file.read(0, std::min<std::uint64_t>(size, 16));
    if (ident.size() < 4 || std::memcmp(ident.data(),
                                        "\x7f"
                                        "ELF",
                                        4) != 0) {
        const std::string other = otherFormat(ident);
        return other.empty() ? "it is not an ELF shared object" : other;
    }
    if (ident.size() < 16) {
        return pastTheEnd("its ELF header", 16, size);
    }
    if (ident[4] != 1 && ident[4] != 2) {
        return "its ELF class is " + std::to_string(ident[4]) + ", neither 32-bit nor 64-bit";
    }
    const bool sixtyFour = ident[4] == 2;
    if (sixtyFour != kSixtyFourBit) {
        return "it is a " + bits(sixtyFour) + " file, this program is " + bits(kSixtyFourBit);
    }
    const bool bigEndian = ident[5] == 2;
    if (ident[5] != 1 && ident[5] != 2) {
        return "its byte order is unknown (" + std::to_string(ident[5]) + ")";
    }
    if (bigEndian != (std::endian::native == std::endian::big)) {
        return std::string("it is ") + (bigEndian ? "big-endian" : "little-endian") +
               ", this machine is not";
    }
    if (ident[6] != 1) {
        return "its ELF version is " + std::to_string(ident[6]) + ", not 1";
    }

    const std::size_t headerSize = sixtyFour ? 64 : 52;
    const std::vector<unsigned char> headerBytes = file.read(0, headerSize);
    if (headerBytes.empty()) {
        return pastTheEnd("its ELF header", headerSize, size);
    }
    const Fields header{headerBytes, bigEndian};
    const std::uint64_t type = header.u16(16);
    if (type != 3) {
        return type == 2   ? "it is a program, not a shared object"
               : type == 1 ? "it is an object file, not a shared object"
                           : "its ELF type is " + std::to_string(type) + ", not a shared object";
    }
    const std::uint64_t machine = header.u16(18);
    if (kElfMachine != 0 && machine != kElfMachine) {
        return "it is for " + elfMachineName(static_cast<unsigned>(machine)) +
               ", this program runs on " + elfMachineName(kElfMachine);
    }

    const std::uint64_t phoff = header.word(sixtyFour ? 32 : 28, sixtyFour);
    const std::uint64_t shoff = header.word(sixtyFour ? 40 : 32, sixtyFour);
    const std::size_t at = sixtyFour ? 54 : 42;
    const std::uint64_t phentsize = header.u16(at), phnum = header.u16(at + 2);
    const std::uint64_t shentsize = header.u16(at + 4);
    std::uint64_t shnum = header.u16(at + 6);
    const std::uint64_t programHeaderSize = sixtyFour ? 56 : 32;
    const std::uint64_t sectionHeaderSize = sixtyFour ? 64 : 40;

    if (phnum == 0) {
        return "it has no program headers";
    }
    if (phentsize != programHeaderSize) {
        return "its program headers are " + std::to_string(phentsize) + " bytes each, not " +
               std::to_string(programHeaderSize);
    }
    const std::vector<unsigned char> programBytes = file.read(phoff, phnum * phentsize);
    if (programBytes.empty()) {
        return pastTheEnd("its program header table", endOf(phoff, phnum * phentsize), size);
    }
    const Fields programs{programBytes, bigEndian};
    ElfImage image{file, sixtyFour, bigEndian, {}};
    std::optional<Segment> dynamic;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::size_t base = static_cast<std::size_t>(i * phentsize);
        const std::uint64_t segmentType = programs.u32(base);
        Segment segment;
        segment.offset = programs.word(base + (sixtyFour ? 8 : 4), sixtyFour);
        segment.address = programs.word(base + (sixtyFour ? 16 : 8), sixtyFour);
        segment.fileSize = programs.word(base + (sixtyFour ? 32 : 16), sixtyFour);
        segment.memorySize = programs.word(base + (sixtyFour ? 40 : 20), sixtyFour);
        segment.executable = (programs.u32(base + (sixtyFour ? 4 : 24)) & 1) != 0;
        if (segmentType != 0 && !file.holds(segment.offset, segment.fileSize)) {
            return pastTheEnd("its segment " + std::to_string(i),
                              endOf(segment.offset, segment.fileSize), size);
        }
        if (segmentType == 1) {
            image.loads.push_back(segment);
        } else if (segmentType == 2) {
            dynamic = segment;
        }
    }
    if (image.loads.empty()) {
        return "it has no loadable segment";
    }
    if (dynamic) {
        if (std::string problem = image.dynamicProblem(*dynamic); !problem.empty()) {
            return problem;
        }
    }

    if (shoff == 0) {
        return {}; // no section headers: the loader needs none
    }
    if (shentsize != sectionHeaderSize) {
        return "its section headers are " + std::to_string(shentsize) + " bytes each, not " +
               std::to_string(sectionHeaderSize);
    }
    if (shnum == 0) {
        // More sections than the field holds: the count is in section 0.
        const std::vector<unsigned char> first = file.read(shoff, sectionHeaderSize);
        if (first.empty()) {
            return pastTheEnd("its section header table", endOf(shoff, sectionHeaderSize), size);
        }
        shnum = Fields{first, bigEndian}.word(sixtyFour ? 32 : 20, sixtyFour);
    }
    if (shnum > size || !file.holds(shoff, shnum * shentsize)) {
        return pastTheEnd("its section header table",
                          shnum > size ? std::numeric_limits<std::uint64_t>::max()
                                       : endOf(shoff, shnum * shentsize),
                          size);
    }
    const std::vector<unsigned char> sectionBytes = file.read(shoff, shnum * shentsize);
    if (sectionBytes.empty()) {
        return "its section header table cannot be read";
    }
    const Fields sections{sectionBytes, bigEndian};
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::size_t base = static_cast<std::size_t>(i * shentsize);
        const std::uint64_t sectionType = sections.u32(base + 4);
        const std::uint64_t offset = sections.word(base + (sixtyFour ? 24 : 16), sixtyFour);
        const std::uint64_t length = sections.word(base + (sixtyFour ? 32 : 20), sixtyFour);
        // SHT_NULL and SHT_NOBITS (.bss) take no room in the file.
        if (sectionType != 0 && sectionType != 8 && !file.holds(offset, length)) {
            return pastTheEnd("its section " + std::to_string(i), endOf(offset, length), size);
        }
    }
    return {};
}

// The loader reads the import and export directories at the addresses the
// headers give, through the section table, without asking whether they lie
// in the file: each table and name is checked here.
struct PeImage {
    struct Section {
        std::uint64_t address = 0, memorySize = 0, offset = 0, fileSize = 0;
    };
    FileBytes& file;
    std::vector<Section> sections;

    // The file offset of [rva, rva + length) when it lies in the file's part
    // of one section.
    std::optional<std::uint64_t> fileOffset(std::uint64_t rva, std::uint64_t length) const {
        for (const Section& section : sections) {
            if (rva >= section.address && rva - section.address <= section.fileSize &&
                length <= section.fileSize - (rva - section.address)) {
                return section.offset + (rva - section.address);
            }
        }
        return std::nullopt;
    }
    bool inImage(std::uint64_t rva) const {
        for (const Section& section : sections) {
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
    if (rva == 0) {
        return {};
    }
    const std::vector<unsigned char> bytes = bytesAt(rva, 40);
    if (bytes.empty() || size < 40) {
        return outsideTheFile("its export directory", rva);
    }
    const Fields exports{bytes};
    const std::uint64_t name = exports.u32(12), functions = exports.u32(20);
    const std::uint64_t names = exports.u32(24), functionTable = exports.u32(28);
    const std::uint64_t nameTable = exports.u32(32), ordinalTable = exports.u32(36);
    if (!holdsName(name)) {
        return outsideTheFile("its export directory's name", name);
    }
    if (functions > file.size() || names > file.size()) {
        return "its export directory counts " + std::to_string(functions) + " functions and " +
               std::to_string(names) + " names, more than the file can hold";
    }
    const std::vector<unsigned char> addresses = bytesAt(functionTable, functions * 4);
    if (functions != 0 && addresses.empty()) {
        return outsideTheFile("its table of exported functions", functionTable);
    }
    for (std::uint64_t i = 0; i < functions; ++i) {
        const std::uint64_t function = Fields{addresses}.u32(static_cast<std::size_t>(i * 4));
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
    if (rva == 0) {
        return {};
    }
    const std::uint64_t thunkSize = sixtyFour ? 8 : 4;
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
        if (lookup == 0 && name == 0 && bound == 0) {
            return {};
        }
        const std::string which = "its import " + std::to_string(index);
        if (!holdsName(name)) {
            return outsideTheFile(which + "'s library name", name);
        }
        const std::uint64_t thunks = lookup != 0 ? lookup : bound;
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
        if (bound != 0 && bytesAt(bound, thunkSize).empty()) {
            return outsideTheFile(which + "'s table of addresses", bound);
        }
    }
    return "its import directory has no closing entry";
}

[[maybe_unused]] std::string peProblem(FileBytes& file) {
    const std::uint64_t size = file.size();
    const std::vector<unsigned char> dos = file.read(0, std::min<std::uint64_t>(size, 64));
    if (dos.size() < 2 || dos[0] != 'M' || dos[1] != 'Z') {
        const std::string other = otherFormat(dos);
        return other.empty() ? "it is not a Windows DLL" : other;
    }
    if (dos.size() < 64) {
        return pastTheEnd("its MZ header", 64, size);
    }
    const std::uint64_t peOffset = Fields{dos}.u32(0x3c);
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
    if ((characteristics & 0x2000) == 0) {
        return "it is a program, not a DLL";
    }
    const std::uint64_t optionalOffset = peOffset + 24;
    const std::vector<unsigned char> optionalBytes = file.read(optionalOffset, optionalSize);
    if (optionalBytes.empty() || optionalSize < 64) {
        return optionalSize < 64
                   ? "its optional header is missing"
                   : pastTheEnd("its optional header", optionalOffset + optionalSize, size);
    }
    const Fields optional{optionalBytes};
    const std::uint64_t magic = optional.u16(0);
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
        if (rawSize != 0 && !file.holds(rawOffset, rawSize)) {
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
    const std::uint64_t directoryCount =
        optionalSize >= countAt + 4 ? optional.u32(countAt) : std::uint64_t{0};
    auto directory = [&](std::uint64_t index) -> std::pair<std::uint64_t, std::uint64_t> {
        const std::size_t at = countAt + 4 + static_cast<std::size_t>(index) * 8;
        if (index >= directoryCount || at + 8 > optionalSize) {
            return {0, 0};
        }
        return {optional.u32(at), optional.u32(at + 4)};
    };
    if (std::string problem = image.exportProblem(directory(0)); !problem.empty()) {
        return problem;
    }
    if (std::string problem = image.importProblem(directory(1), magic == 0x20b); !problem.empty()) {
        return problem;
    }
    // The symbols and their strings, when the file carries them, end it.
    if (symbolTable != 0) {
        const std::uint64_t strings = symbolTable + symbolCount * 18;
        const std::vector<unsigned char> stringsSize = file.read(strings, 4);
        if (stringsSize.empty()) {
            return pastTheEnd("its symbol table", strings + 4, size);
        }
        const std::uint64_t stringsEnd = strings + Fields{stringsSize}.u32(0);
        if (stringsEnd > size) {
            return pastTheEnd("its string table", stringsEnd, size);
        }
    }
    return {};
}

} // namespace

bool checkModuleFile(const std::string& path, std::string& error) {
    std::error_code probe;
    const auto status = std::filesystem::status(path, probe);
    std::string problem;
    if (probe) {
        error = "cannot load " + path + ": " + probe.message();
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        problem = "it is a folder";
    } else if (!std::filesystem::is_regular_file(status)) {
        problem = "it is not a regular file";
    } else {
        FileBytes file(path);
        if (!file.opened()) {
            error = "cannot load " + path + ": " + std::strerror(errno);
            return false;
        }
#if defined(_WIN32)
        problem = peProblem(file);
#else
        problem = elfProblem(file);
#endif
    }
    if (problem.empty()) {
        return true;
    }
    error = path + ": not a loadable module for this machine: " + problem;
    return false;
}

} // namespace drovel::host
