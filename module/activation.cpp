#include "module/activation.h"

#include "module/callbacks.h"

namespace drovel {

const ItemInfoService* itemInfo = nullptr;

namespace {

template <typename Entry>
HostFunction entry(Entry function) {
    return reinterpret_cast<HostFunction>(function);
}

void fillVersion1(MotionHandlerTable& table) {
    table.entry[0] = entry<CreateInstanceV1Entry>(drovelCreateInstanceV1);
    table.entry[1] = entry<DestroyInstanceEntry>(drovelDestroyInstance);
    table.entry[2] = entry<CopyInstanceV1Entry>(drovelCopyInstanceV1);
    table.entry[3] = entry<LoadInstanceEntry>(drovelLoadInstance);
    table.entry[4] = entry<SaveInstanceEntry>(drovelSaveInstance);
    table.entry[5] = entry<EvaluateMotionEntry>(drovelEvaluateMotion);
    // Entry 7 is not part of a version-1 table; it stays the host's.
}

void fillVersion2(MotionHandlerTable& table) {
    table.entry[0] = entry<CreateInstanceEntry>(drovelCreateInstance);
    table.entry[1] = entry<DestroyInstanceEntry>(drovelDestroyInstance);
    table.entry[2] = entry<CopyInstanceEntry>(drovelCopyInstance);
    table.entry[3] = entry<LoadInstanceEntry>(drovelLoadInstance);
    table.entry[4] = entry<SaveInstanceEntry>(drovelSaveInstance);
    table.entry[5] = entry<EvaluateMotionEntry>(drovelEvaluateMotion);
    table.entry[6] = entry<DescribeInstanceEntry>(drovelDescribeInstance);
}

} // namespace

std::int32_t activateMotionHandler(std::int32_t version, GlobalLookup lookup,
                                   MotionHandlerTable* table) {
    if (version != 1 && version != 2) {
        return 1;
    }
    if (table != nullptr) {
        if (version == 1) {
            fillVersion1(*table);
        } else {
            fillVersion2(*table);
        }
    }
    // Replaced at every activation that gets here, also by an empty result;
    // a host without a lookup has no service to give.
    itemInfo = lookup == nullptr
                   ? nullptr
                   : static_cast<const ItemInfoService*>(lookup("LW Item Info", 0));
    return itemInfo == nullptr ? 2 : 0;
}

} // namespace drovel
