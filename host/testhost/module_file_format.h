// What the module file checks for ELF and PE files share: the file read a
// range at a time, header fields in the file's byte order, and the words of
// their messages. module_file_elf.cpp and module_file_pe.cpp hold each
// format's checks.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "host/paths/system_path.h"

namespace drovel::testhost::module_file {

// What this program is, so what it can load.
inline constexpr bool kSixtyFourBit = sizeof(void*) == 8;
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr unsigned kElfMachine = 62;
inline constexpr unsigned kPeMachine = 0x8664;
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr unsigned kElfMachine = 3;
inline constexpr unsigned kPeMachine = 0x14c;
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr unsigned kElfMachine = 183;
inline constexpr unsigned kPeMachine = 0xaa64;
#elif defined(__arm__) || defined(_M_ARM)
inline constexpr unsigned kElfMachine = 40;
inline constexpr unsigned kPeMachine = 0x1c4;
#else
inline constexpr unsigned kElfMachine = 0; // not checked
inline constexpr unsigned kPeMachine = 0;
#endif

inline std::string bits(bool sixtyFour) {
    return sixtyFour ? "64-bit" : "32-bit";
}

// The file's bytes, read a range at a time; every range is checked against
// the size first, so a header can make nothing outside the file be read.
class FileBytes {
public:
    explicit FileBytes(const std::string& path) : in_(paths::openable(path), std::ios::binary) {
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
inline std::uint64_t endOf(std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return offset > most - length ? most : offset + length;
}

inline std::string pastTheEnd(const std::string& what, std::uint64_t end, std::uint64_t size) {
    return what + " reaches byte " + std::to_string(end) + ", the file has " +
           std::to_string(size) + ": it is cut short";
}

inline std::string otherFormat(const std::vector<unsigned char>& start) {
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

inline std::string hex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// Why the file is no library this program could load, or empty when it is
// one: as an ELF shared object, and as a DLL.
std::string elfProblem(FileBytes& file);
std::string peProblem(FileBytes& file);

} // namespace drovel::testhost::module_file
