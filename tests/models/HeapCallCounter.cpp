#include "HeapCallCounter.h"

#include <cerrno>
#include <cstddef>

// Replaces the C heap functions of this test program with counting wrappers around glibc's own
// implementations. Only built without sanitizers, which replace them themselves.
extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);
    void __libc_free(void*);
}

namespace
{
thread_local int counting = 0;
thread_local long heapCalls = 0;

void count()
{
    if (counting > 0)
        ++heapCalls;
}
} // namespace

extern "C"
{
    void* malloc(size_t size)
    {
        count();
        return __libc_malloc(size);
    }

    void* calloc(size_t count_, size_t size)
    {
        count();
        return __libc_calloc(count_, size);
    }

    void* realloc(void* pointer, size_t size)
    {
        count();
        return __libc_realloc(pointer, size);
    }

    void free(void* pointer)
    {
        if (pointer != nullptr)
            count();
        __libc_free(pointer);
    }

    void* memalign(size_t alignment, size_t size)
    {
        count();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        count();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, size_t alignment, size_t size)
    {
        count();
        *result = __libc_memalign(alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }
}

namespace obx::test
{
ScopedHeapCallCounter::ScopedHeapCallCounter()
{
    heapCalls = 0;
    ++counting;
}

ScopedHeapCallCounter::~ScopedHeapCallCounter()
{
    --counting;
}

long ScopedHeapCallCounter::getCount() const
{
    return heapCalls;
}
} // namespace obx::test
