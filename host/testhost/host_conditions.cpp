/*
 * Sets the C runtime's state directly and keeps no record of the earlier setting, so a caller who
 * wants it back must set it again.
 */
#include "host/testhost/host_conditions.h"

#include <clocale>

#if defined(_WIN32) && defined(__i386__)
#include <float.h>
#endif

namespace drovel::testhost {

bool setProcessLocale(const std::string& name) {
    return std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

bool setX87Precision(int bits) {
#if defined(_WIN32) && defined(__i386__)
    // The mask confines the change to the precision bits.
    if (bits == 53) {
        _controlfp(_PC_53, _MCW_PC);
        return true;
    }
    if (bits == 64) {
        _controlfp(_PC_64, _MCW_PC);
        return true;
    }
#else
    (void)bits;
#endif
    return false;
}

} // namespace drovel::testhost
