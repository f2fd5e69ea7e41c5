/*
 * Defines the single pointer that handler activation sets.
 */
#include "plugin/module/item_info.h"

namespace drovel {

// Constant-initialised, so evaluation before any activation sees null and does nothing.
const ItemInfoService* itemInfo = nullptr;

} // namespace drovel
