// For the mutants whose fault lies in what a save writes: the module's own
// save, each line passing through the mutant's edit on its way to the host.
#pragma once

#include <cstddef>

#include "plugin/hostapi/host.h"

namespace drovel::mutants {

// line counts the block's lines from 1; text holds the line the module
// wrote, NUL-terminated, with room for capacity bytes.
using LineEdit = void (*)(void* instance, int line, char* text, std::size_t capacity);

// The lines of the block that hold a value, as LineEdit counts them:
// DROVEL_START, LAG_RATE, ELEMENT, CTRL, its name, REFERENCE, its name,
// DROVEL_END.
constexpr int kLagLine = 2;
constexpr int kMaskLine = 3;
constexpr int kCtrlNameLine = 5;
constexpr int kReferenceNameLine = 7;

const char* saveEdited(void* instance, const DrovelSaveStream* stream, LineEdit edit);

} // namespace drovel::mutants
