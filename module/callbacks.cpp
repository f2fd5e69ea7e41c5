#include "module/callbacks.h"

#include "follower/evaluate.h"
#include "follower/lag_instance.h"
#include "module/activation.h"
#include "panel/options_panel.h"
#include "scene/settings_block.h"

namespace {

drovel::LagInstance* asInstance(void* instance) {
    return static_cast<drovel::LagInstance*>(instance);
}

// What a description request for no instance gets: an empty line rather
// than a crash inside the host.
constexpr char kNoDescription[] = "";

} // namespace

extern "C" {

void* drovelCreateInstance(void* a, void* b) {
    return drovel::createInstance(a, b);
}

void* drovelCreateInstanceV1(void* a) {
    return drovelCreateInstance(a, nullptr);
}

void drovelDestroyInstance(void* instance) {
    drovel::destroyInstance(asInstance(instance));
}

const char* drovelCopyInstance(void* source, void* destination, void*) {
    if (source != nullptr && destination != nullptr) {
        drovel::copyInstance(*asInstance(source), *asInstance(destination));
    }
    return nullptr;
}

const char* drovelCopyInstanceV1(void* source, void* destination) {
    return drovelCopyInstance(source, destination, nullptr);
}

const char* drovelLoadInstance(void* instance, const DrovelLoadStream* stream) {
    if (instance != nullptr && stream != nullptr && stream->read != nullptr) {
        drovel::loadInstance(*asInstance(instance), *stream);
    }
    return nullptr;
}

const char* drovelSaveInstance(void* instance, const DrovelSaveStream* stream) {
    if (instance != nullptr && stream != nullptr && stream->write != nullptr) {
        // Without item information the stored names are written as they are.
        drovel::saveInstance(*asInstance(instance), *stream, drovel::itemInfo);
    }
    return nullptr;
}

void drovelEvaluateMotion(void* instance, const DrovelMotionAccess* access) {
    // Without item information nothing is looked up or written, so the names
    // are resolved once a handler activation has found the service.
    if (instance == nullptr || access == nullptr) {
        return;
    }
    if (const drovel::ItemInfoService* info = drovel::itemInfo; info != nullptr) {
        drovel::evaluateMotion(*asInstance(instance), *access, *info);
    }
}

const char* drovelDescribeInstance(void* instance) {
    if (instance == nullptr) {
        return kNoDescription;
    }
    return drovel::describeInstance(*asInstance(instance));
}

int32_t drovelActivateMotionHandler(int32_t version, DrovelGlobalLookup lookup, void* table,
                                    void*) {
    return drovel::activateMotionHandler(version, lookup, table);
}

int32_t drovelActivateOptionsPanel(int32_t version, DrovelGlobalLookup lookup, void* instance,
                                   void*) {
    return drovel::activateOptionsPanel(version, lookup, asInstance(instance), drovel::itemInfo);
}

} // extern "C"
