// What the hostile-host and lifecycle checks share: the panel's controls as
// the animator finds them, host-call traces held against each other, and
// calls joined for a report.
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

// Where two traces first part: "call 4: expected itemParam(2, 5, 0.75), got
// itemParam(2, 5, 1)"; empty when they are the same.
std::string firstDifference(const std::vector<std::string>& expected,
                            const std::vector<std::string>& got);

// The lines joined for a report: "a, b, c"; "no call" for none.
std::string joined(const std::vector<std::string>& lines);

} // namespace drovel::checks
