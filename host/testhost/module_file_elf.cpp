// The checks of an ELF shared object: its headers, segments and sections,
// and the tables its dynamic section leads the loader to.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/testhost/module_file_format.h"

namespace drovel::testhost::module_file {

namespace {

// Decides whether a file is an ELF shared object this process could load; the result is a message
// naming the first obstacle met, or an empty string. Control goes from the identification bytes to
// the file header, the program headers, the dynamic section and last the section headers, each
// stage relying on ranges checked before it. The loadable segments are gathered in an ElfImage,
// which turns memory addresses into file offsets, so it has to be filled before dynamicProblem
// runs. That method collects the dynamic entries, checks the tables they point to, and passes the
// relocation tables to relocationProblem.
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

// A loadable segment, or the dynamic one: where it lies in the file and in
// memory.
struct Segment {
    // memorySize may exceed fileSize: the tail beyond the file's bytes is zero-filled memory such
    // as .bss. That is why fileOffset measures against fileSize and inMemory against memorySize.
    std::uint64_t offset = 0, address = 0, fileSize = 0, memorySize = 0;
    bool executable = false;
};

// The loader follows the dynamic section's addresses, and the strings,
// hash tables and relocations they lead to, without asking whether they
// lie in the file: each is checked here against the loadable segments.
struct ElfImage {
    // Borrowed, so the FileBytes must outlive the image. Being a reference, it also lets the const
    // methods call the non-const read.
    FileBytes& file;
    bool sixtyFour = true;
    bool bigEndian = false;
    // elfProblem fills this before it calls dynamicProblem; with no segments here every address
    // would count as outside.
    std::vector<Segment> loads;

    // The file offset of [address, address + length) when it lies in the
    // file's part of one loadable segment (an executable one, if asked).
    std::optional<std::uint64_t> fileOffset(std::uint64_t address, std::uint64_t length,
                                            bool executable = false) const {
        for (const Segment& load : loads) {
            // The distance into the segment is subtracted first, because address + length could
            // wrap around on values taken from the file. With a segment at 0x1000 holding 0x200
            // file bytes, 0x11f0 with length 0x10 fits exactly and length 0x11 does not. A zero
            // length is accepted even at 0x1200, the segment's very end.
            if (address >= load.address && address - load.address <= load.fileSize &&
                length <= load.fileSize - (address - load.address) &&
                (!executable || load.executable)) {
                return load.offset + (address - load.address);
            }
        }
        return std::nullopt;
    }
    // Same test as fileOffset but against the size in memory, for places that need to exist once
    // loaded without having bytes in the file.
    bool inMemory(std::uint64_t address, std::uint64_t length) const {
        for (const Segment& load : loads) {
            if (address >= load.address && address - load.address <= load.memorySize &&
                length <= load.memorySize - (address - load.address)) {
                return true;
            }
        }
        return false;
    }
    // An empty result means the range is outside the segments, the read failed, or the length was
    // zero. Callers for which zero is legitimate have to tell these apart themselves.
    std::vector<unsigned char> bytesAt(std::uint64_t address, std::uint64_t length) const {
        const std::optional<std::uint64_t> offset = fileOffset(address, length);
        return offset ? file.read(*offset, length) : std::vector<unsigned char>{};
    }

    std::string dynamicProblem(const Segment& dynamic) const;
    std::string relocationProblem(const char* name, std::uint64_t address, std::uint64_t size,
                                  bool withAddend) const;
};

// The result is a string literal, so the pointer stays valid for as long as a message needs it.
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
    // An entry is two words, an address and an info field, plus a third for the addend. That gives
    // 24 or 16 bytes in a 64-bit file and 12 or 8 in a 32-bit one; a 50-byte table with addends
    // leaves a remainder of 2 and is refused.
    const std::uint64_t entrySize = (sixtyFour ? 8 : 4) * (withAddend ? 3 : 2);
    if (size % entrySize != 0) {
        return std::string("its relocations at ") + name + " take " + std::to_string(size) +
               " bytes, not a whole number of entries";
    }
    const std::vector<unsigned char> bytes = bytesAt(address, size);
    // A table of size zero also reads as empty but is no fault, so its address is not judged.
    if (size != 0 && bytes.empty()) {
        return std::string("its dynamic entry ") + name + " points to " + hex(address) + " (" +
               std::to_string(size) + " bytes), outside its loaded segments";
    }
    const Fields entries{bytes, bigEndian};
    // The size is a whole number of entries, so the word read at each step lies inside the bytes.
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
    // The loader reaches this section by its address, while the bytes above were read by file
    // offset, so the address needs its own check.
    if (!inMemory(dynamic.address, dynamic.fileSize)) {
        return "its dynamic section at " + hex(dynamic.address) +
               " lies outside its loaded segments";
    }
    const Fields entries{bytes, bigEndian};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found; // tag, value
    // An entry is a tag word and a value word. A trailing piece shorter than that is ignored: 40
    // bytes in a 64-bit file give the entries at 0 and 16, and the last 8 bytes are not read.
    for (std::uint64_t at = 0; at + 2 * word <= bytes.size(); at += 2 * word) {
        const std::uint64_t tag = entries.word(static_cast<std::size_t>(at), sixtyFour);
        if (tag == 0) break; // DT_NULL
        found.emplace_back(tag, entries.word(static_cast<std::size_t>(at + word), sixtyFour));
    }
    // Gives the first entry with the tag. Tags that may repeat, such as DT_NEEDED, are therefore
    // handled by walking found itself.
    auto valueOf = [&](std::uint64_t tag) -> std::optional<std::uint64_t> {
        for (const auto& [entryTag, value] : found) {
            if (entryTag == tag) return value;
        }
        return std::nullopt;
    };
    // Builds the message for an entry whose range does not fit. Lengths of 0 and 1 are left out,
    // as they would tell the reader nothing.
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
    // A DT_STRSZ of zero ends here too, since an empty range reads as an empty vector.
    if (strings.empty()) {
        return outside(5, *strtab, *strsz);
    }
    for (const auto& [tag, value] : found) {
        // DT_NEEDED, DT_SONAME, DT_RPATH, DT_RUNPATH: offsets of strings.
        if (tag == 1 || tag == 14 || tag == 15 || tag == 29) {
            // The offset is compared with the size before an iterator is formed from it, as one
            // past the end would be undefined behaviour. With 10 bytes of strings, offset 9 passes
            // if that last byte is the NUL, and offset 10 is refused.
            if (value >= strings.size() ||
                std::find(strings.begin() + static_cast<std::ptrdiff_t>(value), strings.end(), 0) ==
                    strings.end()) {
                return std::string("its dynamic entry ") + dynamicTagName(tag) + " names byte " +
                       std::to_string(value) + " of its string table, which has " +
                       std::to_string(strings.size()) + " (DT_STRSZ) and ends no string there";
            }
        }
    }
    // Each address gets the smallest length that can be required of it at this point. The hash
    // tables are measured in full further down, once their headers are known to be readable.
    for (const auto& [tag, value] : found) {
        std::uint64_t length = 0;
        bool executable = false;
        switch (tag) {
        // The dynamic section carries no symbol count, so just the first symbol is required to
        // fit. Its size is the DT_SYMENT value, or the standard one for the file's class when that
        // entry is absent.
        case 6: length = valueOf(11).value_or(sixtyFour ? 24 : 16); break; // one symbol
        case 4: length = 8; break;                                         // nbucket, nchain
        case 0x6ffffef5: length = 16; break;                               // its header
        // DT_INIT and DT_FINI are addresses of code that the loader calls, so they need to be in
        // an executable segment.
        case 12:
        case 13:
            length = 1;
            executable = true;
            break;
        // The arrays take their length from a separate size entry. Without one the length is zero,
        // and the address alone has to fall in a segment or at its end.
        case 25: length = valueOf(27).value_or(0); break;
        case 26: length = valueOf(28).value_or(0); break;
        case 32: length = valueOf(33).value_or(0); break;
        case 0x6ffffff0:
        case 0x6ffffffc:
        case 0x6ffffffe: length = 2; break;
        // The remaining tags hold plain numbers or flags, are checked elsewhere in this method, or
        // are not examined.
        default: continue;
        }
        if (!fileOffset(value, length, executable)) {
            return outside(tag, value, length);
        }
    }
    if (const std::optional<std::uint64_t> hash = valueOf(4)) {
        // Brace initialisation binds the temporary vector to the reference member and keeps it
        // alive as long as header; a Fields made by a function call or with parentheses would be
        // left dangling.
        const Fields header{bytesAt(*hash, 8), bigEndian};
        const std::uint64_t buckets = header.u32(0), chains = header.u32(4);
        // After the two counts come one four-byte slot for each bucket and each chain. With 3
        // buckets and 10 chains the table takes 8 + 4 * 13 = 60 bytes. The counts are 32-bit
        // values held in 64 bits, so the sum cannot overflow.
        if (!fileOffset(*hash, endOf(8, 4 * (buckets + chains)))) {
            return outside(4, *hash, endOf(8, 4 * (buckets + chains)));
        }
    }
    if (const std::optional<std::uint64_t> hash = valueOf(0x6ffffef5)) {
        const std::vector<unsigned char> headerBytes = bytesAt(*hash, 16);
        const Fields header{headerBytes, bigEndian};
        const std::uint64_t buckets = header.u32(0), bloom = header.u32(8);
        // The Bloom filter is made of words of the file's class, the buckets of four bytes each.
        // In a 64-bit file, 2 filter words and 4 buckets give 16 + 16 + 16 = 48 bytes. The header
        // has no chain count, so the measured range stops at the buckets.
        const std::uint64_t length = endOf(16, bloom * word + 4 * buckets);
        if (buckets > file.size() || bloom > file.size() || !fileOffset(*hash, length)) {
            return outside(0x6ffffef5, *hash, length);
        }
    }
    // Each pair is the tag of a table's address and the tag of its size in bytes: DT_RELA, DT_REL
    // and DT_JMPREL. In the test for addends below, 20 is DT_PLTREL, whose value is 7 for entries
    // with addends and 17 for those without; where it is missing, the usual kind for the file's
    // class is assumed.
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

} // namespace

// Class and byte order are settled from single bytes first, because every wider field read
// afterwards depends on both.
std::string elfProblem(FileBytes& file) {
    const std::uint64_t size = file.size();
    // Asking for no more than the file has lets a short file still be recognised by its first
    // bytes, where a fixed 16 would read as empty.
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
    // Fields could decode either order, but the loader maps the file as it is, so its order has to
    // be this machine's.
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
    // Four two-byte fields stand in a row from here: size and count of the program headers, then
    // size and count of the section headers.
    const std::size_t at = sixtyFour ? 54 : 42;
    const std::uint64_t phentsize = header.u16(at), phnum = header.u16(at + 2);
    const std::uint64_t shentsize = header.u16(at + 4);
    std::uint64_t shnum = header.u16(at + 6);
    const std::uint64_t programHeaderSize = sixtyFour ? 56 : 32;
    const std::uint64_t sectionHeaderSize = sixtyFour ? 64 : 40;

    if (phnum == 0) {
        return "it has no program headers";
    }
    // The field offsets used in the loop are those of the standard layout, so any other entry size
    // is refused.
    if (phentsize != programHeaderSize) {
        return "its program headers are " + std::to_string(phentsize) + " bytes each, not " +
               std::to_string(programHeaderSize);
    }
    // Count and size are both non-zero by now, so an empty result means the table is not wholly in
    // the file or could not be read. Both come from 16-bit fields, so the product cannot overflow.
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
        // The flags word moved between the classes: it follows the type in a 64-bit header and
        // comes near the end of a 32-bit one. Its lowest bit marks the segment executable.
        segment.executable = (programs.u32(base + (sixtyFour ? 4 : 24)) & 1) != 0;
        // Type 0 is an unused entry whose other fields mean nothing. This check also lets
        // fileOffset hand out offsets that lie in the file.
        if (segmentType != 0 && !file.holds(segment.offset, segment.fileSize)) {
            return pastTheEnd("its segment " + std::to_string(i),
                              endOf(segment.offset, segment.fileSize), size);
        }
        if (segmentType == 1) {
            image.loads.push_back(segment);
        } else if (segmentType == 2) {
            // Kept for after the loop, because the dynamic segment may be listed before loadable
            // ones its addresses need. If there were several, the last would be used.
            dynamic = segment;
        }
    }
    if (image.loads.empty()) {
        return "it has no loadable segment";
    }
    // A file without a dynamic segment has no entries to follow and goes straight on to the
    // section headers.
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
        // The count is stored in the size field of section 0, which is as wide as the file's
        // class.
        shnum = Fields{first, bigEndian}.word(sixtyFour ? 32 : 20, sixtyFour);
    }
    // The count may be a full 64-bit number here, so it is held against the file size before it is
    // multiplied. The message then gives the largest number instead of a product that could have
    // wrapped.
    if (shnum > size || !file.holds(shoff, shnum * shentsize)) {
        return pastTheEnd("its section header table",
                          shnum > size ? std::numeric_limits<std::uint64_t>::max()
                                       : endOf(shoff, shnum * shentsize),
                          size);
    }
    const std::vector<unsigned char> sectionBytes = file.read(shoff, shnum * shentsize);
    // The range is known to fit, so this means a failed read or a count that was zero in section 0
    // as well.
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

} // namespace drovel::testhost::module_file
