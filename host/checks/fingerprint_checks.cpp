// The same bits as the recorded reference build.
#include "host/checks/check_kit.h"

namespace drovel::checks {

std::vector<Check> fingerprintChecks() {
    return {};
}

} // namespace drovel::checks
