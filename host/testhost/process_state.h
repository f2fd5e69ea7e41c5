// What a host's process holds for every plug-in in it and for the host
// itself: the locale (the C library's and the C++ global one), the
// floating-point modes (rounding, exception masks, flush-to-zero and
// denormals-are-zero, the x87 control word), the umask, the working folder
// and the environment. A module that changes any of them changes how the
// host reads its numbers, rounds its animation or names its files long
// after the entry returned, so validate takes the state before each check
// and holds the one after it to it.
#pragma once

#include <locale>
#include <string>
#include <vector>

namespace drovel::testhost {

struct ProcessState {
    std::string cLocale;   // setlocale(LC_ALL, nullptr)
    std::locale cppLocale; // the C++ global locale
    int rounding = 0;      // fegetround()
    // The control bits of MXCSR (rounding, exception masks, flush-to-zero,
    // denormals-are-zero) and the x87 control word, on x86; the flags a
    // computation raises are no setting and are left out.
    unsigned mxcsr = 0;
    unsigned x87 = 0;
    int umask = -1; // -1 where there is none
    std::string folder;
    std::vector<std::string> environment; // NAME=VALUE, sorted
};

ProcessState captureProcessState();

// What differs from before to after, one phrase each: "the locale (LC_ALL)
// changed from "C" to "de_DE.UTF-8"". Empty when nothing did.
std::vector<std::string> processChanges(const ProcessState& before, const ProcessState& after);

// Puts back what differs, so that what comes next in this process starts
// from the host's own state.
void restoreProcessState(const ProcessState& state);

// A change seen by a host setting of a check's own as it put the process
// back (a locale the check set, changed under it), which the state after
// the check can no longer show; taken with the others.
void noteProcessChange(std::string change);
std::vector<std::string> takeNotedProcessChanges();

} // namespace drovel::testhost
