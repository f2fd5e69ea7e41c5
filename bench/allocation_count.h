// Counts the heap calls of the whole process (the module's included: it is
// loaded with dlopen, so its calloc and free are this program's) while a
// count is open. The program must link allocation_count.cpp itself, not
// through a static library, for its malloc to stand in for the C library's.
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

template <typename Operation>
HeapCalls countHeapCalls(Operation&& operation) {
    startCounting();
    operation();
    return stopCounting();
}

} // namespace drovel::bench
