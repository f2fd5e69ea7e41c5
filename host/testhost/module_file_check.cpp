#include "host/testhost/module_file_check.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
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
    bool loadable = false;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::size_t base = static_cast<std::size_t>(i * phentsize);
        const std::uint64_t segmentType = programs.u32(base);
        const std::uint64_t offset = programs.word(base + (sixtyFour ? 8 : 4), sixtyFour);
        const std::uint64_t filesz = programs.word(base + (sixtyFour ? 32 : 16), sixtyFour);
        loadable = loadable || segmentType == 1;
        if (segmentType != 0 && !file.holds(offset, filesz)) {
            return pastTheEnd("its segment " + std::to_string(i), endOf(offset, filesz), size);
        }
    }
    if (!loadable) {
        return "it has no loadable segment";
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
