// An instance as a host sees it from outside: what a save writes, how it
// describes itself, and which calls its next evaluation makes into the host.
// What the checks of instances, activations and heap calls compare, since
// the record behind the pointer is the module's own.
#pragma once

#include <string>
#include <vector>

#include "host/checks/check_kit.h"

namespace drovel::checks {

// Calls as a list for a report: "lookup(\"LW Item Info\", 0), ..."; the
// first `most` of them, then how many more; "no host call" for none.
std::string callList(const std::vector<std::string>& calls, std::size_t most = 12);
// Calls counted by name, names in alphabetical order, so that the order of
// calls does not matter: "2 firstItem, 10 itemName, 10 nextItem".
std::string callCounts(const std::vector<std::string>& calls);
// The counts of a lookup of `names` names that match no object of the rig's
// scene: a walk over every object for each name.
std::string walkCounts(const Rig& rig, int names);
// "position (1, 2, 3), rotation (...), scaling (...)" or "nothing written".
std::string motionText(const testhost::Motion& motion);

// A save as the host sees it: the lines written, and the calls it made
// into the host besides its writes.
struct SaveSeen {
    std::vector<std::string> lines;
    std::vector<std::string> asked;
};
SaveSeen saveSeen(Rig& rig, void* instance);

// What the host sees of an instance: the lines of a save and the calls it
// made (other than its writes), the description (of a version-2 handler),
// and the calls and result of an evaluation at t 1.5. The evaluation may
// look the names up, so this is a check's last look at an instance; two
// instances are alike for a host when their views are equal. A version-1
// handler has no description; `describe` false leaves it out for either.
std::string viewOf(Rig& rig, void* instance, bool describe = true);

// The lag line of a block that loads exactly this lag: 17 significant
// digits read back as the double that the float widens to; the infinities
// as a number too large for a float.
std::string lagLine(float lag);

} // namespace drovel::checks
