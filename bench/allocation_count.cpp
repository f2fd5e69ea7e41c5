#include "bench/allocation_count.h"

#include <cstddef>

// glibc's own allocator, under the names it keeps for programs that put
// their own malloc in front of it.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
}

namespace drovel::bench {

namespace {

// Plain values: the allocator may be entered before any constructor runs.
bool counting = false;
HeapCalls counted;

} // namespace

void startCounting() {
    counted = HeapCalls{};
    counting = true;
}

HeapCalls stopCounting() {
    counting = false;
    return counted;
}

} // namespace drovel::bench

using drovel::bench::counted;
using drovel::bench::counting;

extern "C" void* malloc(std::size_t size) noexcept {
    if (counting) {
        ++counted.allocations;
    }
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    if (counting) {
        ++counted.allocations;
    }
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, std::size_t size) noexcept {
    if (counting) {
        ++counted.allocations;
    }
    return __libc_realloc(pointer, size);
}

extern "C" void free(void* pointer) noexcept {
    if (counting && pointer != nullptr) {
        ++counted.releases;
    }
    __libc_free(pointer);
}
