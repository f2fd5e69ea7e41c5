// What the hostile-host and lifecycle checks share: the panel's controls as
// the animator finds them, and calls joined for a report.
#pragma once

#include <string>
#include <vector>

#include "host/checks/check_kit.h"
#include "host/testhost/panel_service.h"

namespace drovel::checks {

// The panel's two lists (reference first), its lag field and its nine
// channel buttons, as the animator edits them; null where the panel lacks one.
struct PanelControls {
    HostControl* reference = nullptr;
    HostControl* ctrl = nullptr;
    HostControl* lag = nullptr;
    HostControl* buttons[9] = {};
    explicit PanelControls(const HeadlessPanelService& service);
    bool complete() const;
};

// The lines joined for a report: "a, b, c"; "no call" for none.
std::string joined(const std::vector<std::string>& lines);

} // namespace drovel::checks
