/* The host's records compile as plain C, as the host's own code would. */
#include "module/host.h"

const MotionAccess* drovelHeaderIsC(const MotionAccess* access) {
    return access;
}
