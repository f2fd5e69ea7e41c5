#include "plugin/follower/evaluate.h"

#include "plugin/follower/channels.h"
#include "plugin/follower/item_names.h"

namespace drovel {

namespace {

void resolveNames(LagInstance& instance, const ItemInfoService& info) {
    // The lag-control object first, then the reference; both ids are
    // replaced whatever they held and whatever the lookups give.
    instance.ctrlId = findObjectByName(instance.ctrlName, info);
    instance.referenceId = findObjectByName(instance.referenceName, info);
    instance.namesResolved = 1;
}

double lagTime(const LagInstance& instance, const ItemInfoService& info, double t) {
    double lag;
    // The fixed lag is the common case: it falls through, and the
    // lag-control object's fetch is the branch.
    if (instance.ctrlId == 0) [[likely]] {
        lag = t - static_cast<double>(instance.lagRate);
    } else {
        // One metre of the control object's Z is one second of lag. Only Z
        // is read, so only Z needs a value should the host leave it unwritten.
        double control[3];
        control[2] = 0.0;
        info.itemParam(instance.ctrlId, DROVEL_PARAM_POSITION, t, control);
        lag = t - control[2];
    }
    // Negative or not a number: the start of time. No upper bound.
    if (!(lag >= 0.0)) {
        lag = +0.0;
    }
    return lag;
}

// Every fetch comes before the first write. Rows of own and out: position,
// rotation, scaling.
inline void fetchMotion(ItemId reference, const MotionAccess& access, const ItemInfoService& info,
                        double t, double lag, double own[3][3], double out[3][3]) {
    access.getParam(DROVEL_PARAM_POSITION, t, own[0]);
    access.getParam(DROVEL_PARAM_ROTATION, t, own[1]);
    access.getParam(DROVEL_PARAM_SCALING, t, own[2]);
    info.itemParam(reference, DROVEL_PARAM_ROTATION, lag, out[1]);
    info.itemParam(reference, DROVEL_PARAM_SCALING, lag, out[2]);
    info.itemParam(reference, DROVEL_PARAM_POSITION, lag, out[0]);
}

inline void writeMotion(const MotionAccess& access, const double out[3][3]) {
    access.setParam(DROVEL_PARAM_POSITION, out[0]);
    access.setParam(DROVEL_PARAM_ROTATION, out[1]);
    access.setParam(DROVEL_PARAM_SCALING, out[2]);
}

// A follower with disabled channels: in each, the follower's own value
// replaces the reference's. Out of line, so that the far more common
// follower that disables none pays one test for the nine channels.
[[gnu::noinline]] void followKeepingChannels(const LagInstance& instance, std::uint16_t disabled,
                                             const MotionAccess& access,
                                             const ItemInfoService& info) {
    const ItemId reference = instance.referenceId;
    const double t = access.time;
    const double lag = lagTime(instance, info, t);
    // Initialised: a host that leaves a vector untouched makes us write
    // zeros, not stack contents.
    double own[3][3] = {};
    double out[3][3] = {};
    fetchMotion(reference, access, info, t, lag, own, out);
    for (int channel = 0; channel < kChannelCount; ++channel) {
        if ((disabled & channelBit(channel)) != 0) {
            out[channel / 3][channel % 3] = own[channel / 3][channel % 3];
        }
    }
    writeMotion(access, out);
}

} // namespace

void evaluateMotion(LagInstance& instance, const MotionAccess& access,
                    const ItemInfoService& info) {
    if (instance.namesResolved == 0) {
        resolveNames(instance, info);
    }
    if (instance.referenceId == 0) {
        return; // the follower keeps its own motion
    }
    // Bits 9 to 15 stand for no channel and are never looked at.
    const std::uint16_t disabled = instance.elementMask & kChannelBits;
    if (disabled != 0) {
        followKeepingChannels(instance, disabled, access, info);
        return;
    }

    const ItemId reference = instance.referenceId;
    const double t = access.time;
    const double lag = lagTime(instance, info, t);
    // With every channel enabled the follower's own values are fetched, as
    // the host expects, but never read, so they need no initial value. What
    // is written does: a host that leaves a vector untouched makes us write
    // zeros, not stack contents.
    double own[3][3];
    double out[3][3] = {};
    fetchMotion(reference, access, info, t, lag, own, out);
    writeMotion(access, out);
}

} // namespace drovel
