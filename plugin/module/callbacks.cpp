#include "plugin/module/callbacks.h"

#include <cstdint>

#include "plugin/follower/evaluate.h"
#include "plugin/follower/lag_instance.h"
#include "plugin/module/item_info.h"
#include "plugin/panel/options_panel.h"
#include "plugin/scene/settings_block.h"

namespace {

drovel::LagInstance* asInstance(void* instance) {
    return static_cast<drovel::LagInstance*>(instance);
}

// What a description request for no instance gets: an empty line rather
// than a crash inside the host.
constexpr char kNoDescription[] = "";

} // namespace

extern "C" {

void* DROVEL_CALL drovelCreateInstance(void* a, void* b) {
    return drovel::createInstance(a, b);
}

void* DROVEL_CALL drovelCreateInstanceV1(void* a) {
    return drovelCreateInstance(a, nullptr);
}

void DROVEL_CALL drovelDestroyInstance(void* instance) {
    drovel::destroyInstance(asInstance(instance));
}

const char* DROVEL_CALL drovelCopyInstance(void* source, void* destination, void*) {
    if (source != nullptr && destination != nullptr) {
        drovel::copyInstance(*asInstance(source), *asInstance(destination));
    }
    return nullptr;
}

const char* DROVEL_CALL drovelCopyInstanceV1(void* source, void* destination) {
    return drovelCopyInstance(source, destination, nullptr);
}

const char* DROVEL_CALL drovelLoadInstance(void* instance, const DrovelLoadStream* stream) {
    if (instance != nullptr && stream != nullptr && stream->read != nullptr) {
        drovel::loadInstance(*asInstance(instance), *stream);
    }
    return nullptr;
}

const char* DROVEL_CALL drovelSaveInstance(void* instance, const DrovelSaveStream* stream) {
    if (instance != nullptr && stream != nullptr && stream->write != nullptr) {
        // Without item information the stored names are written as they are.
        drovel::saveInstance(*asInstance(instance), *stream, drovel::itemInfo);
    }
    return nullptr;
}

void DROVEL_CALL drovelEvaluateMotion(void* instance, const DrovelMotionAccess* access) {
    // Without item information nothing is looked up or written, so the names
    // are resolved once a handler activation has found the service.
    if (instance == nullptr || access == nullptr) {
        return;
    }
    if (const drovel::ItemInfoService* info = drovel::itemInfo; info != nullptr) {
        drovel::evaluateMotion(*asInstance(instance), *access, *info);
    }
}

const char* DROVEL_CALL drovelDescribeInstance(void* instance) {
    if (instance == nullptr) {
        return kNoDescription;
    }
    return drovel::describeInstance(*asInstance(instance));
}

} // extern "C"

// ---- The handler's tables: the functions above, in the host's entry order

namespace drovel {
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

// Fills the callback table (a MotionHandlerTableV1 for interface version 1, a
// MotionHandlerTable for version 2), then looks up the item-information
// service; without it the result is DROVEL_ACTIVATION_UNAVAILABLE, and the
// table is filled all the same.
std::int32_t activateMotionHandler(std::int32_t version, GlobalLookup lookup, void* table) {
    if (version != 1 && version != 2) {
        return DROVEL_ACTIVATION_UNSUPPORTED_VERSION;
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
    itemInfo = lookup == nullptr
                   ? nullptr
                   : static_cast<const ItemInfoService*>(lookup(DROVEL_SERVICE_ITEM_INFO, 0));
    return itemInfo == nullptr ? DROVEL_ACTIVATION_UNAVAILABLE : DROVEL_ACTIVATION_SUCCESS;
}

} // namespace
} // namespace drovel

// ---- The two servers' activations, which the descriptor registers

extern "C" {

int32_t DROVEL_CALL drovelActivateMotionHandler(int32_t version, DrovelGlobalLookup lookup,
                                                void* table, void*) {
    return drovel::activateMotionHandler(version, lookup, table);
}

int32_t DROVEL_CALL drovelActivateOptionsPanel(int32_t version, DrovelGlobalLookup lookup,
                                               void* instance, void*) {
    return drovel::activateOptionsPanel(version, lookup, asInstance(instance), drovel::itemInfo);
}

} // extern "C"
