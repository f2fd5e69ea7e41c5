// A lag time before the start of time is not clamped to 0: the reference is
// asked for its motion at a negative time (or at NaN).
#include "plugin/follower/evaluate.h"
#include "plugin/module/item_info.h"
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

// Of the evaluation in progress.
const DrovelItemInfoService* hostInfo = nullptr;
const LagInstance* evaluated = nullptr;
double now = 0.0;
bool controlAsked = false;
double unclampedLag = 0.0;

// The module asks for the control's position first, if it has one, then
// for the reference's three vectors at the lag time, which it has clamped.
extern "C" void DROVEL_CALL itemParamUnclamped(DrovelItemId item, int32_t code, double time,
                                               double vector[3]) {
    if (evaluated->ctrlId != 0 && !controlAsked) {
        controlAsked = true;
        hostInfo->itemParam(item, code, time, vector);
        unclampedLag = now - vector[2];
        return;
    }
    if (!(unclampedLag >= 0.0)) {
        time = unclampedLag;
    }
    hostInfo->itemParam(item, code, time, vector);
}

extern "C" void DROVEL_CALL evaluateUnclamped(void* instance, const DrovelMotionAccess* access) {
    if (instance == nullptr || access == nullptr || itemInfo == nullptr) {
        drovelEvaluateMotion(instance, access);
        return;
    }
    hostInfo = itemInfo;
    DrovelItemInfoService unclamped = *itemInfo;
    unclamped.itemParam = itemParamUnclamped;
    evaluated = record(instance);
    now = access->time;
    controlAsked = false;
    unclampedLag = now - static_cast<double>(evaluated->lagRate);
    evaluateMotion(*record(instance), *access, unclamped);
}

} // namespace

constinit const Mutant kMutant = {.evaluate = evaluateUnclamped};

} // namespace drovel::mutants
