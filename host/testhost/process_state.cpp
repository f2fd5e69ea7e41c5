/*
 * Takes a snapshot of settings the whole process shares, tells in phrases how two snapshots
 * differ, and puts the process back to one of them. A caller captures before and after the code it
 * watches, passes both to processChanges, and gives the first to restoreProcessState, which
 * captures once more to find what needs undoing. Beside this runs a list of noted changes, filled
 * by code that has already undone a change itself and emptied by whoever takes it.
 */
#include "host/testhost/process_state.h"

#include <algorithm>
#include <cfenv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, for _umask and _putenv_s.
#include <io.h>
#include <stdlib.h>
#else
#include <sys/stat.h>
#include <unistd.h>
extern char** environ;
#endif

namespace drovel::testhost {

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kX86 = true;
// MXCSR less its six exception flags.
constexpr unsigned kMxcsrControl = 0xFFC0u;
// The x87 control word's masks, precision and rounding.
constexpr unsigned kX87Control = 0x0F3Fu;

unsigned readMxcsr() {
    unsigned value = 0;
    asm volatile("stmxcsr %0" : "=m"(value));
    return value;
}
void writeMxcsr(unsigned value) {
    asm volatile("ldmxcsr %0" : : "m"(value));
}
unsigned readX87() {
    unsigned short value = 0;
    // The instruction stores 16 bits, hence the unsigned short. This no-wait form does not raise a
    // pending x87 exception first.
    asm volatile("fnstcw %0" : "=m"(value));
    return value;
}
void writeX87(unsigned value) {
    const unsigned short word = static_cast<unsigned short>(value);
    asm volatile("fldcw %0" : : "m"(word));
}
#else
constexpr bool kX86 = false;
constexpr unsigned kMxcsrControl = 0;
constexpr unsigned kX87Control = 0;
unsigned readMxcsr() {
    return 0;
}
void writeMxcsr(unsigned) {}
unsigned readX87() {
    return 0;
}
void writeX87(unsigned) {}
#endif

std::vector<std::string> noted;

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

const char* roundingName(int mode) {
    switch (mode) {
    case FE_TONEAREST: return "to nearest";
    case FE_UPWARD: return "upward";
    case FE_DOWNWARD: return "downward";
    case FE_TOWARDZERO: return "toward zero";
    default: return "unknown";
    }
}

// The named bits of a control word that differ, each "flush-to-zero on".
struct Bit {
    unsigned mask;
    const char* name;
};

// The exclusive or leaves the bits that differ, and the word on or off comes from the later value.
// From 0x1F80 to 0x9FC0 the difference is 0x8040, told as "flush-to-zero on, denormals-are-zero
// on".
std::string bitsTold(unsigned before, unsigned after, std::initializer_list<Bit> bits) {
    std::string told;
    for (const Bit& bit : bits) {
        if (((before ^ after) & bit.mask) != 0) {
            told += std::string(told.empty() ? "" : ", ") + bit.name +
                    ((after & bit.mask) != 0 ? " on" : " off");
        }
    }
    return told;
}

std::string mxcsrChange(unsigned before, unsigned after) {
    std::string told = bitsTold(before, after,
                                {{0x8000u, "flush-to-zero"},
                                 {0x0040u, "denormals-are-zero"},
                                 {0x0080u, "the invalid-operation mask"},
                                 {0x0100u, "the denormal mask"},
                                 {0x0200u, "the zero-divide mask"},
                                 {0x0400u, "the overflow mask"},
                                 {0x0800u, "the underflow mask"},
                                 {0x1000u, "the precision mask"}});
    // Rounding is a field of two bits, so on or off would say nothing; a difference in either bit
    // is told once.
    if (((before ^ after) & 0x6000u) != 0) {
        told += std::string(told.empty() ? "" : ", ") + "its rounding";
    }
    return "the SSE control word (MXCSR) changed from " + hex(before) + " to " + hex(after) +
           (told.empty() ? "" : ": " + told);
}

std::string x87Change(unsigned before, unsigned after) {
    std::string told = bitsTold(before, after,
                                {{0x01u, "the invalid-operation mask"},
                                 {0x02u, "the denormal mask"},
                                 {0x04u, "the zero-divide mask"},
                                 {0x08u, "the overflow mask"},
                                 {0x10u, "the underflow mask"},
                                 {0x20u, "the precision mask"}});
    // Precision and rounding are two-bit fields here too. From 0x033F to 0x023F the difference is
    // 0x0100, told as "its precision".
    if (((before ^ after) & 0x0300u) != 0) {
        told += std::string(told.empty() ? "" : ", ") + "its precision";
    }
    if (((before ^ after) & 0x0C00u) != 0) {
        told += std::string(told.empty() ? "" : ", ") + "its rounding";
    }
    return "the x87 control word changed from " + hex(before) + " to " + hex(after) +
           (told.empty() ? "" : ": " + told);
}

std::string localeName(const std::locale& locale) {
    const std::string name = locale.name();
    // The standard library gives "*" as the name of a locale that has none, such as one put
    // together from parts.
    return name == "*" ? "an unnamed locale" : quoted(name);
}

std::map<std::string, std::string> variables(const std::vector<std::string>& environment) {
    std::map<std::string, std::string> named;
    for (const std::string& entry : environment) {
        // Splits at the first equals sign, so a value may hold more of them: "A=b=c" gives the
        // name A and the value "b=c". An entry without one becomes a name with an empty value, and
        // of two entries with the same name the first is kept.
        const std::size_t equals = entry.find('=');
        named.emplace(entry.substr(0, equals),
                      equals == std::string::npos ? "" : entry.substr(equals + 1));
    }
    return named;
}

std::vector<std::string> environmentNow() {
    std::vector<std::string> entries;
#if defined(_WIN32)
    char* block = GetEnvironmentStringsA();
    if (block != nullptr) {
        // The block is a run of null-terminated strings closed by an empty one, so each step skips
        // a string and its terminator.
        for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
            // "=C:=C:\folder" and the like: the command shell's drive folders.
            if (entry[0] != '=') entries.emplace_back(entry);
        }
        FreeEnvironmentStringsA(block);
    }
#else
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
#endif
    // Sorted so that a mere change of order does not make two snapshots unequal.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A null value removes the variable, while an empty string is a value.
void setVariable(const std::string& name, const std::string* value) {
#if defined(_WIN32)
    // The C runtime keeps an environment of its own beside the system's, so both are written. To
    // _putenv_s an empty string means removal; the second call is what tells an empty value from
    // none.
    _putenv_s(name.c_str(), value != nullptr ? value->c_str() : "");
    SetEnvironmentVariableA(name.c_str(), value != nullptr ? value->c_str() : nullptr);
#else
    if (value != nullptr) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
#endif
}

int umaskNow() {
#if defined(_WIN32)
    // The mask can be read only by setting another, so it is 0 for a moment and then put back.
    const int mask = _umask(0);
    _umask(mask);
    return mask;
#else
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<int>(mask);
#endif
}

std::string octal(int mask) {
    char text[8];
    // At least three octal digits: a mask of 18 is shown as "022".
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mask));
    return text;
}

} // namespace

ProcessState captureProcessState() {
    ProcessState state;
    const char* locale = std::setlocale(LC_ALL, nullptr);
    state.cLocale = locale != nullptr ? locale : "";
    state.cppLocale = std::locale();
    state.rounding = std::fegetround();
    if (kX86) {
        state.mxcsr = readMxcsr() & kMxcsrControl;
        state.x87 = readX87() & kX87Control;
    }
    state.umask = umaskNow();
    std::error_code error;
    // With an error code the call does not throw; on failure the folder is recorded as an empty
    // string.
    state.folder = std::filesystem::current_path(error).string();
    state.environment = environmentNow();
    return state;
}

std::vector<std::string> processChanges(const ProcessState& before, const ProcessState& after) {
    std::vector<std::string> changes;
    if (before.cLocale != after.cLocale) {
        changes.push_back("the locale (LC_ALL) changed from " + quoted(before.cLocale) + " to " +
                          quoted(after.cLocale));
    }
    if (before.cppLocale != after.cppLocale) {
        changes.push_back("the C++ global locale changed from " + localeName(before.cppLocale) +
                          " to " + localeName(after.cppLocale));
    }
    // On x86 the same change can also show in the control words compared below, so one cause may
    // give several phrases.
    if (before.rounding != after.rounding) {
        changes.push_back(std::string("the rounding mode changed from ") +
                          roundingName(before.rounding) + " to " + roundingName(after.rounding));
    }
    if (before.mxcsr != after.mxcsr) {
        changes.push_back(mxcsrChange(before.mxcsr, after.mxcsr));
    }
    if (before.x87 != after.x87) {
        changes.push_back(x87Change(before.x87, after.x87));
    }
    if (before.umask != after.umask) {
        changes.push_back("the umask changed from " + octal(before.umask) + " to " +
                          octal(after.umask));
    }
    if (before.folder != after.folder) {
        changes.push_back("the working folder changed from " + quoted(before.folder) + " to " +
                          quoted(after.folder));
    }
    if (before.environment != after.environment) {
        const auto was = variables(before.environment);
        const auto is = variables(after.environment);
        std::string told;
        // Phrases carry the names of variables but not their values. From A=1, B=2 to B=3, C=4 the
        // text is "B changed, C set, A removed".
        for (const auto& [name, value] : is) {
            const auto old = was.find(name);
            if (old == was.end()) {
                told += (told.empty() ? "" : ", ") + name + " set";
            } else if (old->second != value) {
                told += (told.empty() ? "" : ", ") + name + " changed";
            }
        }
        for (const auto& [name, value] : was) {
            if (is.find(name) == is.end()) told += (told.empty() ? "" : ", ") + name + " removed";
        }
        changes.push_back("the environment changed: " + told);
    }
    return changes;
}

void restoreProcessState(const ProcessState& state) {
    const ProcessState now = captureProcessState();
    // The C++ global locale first: setting a named one sets the C
    // library's too, which then is put back after it.
    if (now.cppLocale != state.cppLocale) std::locale::global(state.cppLocale);
    std::setlocale(LC_ALL, state.cLocale.c_str());
    std::fesetround(state.rounding);
    if (kX86) {
        // Replaces the control bits and keeps the present exception flags: 0x9FE1 with a saved
        // 0x1F80 becomes 0x1FA1. This comes after fesetround, so the saved words have the last
        // say.
        writeMxcsr((readMxcsr() & ~kMxcsrControl) | state.mxcsr);
        writeX87((readX87() & ~kX87Control) | state.x87);
    }
    // A negative mask is the default of a state that was never filled in and is not applied.
    if (now.umask != state.umask && state.umask >= 0) {
#if defined(_WIN32)
        _umask(state.umask);
#else
        ::umask(static_cast<mode_t>(state.umask));
#endif
    }
    if (now.folder != state.folder) {
        std::error_code error;
        // The error code keeps a folder that no longer exists from throwing; the working folder
        // then stays as it is.
        std::filesystem::current_path(state.folder, error);
    }
    if (now.environment != state.environment) {
        const auto was = variables(state.environment);
        const auto is = variables(now.environment);
        // Added variables go first, then missing or changed ones are set. Windows treats names
        // differing only in case as one variable, so if Path had become PATH, removing PATH last
        // would delete the Path just put back.
        for (const auto& [name, value] : is) {
            if (was.find(name) == was.end()) setVariable(name, nullptr);
        }
        for (const auto& [name, value] : was) {
            const auto current = is.find(name);
            if (current == is.end() || current->second != value) setVariable(name, &value);
        }
    }
}

void noteProcessChange(std::string change) {
    noted.push_back(std::move(change));
}

std::vector<std::string> takeNotedProcessChanges() {
    std::vector<std::string> taken;
    // The swap empties the shared list, so a note is handed out once and does not turn up again in
    // the next check.
    taken.swap(noted);
    return taken;
}

} // namespace drovel::testhost
