#include "host/checks/robustness_kit.h"

namespace drovel::checks {

PanelControls::PanelControls(const HeadlessPanelService& service)
    : reference(panelControl(service, "LWListControl", 0)),
      ctrl(panelControl(service, "LWListControl", 1)),
      lag(panelControl(service, "FloatControl", 0)) {
    for (int k = 0; k < 9; ++k) {
        buttons[k] = panelControl(service, "BoolButtonControl", k);
    }
}

bool PanelControls::complete() const {
    for (const HostControl* button : buttons) {
        if (button == nullptr) return false;
    }
    return reference != nullptr && ctrl != nullptr && lag != nullptr;
}

std::string firstDifference(const std::vector<std::string>& expected,
                            const std::vector<std::string>& got) {
    for (std::size_t i = 0; i < expected.size() || i < got.size(); ++i) {
        const std::string call = "call " + std::to_string(i + 1) + ": ";
        if (i >= got.size()) {
            return call + "expected " + expected[i] + ", got no further call";
        }
        if (i >= expected.size()) {
            return call + "expected no further call, got " + got[i];
        }
        if (expected[i] != got[i]) {
            return call + "expected " + expected[i] + ", got " + got[i];
        }
    }
    return "";
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : ", ") + line;
    }
    return text.empty() ? "no call" : text;
}

} // namespace drovel::checks
