/*
 * The C library's allocator with every call reported to the heap watch
 * (host/testhost/heap_watch.h), which counts the ones made inside the module and can
 * make them fail. Linked into a program on Linux without sanitizers only:
 * these definitions stand in for glibc's for the whole process, the module
 * that the program dlopens included, and forward to glibc's own entry points.
 */
#include <errno.h>
#include <stddef.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);

int drovelHeapAllocation(void);
void drovelHeapFree(void* pointer);

void* malloc(size_t size) {
    if (drovelHeapAllocation()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (drovelHeapAllocation()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    if (drovelHeapAllocation()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(pointer, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    if (drovelHeapAllocation()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
    return aligned_alloc(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* pointer = aligned_alloc(alignment, size);
    if (pointer == NULL) {
        return ENOMEM;
    }
    *result = pointer;
    return 0;
}

void free(void* pointer) {
    drovelHeapFree(pointer);
    __libc_free(pointer);
}
