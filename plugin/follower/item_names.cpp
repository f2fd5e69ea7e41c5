/*
 * Turns a stored name into an item id by walking the host's object list, and an id back into a
 * stored name.
 */
#include "plugin/follower/item_names.h"

#include <cstring>

#include "plugin/text/copy_cut.h"

namespace drovel {

ItemId findObjectByName(const char* name, const ItemInfoService& info) {
    for (ItemId id = info.firstItem(DROVEL_ITEM_TYPE_OBJECT, 0); id != 0; id = info.nextItem(id)) {
        const char* candidate = info.itemName(id);
        // The host owns candidate, so it is compared before the next host call; an empty name
        // matches only an object named "".
        if (candidate != nullptr && std::strcmp(name, candidate) == 0) {
            return id;
        }
    }
    return 0;
}

void copyItemName(ItemId id, char* destination, std::size_t capacity, const ItemInfoService& info) {
    const char* name = info.itemName(id);
    // Null becomes empty text here, so copyCut never receives a null source.
    text::copyCut(destination, capacity, name != nullptr ? name : "");
}

} // namespace drovel
