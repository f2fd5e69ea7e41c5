// The groups of checks, in the order they run, each listed by a function of
// its file <group>_checks.cpp. The list itself is groups.def, which the
// build reads too, so that a new group is named in one place.
#pragma once

#include <vector>

#include "host/checks/suite.h"

namespace drovel::checks {

#define DROVEL_CHECK_GROUP(group, about) std::vector<CheckRow> group##Checks();
#include "host/checks/groups.def"
#undef DROVEL_CHECK_GROUP

} // namespace drovel::checks
