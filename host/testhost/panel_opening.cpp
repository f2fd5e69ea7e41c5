/*
 * Finds the module's panel server by name and activates it with the follower's instance in place
 * of a table to fill; the shorter form uses the default server name.
 */
#include "host/testhost/panel_opening.h"

namespace drovel::testhost {

int openOptionsPanel(const ModuleLibrary& module, const Host& host, void* instance, int version) {
    return openOptionsPanel(module, DROVEL_SERVER_NAME, host, instance, version);
}

int openOptionsPanel(const ModuleLibrary& module, const std::string& server, const Host& host,
                     void* instance, int version) {
    ServerActivation activation = module.findServer(DROVEL_CLASS_MOTION_INTERFACE, server);
    // A server listed with a null activation ends here too.
    if (activation == nullptr) {
        return -1;
    }
    return host.activate(activation, version, instance, "the panel activation");
}

} // namespace drovel::testhost
