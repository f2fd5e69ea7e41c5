// Faults of the test host that it can survive: a call it cannot carry out
// as asked (a script naming a control the module's panel lacks). The call
// gives the module a safe answer, and whoever drives the host (a check)
// takes the faults afterwards and reports them as its own failure, rather
// than the whole process ending.
#pragma once

#include <string>
#include <vector>

namespace drovel::testhost {

void reportHostFault(std::string what);
// The faults reported since the last take, oldest first; none are kept.
std::vector<std::string> takeHostFaults();

} // namespace drovel::testhost
