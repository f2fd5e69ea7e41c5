#include "follower/evaluate.h"

#include "follower/channels.h"
#include "follower/item_names.h"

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
    if (instance.ctrlId != 0) {
        // One metre of the control object's Z is one second of lag.
        double control[3] = {0.0, 0.0, 0.0};
        info.itemParam(instance.ctrlId, DROVEL_PARAM_POSITION, t, control);
        lag = t - control[2];
    } else {
        lag = t - static_cast<double>(instance.lagRate);
    }
    // Negative or not a number: the start of time. No upper bound.
    if (!(lag >= 0.0)) {
        lag = +0.0;
    }
    return lag;
}

// In each disabled channel the follower's own value replaces the reference's.
void keepDisabledChannels(std::uint16_t mask, const double own[3][3], double out[3][3]) {
    // Most followers disable no channel; spare them nine tests per evaluation.
    if ((mask & kChannelBits) == 0) {
        return;
    }
    for (int channel = 0; channel < kChannelCount; ++channel) {
        if ((mask & channelBit(channel)) != 0) {
            out[channel / 3][channel % 3] = own[channel / 3][channel % 3];
        }
    }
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

    const double t = access.time;
    const double lag = lagTime(instance, info, t);

    // Rows: position, rotation, scaling. Initialised so that a host that
    // leaves a vector untouched makes us write zeros, not stack garbage.
    double own[3][3] = {};
    double out[3][3] = {};
    access.getParam(DROVEL_PARAM_POSITION, t, own[0]);
    access.getParam(DROVEL_PARAM_ROTATION, t, own[1]);
    access.getParam(DROVEL_PARAM_SCALING, t, own[2]);
    info.itemParam(instance.referenceId, DROVEL_PARAM_ROTATION, lag, out[1]);
    info.itemParam(instance.referenceId, DROVEL_PARAM_SCALING, lag, out[2]);
    info.itemParam(instance.referenceId, DROVEL_PARAM_POSITION, lag, out[0]);

    keepDisabledChannels(instance.elementMask, own, out);

    access.setParam(DROVEL_PARAM_POSITION, out[0]);
    access.setParam(DROVEL_PARAM_ROTATION, out[1]);
    access.setParam(DROVEL_PARAM_SCALING, out[2]);
}

} // namespace drovel
