// bench/floors.so: the floors as a loaded library, entered from the benchmark
// programs across the same image boundary as the module.
#include "bench/floors.h"

extern "C" __attribute__((visibility("default"))) const drovel::bench::FloorEntries*
drovelBenchFloors(void) {
    return &drovel::bench::floorEntries();
}
