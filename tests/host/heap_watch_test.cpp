// The test host's heap watch (host/testhost/heap_watch.h), which the heap
// checks rely on: it counts the calls made inside a module entry and none
// of the host's own. Built only where the counting allocator is linked in.
#include "host/testhost/heap_watch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/testhost/call_trace.h"

namespace drovel::testhost {
namespace {

// Through a volatile pointer, so that the compiler cannot drop a pair of
// calls whose memory is never used.
void* (*volatile allocate)(std::size_t) = std::malloc;
void (*volatile release)(void*) = std::free;

TEST(HeapWatch, CountsAnEntrysCallsAndNotTheHostsBetweenEntries) {
    ASSERT_TRUE(heap::counting());
    heap::reset();
    void* kept = nullptr;
    {
        const heap::InModule entry;
        kept = allocate(16);
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(heap::moduleCalls().allocations, 1u);

    // The host's own work between two entries is not the module's.
    heap::reset();
    {
        std::vector<std::string> lines(100, std::string(100, 'x'));
        CallTrace trace;
        trace.add(lines.back());
        release(allocate(100));
    }
    const heap::Calls between = heap::moduleCalls();
    EXPECT_EQ(between.allocations, 0u);
    EXPECT_EQ(between.frees, 0u);

    {
        const heap::InModule entry;
        release(kept);
    }
    EXPECT_EQ(heap::moduleCalls().frees, 1u);
    heap::reset();
}

} // namespace
} // namespace drovel::testhost
