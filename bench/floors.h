// The floors: what an operation costs the host in any case. Each floor makes
// the host calls of a module operation directly, in the module's order and
// with its arguments, and is entered through a pointer of the same type as
// the module's entry; so a module entry and its floor differ by the module's
// own work alone.
//
// The same floors are built twice: into the benchmark programs, and as a
// library of their own, bench/floors.so, loaded as the module is. Calls
// between two images far apart in the address space cost more than calls
// within one on some processors (about 1 ns a call on the machine of
// docs/performance.md), and the library's floors pay that as the module does.
#pragma once

#include <cstdint>

#include "bench/bench_host.h"
#include "plugin/hostapi/host.h"

namespace drovel::bench {

// What the evaluation floors need to know that the module keeps in its
// instance.
struct EvaluationFloor {
    const ItemInfoService* info;
    ItemId reference;
    ItemId control;            // the lag-control object, for floorLagControl
    double lag;                // seconds, for floorFixedLag
    const char* ctrlName;      // looked up by floorFirstEvaluation, first
    const char* referenceName; // then this
    std::uint8_t resolved;     // cleared by a benchmark as a load clears the module's
};

// No reference: no host call at all, only the entry itself.
void floorNoReference(void* floor, const MotionAccess* access);
// 3 getParam, 3 itemParam, 3 setParam.
void floorFixedLag(void* floor, const MotionAccess* access);
// The lag-control object's position first, then as above.
void floorLagControl(void* floor, const MotionAccess* access);
// Both names looked up in a scan of the object list, then the fixed-lag
// calls with the reference found.
void floorFirstEvaluation(void* floor, const MotionAccess* access);

// The save's host calls: the eight lines of `lines` written as they stand,
// with the name of each object asked for just before its name line.
struct SaveFloor {
    const ItemInfoService* info;
    ItemId control;
    ItemId reference;
    const LineBlock* lines;
};
const char* floorSave(void* floor, const SaveStream* stream);

// The load's host calls: eight reads of a block, the two name lines into
// 50-byte buffers, the others into 256-byte ones.
const char* floorLoad(void* floor, const LoadStream* stream);

// Every floor, as the library hands them over.
struct FloorEntries {
    EvaluateEntry noReference;
    EvaluateEntry fixedLag;
    EvaluateEntry lagControl;
    EvaluateEntry firstEvaluation;
    SaveEntry save;
    LoadEntry load;
};

// The floors of the image this is compiled into.
const FloorEntries& floorEntries();

} // namespace drovel::bench

// The only export of bench/floors.so: its floorEntries().
extern "C" typedef const drovel::bench::FloorEntries* (*FloorLibraryEntry)(void);
#define DROVEL_FLOOR_LIBRARY_ENTRY "drovelBenchFloors"
