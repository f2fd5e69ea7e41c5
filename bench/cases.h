// The situations that are measured, each ready to be called as the host
// calls it, for the module and for its floor. The benchmarks time them, the
// instruction count runs them under callgrind, and the allocation test counts
// their heap calls.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/bench_host.h"
#include "bench/floors.h"
#include "bench/loaded_module.h"

namespace drovel::bench {

// The module; its floors loaded from bench/floors.so, across the same
// boundary; the same floors compiled into the program.
enum class Side { module, floor, programFloor };

// entry(data, &access). Where `unresolved` is set, the caller clears it
// before every call, as a load leaves the instance, so that each call is the
// first evaluation after a load.
struct EvaluationCase {
    EvaluateEntry entry;
    void* data;
    std::uint8_t* unresolved;
};

// entry(data, &stream); the caller empties `block` (count 0) before each.
struct SaveCase {
    SaveEntry entry;
    void* data;
    SaveStream stream;
    LineBlock* block;
};

// entry(data, &stream); the caller rewinds `block` (next 0) before each.
struct LoadCase {
    LoadEntry entry;
    void* data;
    LoadStream stream;
    LineBlock* block;
};

// The block a new instance with lag-control object 3 and reference 2 saves.
extern const char* const kSettingsBlock[8];

class Cases {
public:
    Cases(const HandlerEntries& module, const FloorEntries& libraryFloors);
    ~Cases();
    Cases(const Cases&) = delete;
    Cases& operator=(const Cases&) = delete;

    const HandlerEntries& module() const { return module_; }

    // A scene of three objects: 1 the follower, 2 the reference, 3 the
    // lag-control object; the instance resolved, with the default lag.
    EvaluationCase fixedLag(Side side);
    EvaluationCase lagControl(Side side);
    EvaluationCase noReference(Side side);
    // A scene of `objects` objects. The lag-control name is no object's and
    // the reference is the last object, so both scans visit every object;
    // then the fixed-lag evaluation.
    EvaluationCase firstEvaluation(Side side, std::uint32_t objects);

    // The three-object scene and a resolved instance referring to objects 3
    // (lag control) and 2 (reference): kSettingsBlock.
    SaveCase save(Side side);
    LoadCase load(Side side);
    // An instance with the default lag, for the description.
    void* describedInstance();

    // A new instance, destroyed with the cases.
    void* newInstance();

private:
    void* resolvedInstance(const char* referenceName, const char* ctrlName);
    const FloorEntries& floors(Side side) const;

    const HandlerEntries& module_;
    const FloorEntries& libraryFloors_;
    std::vector<void*> instances_;
    EvaluationFloor evaluationFloor_{};
    SaveFloor saveFloor_{};
    LineBlock floorLines_{};
    LineBlock saved_{};
    LineBlock toLoad_{};
};

} // namespace drovel::bench
