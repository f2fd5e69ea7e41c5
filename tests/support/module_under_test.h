// The module file the simulator's tests drive, given on their command line
// and loaded once, as a host keeps its plug-ins.
#pragma once

#include <string>

#include "host/testhost/module_library.h"

namespace drovel::test {

// Set by main from --module=PATH.
void setModulePath(const std::string& path);
const std::string& modulePath();
// The module, loaded on first use and kept for the whole process. Never
// closed: a leak that LeakSanitizer reports at exit is then shown in the
// module's own source lines, which a closed library cannot give.
testhost::ModuleLibrary& module();

} // namespace drovel::test
