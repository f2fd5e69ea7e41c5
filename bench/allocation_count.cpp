#include "bench/allocation_count.h"

#include <optional>

#include "host/testhost/heap_watch.h"

namespace drovel::bench {

namespace {

// The open count: the heap watch's mark that whatever runs now is counted.
std::optional<host::heap::InModule> open;

} // namespace

void startCounting() {
    open.reset();
    host::heap::reset();
    open.emplace();
}

HeapCalls stopCounting() {
    open.reset();
    const host::heap::Calls calls = host::heap::moduleCalls();
    return HeapCalls{calls.allocations, calls.frees};
}

} // namespace drovel::bench
