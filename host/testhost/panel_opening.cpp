#include "host/testhost/panel_opening.h"

namespace drovel::host {

int openOptionsPanel(const ModuleLibrary& module, const Host& host, void* instance, int version) {
    ServerActivation activation = module.findServer("ItemMotionInterface", "Drovel");
    if (activation == nullptr) {
        return -1;
    }
    return host.activate(activation, version, instance);
}

} // namespace drovel::host
