// The module's heap calls, where the platform lets the host count them.
#include "host/checks/check_kit.h"

namespace drovel::checks {

std::vector<Check> heapChecks() {
    return {};
}

} // namespace drovel::checks
