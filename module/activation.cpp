#include "module/activation.h"

#include "module/callbacks.h"

namespace drovel {

const ItemInfoService* itemInfo = nullptr;

namespace {

constexpr MotionHandlerTableV1 kVersion1Entries = {
    drovelCreateInstanceV1, // create
    drovelDestroyInstance,  // destroy
    drovelCopyInstanceV1,   // copy
    drovelLoadInstance,     // load
    drovelSaveInstance,     // save
    drovelEvaluateMotion,   // evaluate
};

constexpr MotionHandlerTable kVersion2Entries = {
    drovelCreateInstance,   // create
    drovelDestroyInstance,  // destroy
    drovelCopyInstance,     // copy
    drovelLoadInstance,     // load
    drovelSaveInstance,     // save
    drovelEvaluateMotion,   // evaluate
    drovelDescribeInstance, // describe
};

} // namespace

std::int32_t activateMotionHandler(std::int32_t version, GlobalLookup lookup, void* table) {
    if (version != 1 && version != 2) {
        return 1;
    }
    if (table != nullptr) {
        // A version-1 table has six entries; whatever the host keeps behind
        // them stays the host's.
        if (version == 1) {
            *static_cast<MotionHandlerTableV1*>(table) = kVersion1Entries;
        } else {
            *static_cast<MotionHandlerTable*>(table) = kVersion2Entries;
        }
    }
    // Replaced at every activation that gets here, also by an empty result;
    // a host without a lookup has no service to give.
    itemInfo = lookup == nullptr ? nullptr
                                 : static_cast<const ItemInfoService*>(lookup("LW Item Info", 0));
    return itemInfo == nullptr ? 2 : 0;
}

} // namespace drovel
