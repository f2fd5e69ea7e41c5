#include "plugin/panel/layout.h"

namespace drovel {

namespace {

constexpr std::int32_t kControlRowHeight = 20;
constexpr std::int32_t kPanelRowHeight = 26;

// The layout's own record, typed once for the module's whole life.
constinit PanelValue layoutValue = {DROVEL_VALUE_INTEGER, 0, 0.0, {}};

// Whatever width the host reports, the subtraction wraps as the host's own
// 32-bit arithmetic would rather than overflow.
std::int32_t minus(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

} // namespace

void placeControl(PanelControl* control, std::int32_t x, std::int32_t row) {
    control->getAttr(control, DROVEL_ATTR_LABEL_WIDTH, &layoutValue);
    const std::int32_t labelWidth = layoutValue.intValue;
    layoutValue.intValue = minus(x, labelWidth);
    control->setAttr(control, DROVEL_ATTR_X, &layoutValue);
    layoutValue.intValue = row * kControlRowHeight;
    control->setAttr(control, DROVEL_ATTR_Y, &layoutValue);
}

void setPanelHeight(const PanelService& service, void* panel, std::int32_t rows) {
    layoutValue.intValue = rows * kPanelRowHeight;
    // The panel takes its height as a bare integer, not as a PanelValue.
    service.setPanelAttr(panel, DROVEL_PANEL_ATTR_HEIGHT, &layoutValue.intValue);
}

} // namespace drovel
