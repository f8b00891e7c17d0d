/*
 * Routes the program's heap calls through wrappers that count them, can refuse them by size and
 * otherwise pass them on to glibc. The scoped classes only switch shared variables on and off: the
 * call count is kept per thread, while both size thresholds act on the whole process.
 */
#include "HeapCallCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

// Replaces the C heap functions of this test program with counting wrappers around glibc's own
// implementations. Only built without sanitizers, which replace them themselves.
extern "C"
{
    // The wrappers need these entry points because calling malloc by name would lead back into the
    // wrapper.
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);
    void __libc_free(void*);
}

namespace
{
// Number of live counters on this thread; calls are counted while it is above 0.
thread_local int counting = 0;
thread_local long heapCalls = 0;

// Process-wide watch on large requests; 0 means off.
std::atomic<std::size_t> largeThreshold { 0 };
std::atomic<long> largeCount { 0 };
std::atomic<std::size_t> failureThreshold { 0 };

void count()
{
    if (counting > 0)
        ++heapCalls;
}

// Counts the call and tells whether a request of this size is to fail.
bool countAndRefuse(std::size_t size)
{
    // A refused request is counted too.
    count();
    const auto large = largeThreshold.load(std::memory_order_relaxed);
    if (large != 0 && size >= large)
        largeCount.fetch_add(1, std::memory_order_relaxed);
    const auto failing = failureThreshold.load(std::memory_order_relaxed);
    return failing != 0 && size >= failing;
}
} // namespace

extern "C"
{
    void* malloc(size_t size)
    {
        if (countAndRefuse(size))
            return nullptr;
        return __libc_malloc(size);
    }

    void* calloc(size_t count_, size_t size)
    {
        if (countAndRefuse(count_ * size))
            return nullptr;
        return __libc_calloc(count_, size);
    }

    void* realloc(void* pointer, size_t size)
    {
        // Returning null without touching the old block leaves it valid and owned by the caller,
        // as realloc promises on failure.
        if (countAndRefuse(size))
            return nullptr;
        return __libc_realloc(pointer, size);
    }

    void free(void* pointer)
    {
        // Freeing null does nothing, so it is not a heap call.
        if (pointer != nullptr)
            count();
        __libc_free(pointer);
    }

    void* memalign(size_t alignment, size_t size)
    {
        if (countAndRefuse(size))
            return nullptr;
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        if (countAndRefuse(size))
            return nullptr;
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, size_t alignment, size_t size)
    {
        *result = countAndRefuse(size) ? nullptr : __libc_memalign(alignment, size);
        // posix_memalign reports failure through its return value.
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
    // Reads the calling thread's count, so ask on the thread that created the counter.
    return heapCalls;
}

ScopedLargeAllocationCounter::ScopedLargeAllocationCounter(std::size_t minimumBytes)
{
    // Cleared before the threshold is switched on, so that no counted request is lost.
    largeCount = 0;
    largeThreshold = minimumBytes;
}

ScopedLargeAllocationCounter::~ScopedLargeAllocationCounter()
{
    largeThreshold = 0;
}

long ScopedLargeAllocationCounter::getCount() const
{
    return largeCount.load();
}

ScopedAllocationFailure::ScopedAllocationFailure(std::size_t minimumBytes)
{
    failureThreshold = minimumBytes;
}

ScopedAllocationFailure::~ScopedAllocationFailure()
{
    failureThreshold = 0;
}
} // namespace obx::test
