// The heap calls that the module's own code makes, counted by the test host,
// which can also make them fail.
//
// Only a program that links the counting allocator
// (host/testhost/counting_allocator.c) counts anything: on Linux, without
// sanitizers, its malloc family stands in for the C library's, the loaded
// module's included. Elsewhere counting() is false and nothing is counted:
// a sanitizer brings an allocator of its own, and a Windows module calls the
// C runtime DLL's allocator, which no program can replace from outside.
//
// "The module's own code" is whatever runs inside an entry the host calls
// (callEntry marks it), less the host's callbacks from inside that entry
// (each callback marks itself), so the host's own strings and lists never
// count.
#pragma once

#include <cstddef>

namespace drovel::testhost::heap {

struct Calls {
    std::size_t allocations = 0; // malloc, calloc, realloc, aligned allocations
    std::size_t failed = 0;      // of those, the ones made to give null
    std::size_t frees = 0;       // free of a pointer other than null
    // Allocations not yet freed.
    std::ptrdiff_t outstanding() const {
        return static_cast<std::ptrdiff_t>(allocations - failed) -
               static_cast<std::ptrdiff_t>(frees);
    }
};

// True when this process counts: the counting allocator is linked in and
// sees the calls made inside the module.
bool counting();

// The module's heap calls since the last reset.
Calls moduleCalls();
void reset();

// The next `count` allocations that the module's code makes give null.
void failNextAllocations(int count);

// Whether the code running is the module's own. A plain word: the allocator
// reads it from inside malloc, where nothing may allocate or take a lock.
// The host is single-threaded.
extern bool insideModule;

// Marks the module's own code: the host entering one of its entries.
// Inline, as InHost: a module's name lookup makes a host call per object.
class InModule {
public:
    InModule() : previous_(insideModule) { insideModule = true; }
    ~InModule() { insideModule = previous_; }
    InModule(const InModule&) = delete;
    InModule& operator=(const InModule&) = delete;

private:
    bool previous_;
};

// Marks a host callback, running inside a module entry or not.
class InHost {
public:
    InHost() : previous_(insideModule) { insideModule = false; }
    ~InHost() { insideModule = previous_; }
    InHost(const InHost&) = delete;
    InHost& operator=(const InHost&) = delete;

private:
    bool previous_;
};

} // namespace drovel::testhost::heap

// What the counting allocator calls; plain C, and never allocating.
extern "C" {
// Records an allocation; nonzero when this one must give null.
int drovelHeapAllocation(void);
void drovelHeapFree(void* pointer);
}
