#include "panel/options_panel.h"

namespace drovel {

// The panel is not built yet: it reports the panel service as missing.
std::int32_t activateOptionsPanel(std::int32_t version, GlobalLookup, LagInstance*) {
    return version == 1 ? 2 : 1;
}

} // namespace drovel
