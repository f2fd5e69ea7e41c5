// A picture of an options panel as the module laid it out: every control at
// the position the module gave it, with its label, its value as the panel
// was closed, the panel's title and height.
#pragma once

#include <functional>
#include <string>

#include "host/testhost/panel_service.h"

namespace drovel::cli {

// itemName gives the name shown in a list for an item id (0: none).
std::string drawPanel(const testhost::HostPanel& panel, bool closedWithOk,
                      const std::function<std::string(ItemId)>& itemName);

} // namespace drovel::cli
