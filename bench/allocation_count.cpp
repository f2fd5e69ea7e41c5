#include "bench/allocation_count.h"

#include <optional>

#include "host/testhost/heap_watch.h"

namespace drovel::bench {

namespace {

// The open count: the heap watch's mark that whatever runs now is counted.
std::optional<testhost::heap::InModule> open;

} // namespace

void startCounting() {
    open.reset();
    testhost::heap::reset();
    open.emplace();
}

HeapCalls stopCounting() {
    open.reset();
    const testhost::heap::Calls calls = testhost::heap::moduleCalls();
    return HeapCalls{calls.allocations, calls.frees};
}

} // namespace drovel::bench
