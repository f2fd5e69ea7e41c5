// Hosts that misbehave, and the safe outcome of each.
#include "host/checks/check_kit.h"

namespace drovel::checks {

std::vector<Check> hostileChecks() {
    return {};
}

} // namespace drovel::checks
