#include "host/testhost/heap_watch.h"

#include <cstdlib>

namespace drovel::testhost::heap {

bool insideModule = false;

namespace {

// Plain words, as insideModule.
Calls calls;
int failuresLeft = 0;

} // namespace

bool counting() {
    // Whether an allocation made "inside the module" shows up. Called
    // through a volatile pointer so that the compiler cannot drop the pair.
    void* (*volatile allocate)(std::size_t) = std::malloc;
    const Calls before = calls;
    const int failuresBefore = failuresLeft;
    failuresLeft = 0;
    void* probe = nullptr;
    {
        const InModule scope;
        probe = allocate(1);
        std::free(probe);
    }
    const bool seen = calls.allocations == before.allocations + 1;
    calls = before;
    failuresLeft = failuresBefore;
    return seen;
}

Calls moduleCalls() {
    return calls;
}

void reset() {
    calls = Calls{};
    failuresLeft = 0;
}

void failNextAllocations(int count) {
    failuresLeft = count;
}

} // namespace drovel::testhost::heap

extern "C" int drovelHeapAllocation(void) {
    using namespace drovel::testhost::heap;
    if (!insideModule) {
        return 0;
    }
    ++calls.allocations;
    if (failuresLeft > 0) {
        --failuresLeft;
        ++calls.failed;
        return 1;
    }
    return 0;
}

extern "C" void drovelHeapFree(void* pointer) {
    using namespace drovel::testhost::heap;
    if (insideModule && pointer != nullptr) {
        ++calls.frees;
    }
}
