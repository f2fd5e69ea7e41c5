/*
 * Prepares each measured situation as an entry pointer with the data to pass it, either a live
 * module instance or a floor's own record. A case first sets the scene, because object names and
 * lookups depend on it, and then fills in the instance or the record. The scene, the floor records
 * and the line blocks are shared between cases, so preparing another case can change what an
 * earlier one works on: finish with one before asking for the next. Instances are collected as
 * they are made and destroyed together at the end.
 */
#include "bench/cases.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/follower/lag_instance.h"

namespace drovel::bench {

// The names must match what setScene generates, number padding included, since objects are found
// by name.
const char* const kSettingsBlock[8] = {
    "DROVEL_START", "LAG_RATE 0.250000", "ELEMENT 0.000000", "CTRL",
    "Item 000003",  "REFERENCE",         "Item 000002",      "DROVEL_END",
};

namespace {

// The module's record behind an instance pointer, where a case sets its
// names up as a load or the panel would.
LagInstance& fields(void* instance) {
    // The cast holds only if the loaded module lays out its instance as the LagInstance compiled
    // in here.
    return *static_cast<LagInstance*>(instance);
}

void setName(char* field, std::size_t size, const char* name) {
    std::snprintf(field, size, "%s", name);
}

constexpr ItemId kReference = 2;
constexpr ItemId kControl = 3;
constexpr char kNoSuchObject[] = "Item absent";

} // namespace

// Both tables are kept by reference and must outlive this object; the module must also still be
// loaded when the destructor calls destroy.
Cases::Cases(const HandlerEntries& module, const FloorEntries& libraryFloors)
    : module_(module), libraryFloors_(libraryFloors) {
    floorLines_.assign(kSettingsBlock, 8);
}

Cases::~Cases() {
    for (void* instance : instances_) {
        module_.destroy(instance);
    }
}

// Any side but Side::floor gets the compiled-in floors, so callers deal with Side::module before
// they come here.
const FloorEntries& Cases::floors(Side side) const {
    return side == Side::floor ? libraryFloors_ : floorEntries();
}

void* Cases::newInstance() {
    void* instance = module_.create(nullptr, nullptr);
    if (instance == nullptr) {
        std::fprintf(stderr, "the module gave no instance\n");
        std::abort();
    }
    instances_.push_back(instance);
    return instance;
}

// The scene must be set before this call, as the evaluation looks the names up in whatever scene
// is current.
void* Cases::resolvedInstance(const char* referenceName, const char* ctrlName) {
    void* instance = newInstance();
    setName(fields(instance).referenceName, kReferenceNameSize, referenceName);
    setName(fields(instance).ctrlName, kCtrlNameSize, ctrlName);
    // The first evaluation resolves the names; the later ones are timed.
    const MotionAccess access = motionAccess(1.0);
    module_.evaluate(instance, &access);
    return instance;
}

EvaluationCase Cases::fixedLag(Side side) {
    setScene(3);
    if (side == Side::module) {
        return {module_.evaluate, resolvedInstance(objectName(kReference), ""), nullptr};
    }
    // The final 1 marks the names as already resolved, matching the module's instance after its
    // warm-up evaluation.
    evaluationFloor_ = {&itemInfo(), kReference, 0, kDefaultLagRate, "", "", 1};
    return {floors(side).fixedLag, &evaluationFloor_, nullptr};
}

EvaluationCase Cases::lagControl(Side side) {
    setScene(3);
    if (side == Side::module) {
        return {module_.evaluate, resolvedInstance(objectName(kReference), objectName(kControl)),
                nullptr};
    }
    evaluationFloor_ = {&itemInfo(), kReference, kControl, 0.0, "", "", 1};
    return {floors(side).lagControl, &evaluationFloor_, nullptr};
}

EvaluationCase Cases::noReference(Side side) {
    setScene(3);
    if (side == Side::module) {
        return {module_.evaluate, resolvedInstance("", ""), nullptr};
    }
    evaluationFloor_ = {&itemInfo(), 0, 0, 0.0, "", "", 1};
    return {floors(side).noReference, &evaluationFloor_, nullptr};
}

// Needs at least one object, because objectName(0) is null and the name is copied as a string. The
// instance comes back already resolved; the returned flag pointer lets the caller clear that
// before each call.
EvaluationCase Cases::firstEvaluation(Side side, std::uint32_t objects) {
    setScene(objects);
    const char* last = objectName(objects);
    if (side == Side::module) {
        void* instance = resolvedInstance(last, kNoSuchObject);
        return {module_.evaluate, instance, &fields(instance).namesResolved};
    }
    // Here the lag-control name comes before the reference name, the order of the lookups. The
    // record holds the pointer to the last object's name, which is good only until the next
    // setScene.
    evaluationFloor_ = {&itemInfo(), 0, 0, kDefaultLagRate, kNoSuchObject, last, 0};
    return {floors(side).firstEvaluation, &evaluationFloor_, &evaluationFloor_.resolved};
}

SaveCase Cases::save(Side side) {
    setScene(3);
    if (side == Side::module) {
        void* instance = resolvedInstance(objectName(kReference), objectName(kControl));
        return {module_.save, instance, saveStream(saved_), &saved_};
    }
    // SaveFloor takes the control before the reference, the reverse of EvaluationFloor, following
    // the order of the two name lines in the block.
    saveFloor_ = {&itemInfo(), kControl, kReference, &floorLines_};
    return {floors(side).save, &saveFloor_, saveStream(saved_), &saved_};
}

LoadCase Cases::load(Side side) {
    setScene(3);
    toLoad_.assign(kSettingsBlock, 8);
    // The instance is left unevaluated, with no names set, since the load itself supplies them.
    // The floor gets a null data pointer.
    void* data = side == Side::module ? newInstance() : nullptr;
    return {side == Side::module ? module_.load : floors(side).load, data, loadStream(toLoad_),
            &toLoad_};
}

void* Cases::describedInstance() {
    return newInstance();
}

} // namespace drovel::bench
