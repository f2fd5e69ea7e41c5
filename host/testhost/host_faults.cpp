/*
 * Gathers faults in one process-wide list, emptied as it is handed over.
 */
#include "host/testhost/host_faults.h"

#include <utility>

namespace drovel::testhost {

namespace {

std::vector<std::string>& faults() {
    // Never deleted, so it outlasts every static object's destructor.
    static auto* reported = new std::vector<std::string>();
    return *reported;
}

} // namespace

void reportHostFault(std::string what) {
    faults().push_back(std::move(what));
}

std::vector<std::string> takeHostFaults() {
    return std::exchange(faults(), {});
}

} // namespace drovel::testhost
