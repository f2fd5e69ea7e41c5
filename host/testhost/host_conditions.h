// Conditions a host imposes on the whole process its plug-ins run in, beyond
// the stack it enters them with (entry_call.h): its locale and, on a 32-bit
// host, the x87 precision it has set. A module must give the same results
// under each.
#pragma once

#include <string>

namespace drovel::testhost {

// The process's locale, every category (LC_ALL), as a host may have set it
// for its own user interface. False when the system has no locale by that
// name; nothing changes then.
bool setProcessLocale(const std::string& name);

// The x87 precision control, 53 or 64 bits of mantissa. The i686 Windows
// build only, where a host owns the FPU mode and doubles are computed on the
// x87; false elsewhere and for other values.
bool setX87Precision(int bits);

} // namespace drovel::testhost
