// The names are resolved reference first, then the lag-control object: the
// host sees the two object walks in the other order.
#include "plugin/follower/item_names.h"
#include "plugin/module/item_info.h"
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

extern "C" void DROVEL_CALL evaluateResolvingReferenceFirst(void* instance,
                                                            const DrovelMotionAccess* access) {
    LagInstance* settings = record(instance);
    if (settings != nullptr && access != nullptr && itemInfo != nullptr &&
        settings->namesResolved == 0) {
        settings->referenceId = findObjectByName(settings->referenceName, *itemInfo);
        settings->ctrlId = findObjectByName(settings->ctrlName, *itemInfo);
        settings->namesResolved = 1;
    }
    drovelEvaluateMotion(instance, access);
}

} // namespace

constinit const Mutant kMutant = {.evaluate = evaluateResolvingReferenceFirst};

} // namespace drovel::mutants
