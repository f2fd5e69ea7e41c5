/*
 * Looks up the panel's controls once, at construction, and joins recorded calls into one line of
 * report text.
 */
#include "host/checks/robustness_kit.h"

namespace drovel::checks {

// The last argument is a zero-based index among controls of the named type, so the two lists
// differ only by 0 and 1.
PanelControls::PanelControls(const HeadlessPanelService& service)
    : reference(panelControl(service, "LWListControl", 0)),
      ctrl(panelControl(service, "LWListControl", 1)),
      lag(panelControl(service, "FloatControl", 0)) {
    for (int k = 0; k < 9; ++k) {
        buttons[k] = panelControl(service, "BoolButtonControl", k);
    }
}

// True only when all twelve pointers are set; until then any of them may be null.
bool PanelControls::complete() const {
    for (const HostControl* button : buttons) {
        if (button == nullptr) return false;
    }
    return reference != nullptr && ctrl != nullptr && lag != nullptr;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : ", ") + line;
    }
    return text.empty() ? "no call" : text;
}

} // namespace drovel::checks
