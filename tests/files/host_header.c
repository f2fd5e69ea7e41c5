/* The host's records compile as plain C, as the host's own code would. */
#include "hostapi/host.h"

const DrovelMotionAccess* drovelHeaderIsC(const DrovelMotionAccess* access) {
    return access;
}
