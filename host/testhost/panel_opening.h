// The host's side of the modifier's options: what the host does when the
// animator opens them on one follower.
#pragma once

#include <string>

#include "host/testhost/module_library.h"
#include "host/testhost/test_host.h"

namespace drovel::testhost {

// Activates the module's "ItemMotionInterface" server "Drovel" with the
// instance, as the host does (interface version 1 unless told otherwise).
// The activation's result, or -1 when the module has no such server.
int openOptionsPanel(const ModuleLibrary& module, const Host& host, void* instance,
                     int version = 1);
// The same for a motion handler of another server name.
int openOptionsPanel(const ModuleLibrary& module, const std::string& server, const Host& host,
                     void* instance, int version = 1);

} // namespace drovel::testhost
