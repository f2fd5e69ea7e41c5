// Counts the heap calls made while a count is open, through the test host's
// heap watch (host/testhost/heap_watch.h) and its counting allocator, which stands in
// for the C library's in the whole process (the dlopened module included).
// The bench host's callbacks allocate nothing, so what is counted is the
// module's, or the floor's.
#pragma once

#include <cstdint>

namespace drovel::bench {

struct HeapCalls {
    std::uint64_t allocations = 0; // malloc, calloc, realloc (operator new calls malloc)
    std::uint64_t releases = 0;    // free of a non-null pointer
};

// Starts counting from zero; what the heap calls are until stopCounting.
void startCounting();
HeapCalls stopCounting();

} // namespace drovel::bench
