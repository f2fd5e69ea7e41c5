// The controls of the module's options panel by the part each plays, and
// the animator's edits of them: the one way a check drives the panel. A
// control is found as the n-th control of its type on the newest panel, not
// by its label, so that a build whose labels differ is still driven through
// its panel, and its labels are told by the check of the host calls.
#pragma once

#include <cstdint>
#include <vector>

#include "host/testhost/panel_service.h"
#include "plugin/hostapi/host.h"

namespace drovel::checks {

enum class Role { ReferenceList, LagControlList, LagField, Text, Button };

inline constexpr int kChannelButtons = 9; // 0 X ... 8 SZ

// The control with that role on the panel (for Role::Button the button'th
// of the nine), or null; on the service's newest panel, or null.
testhost::HostControl* controlOf(const testhost::HostPanel& panel, Role role, int button = 0);
// The control with that role on the service's newest panel (for
// Role::Button the button'th of the nine), or null.
testhost::HostControl* controlOf(const testhost::HeadlessPanelService& service, Role role,
                                 int button = 0);

// One change the animator makes while the panel is open.
struct Edit {
    Role role;
    int button = 0; // 0 X ... 8 SZ, for Role::Button
    PanelValue value{};
};

Edit pickReference(std::int32_t item);
Edit pickLagControl(std::int32_t item);
Edit typeLag(double value);
Edit setButton(int button, std::int32_t value);

// Makes the edits on the service's newest panel, each whose control it has;
// gives whether every edit found its control.
bool applyEdits(const testhost::HeadlessPanelService& service, const std::vector<Edit>& edits);
// A script that makes the edits on the panel it plays on, then closes it
// with OK (or as the script is told after).
testhost::AnimatorScript editing(const testhost::HeadlessPanelService& service,
                                 std::vector<Edit> edits);

} // namespace drovel::checks
