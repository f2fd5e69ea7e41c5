// Where the options panel's controls stand, and how tall the panel is.
#pragma once

#include <cstdint>

#include "plugin/hostapi/host.h"

namespace drovel {

// Puts the control in row `row` with the control itself at x: its label,
// as wide as the host says it is, stands to the left of x.
void placeControl(PanelControl* control, std::int32_t x, std::int32_t row);

// Makes the panel `rows` rows tall.
void setPanelHeight(const PanelService& service, void* panel, std::int32_t rows);

} // namespace drovel
