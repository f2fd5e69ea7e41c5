// With a lag-control object and no reference object, an evaluation asks the
// host for the control's position, which nothing uses: one host call where
// there must be none.
#include "plugin/module/item_info.h"
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" void DROVEL_CALL evaluateAskingForTheControl(void* instance,
                                                        const DrovelMotionAccess* access) {
    drovelEvaluateMotion(instance, access);
    const LagInstance* settings = record(instance);
    if (settings != nullptr && access != nullptr && itemInfo != nullptr &&
        settings->namesResolved != 0 && settings->ctrlId != 0 && settings->referenceId == 0) {
        double control[3] = {0.0, 0.0, 0.0};
        itemInfo->itemParam(settings->ctrlId, DROVEL_PARAM_POSITION, access->time, control);
    }
}

} // namespace

constinit const Mutant kMutant = {.evaluate = evaluateAskingForTheControl};

} // namespace drovel::mutants
