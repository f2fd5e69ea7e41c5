// The animator's actions on the modifier's options panel, as words:
//   reference=NAME   pick NAME in the reference list (an empty NAME: none)
//   control=NAME     pick NAME in the lag-control list
//   lag=SECONDS      type a lag into the lag field
//   toggle=CHANNEL   press one of the channel buttons (X .. SZ)
//   ok, cancel       close the panel; ok when neither is given
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/testhost/panel_service.h"

namespace drovel::simulator {

class ActionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PanelActions {
    testhost::AnimatorScript script;
    bool ok = true; // how the panel is closed
};

// itemOf gives the object of a name, or nothing. Throws ActionError for an
// action it does not know, a name no object has, a bad number or channel,
// or an action after the panel was closed.
PanelActions readPanelActions(const std::vector<std::string>& words,
                              const std::function<std::optional<ItemId>(std::string_view)>& itemOf);

} // namespace drovel::simulator
