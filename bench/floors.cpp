/*
 * Issues the host calls of each module operation from a record prepared by the caller, with hardly
 * any work between them. The evaluations with a reference all end in the same nine calls of
 * fetchAndSet and differ in how they come by the reference and the lagged time. Save and load step
 * through eight fixed lines. The data pointer is cast without a check, so each floor must be given
 * the record type it expects.
 */
#include "bench/floors.h"

#include <cstring>

namespace drovel::bench {

namespace {

const EvaluationFloor& asFloor(void* floor) {
    return *static_cast<const EvaluationFloor*>(floor);
}

ItemId scan(const ItemInfoService& info, const char* name) {
    // The first object with the name wins and ends the scan; an absent name walks the whole list
    // and gives 0.
    for (ItemId id = info.firstItem(DROVEL_ITEM_TYPE_OBJECT, 0); id != 0; id = info.nextItem(id)) {
        if (std::strcmp(name, info.itemName(id)) == 0) {
            return id;
        }
    }
    return 0;
}

void fetchAndSet(const ItemInfoService& info, ItemId reference, const MotionAccess& access,
                 double t, double lag) {
    // The follower's own values are fetched for the sake of the calls; only out is passed on.
    double own[3][3];
    double out[3][3];
    access.getParam(DROVEL_PARAM_POSITION, t, own[0]);
    access.getParam(DROVEL_PARAM_ROTATION, t, own[1]);
    access.getParam(DROVEL_PARAM_SCALING, t, own[2]);
    // Position is asked for last but kept in row 0, so the sets below can still begin with it.
    info.itemParam(reference, DROVEL_PARAM_ROTATION, lag, out[1]);
    info.itemParam(reference, DROVEL_PARAM_SCALING, lag, out[2]);
    info.itemParam(reference, DROVEL_PARAM_POSITION, lag, out[0]);
    access.setParam(DROVEL_PARAM_POSITION, out[0]);
    access.setParam(DROVEL_PARAM_ROTATION, out[1]);
    access.setParam(DROVEL_PARAM_SCALING, out[2]);
}

} // namespace

void floorNoReference(void*, const MotionAccess*) {}

void floorFixedLag(void* floor, const MotionAccess* access) {
    const EvaluationFloor& f = asFloor(floor);
    const double t = access->time;
    fetchAndSet(*f.info, f.reference, *access, t, t - f.lag);
}

void floorLagControl(void* floor, const MotionAccess* access) {
    const EvaluationFloor& f = asFloor(floor);
    const double t = access->time;
    double control[3];
    f.info->itemParam(f.control, DROVEL_PARAM_POSITION, t, control);
    // The third component of the control's position is the lag in seconds.
    fetchAndSet(*f.info, f.reference, *access, t, t - control[2]);
}

void floorFirstEvaluation(void* floor, const MotionAccess* access) {
    // Not const, unlike in the other evaluations: the ids found are written back to the record.
    auto& f = *static_cast<EvaluationFloor*>(floor);
    f.control = scan(*f.info, f.ctrlName);
    f.reference = scan(*f.info, f.referenceName);
    // The flag is stored but does not decide anything here: both scans run on every call, as they
    // do in a module whose flag is cleared each time.
    f.resolved = 1;
    const double t = access->time;
    fetchAndSet(*f.info, f.reference, *access, t, t - f.lag);
}

const char* floorSave(void* floor, const SaveStream* stream) {
    const auto& f = *static_cast<const SaveFloor*>(floor);
    const LineBlock& lines = *f.lines;
    for (std::size_t i = 0; i < 8; ++i) {
        // The name is asked for only to make the call; the text written is the prepared line.
        if (i == 4) {
            f.info->itemName(f.control);
        } else if (i == 6) {
            f.info->itemName(f.reference);
        }
        stream->write(stream->data, lines.line[i], lines.length[i]);
    }
    return nullptr;
}

const char* floorLoad(void*, const LoadStream* stream) {
    char line[256];
    char name[50];
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == 4 || i == 6) {
            stream->read(stream->data, name, sizeof name);
        } else {
            stream->read(stream->data, line, sizeof line);
        }
    }
    return nullptr;
}

namespace {

// The order must follow the members of FloorEntries: the first four share a type, so a swap would
// compile and go unnoticed.
const FloorEntries entries = {
    floorNoReference, floorFixedLag, floorLagControl, floorFirstEvaluation, floorSave, floorLoad,
};

} // namespace

// The table has internal linkage, so the program and the library each return their own copy,
// pointing to their own functions.
const FloorEntries& floorEntries() {
    return entries;
}

} // namespace drovel::bench
