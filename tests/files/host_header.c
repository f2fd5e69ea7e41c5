/* The host's records compile as plain C, as the host's own code would. */
#include "plugin/hostapi/host.h"

const DrovelMotionAccess* drovelHeaderIsC(const DrovelMotionAccess* access) {
    return access;
}

/* A C function with the boundary's calling convention fills a table entry. */
static const char* DROVEL_CALL describeNothing(void* instance) {
    (void)instance;
    return "";
}

DrovelDescribeEntry drovelHeaderEntry(void) {
    return describeNothing;
}
