#pragma once

#include <cstddef>

namespace obx::test
{
// Counts the heap calls (malloc, calloc, realloc, free and the aligned forms) that the current
// thread makes while an instance is alive.
class ScopedHeapCallCounter
{
public:
    ScopedHeapCallCounter();
    ~ScopedHeapCallCounter();

    ScopedHeapCallCounter(const ScopedHeapCallCounter&) = delete;
    ScopedHeapCallCounter& operator=(const ScopedHeapCallCounter&) = delete;

    long getCount() const;
};

// Counts the allocations of at least minimumBytes that any thread makes while an instance is
// alive (one instance at a time).
class ScopedLargeAllocationCounter
{
public:
    explicit ScopedLargeAllocationCounter(std::size_t minimumBytes);
    ~ScopedLargeAllocationCounter();

    ScopedLargeAllocationCounter(const ScopedLargeAllocationCounter&) = delete;
    ScopedLargeAllocationCounter& operator=(const ScopedLargeAllocationCounter&) = delete;

    long getCount() const;
};

// Makes every allocation of at least minimumBytes, on any thread, fail as an exhausted heap
// does while an instance is alive (one instance at a time).
class ScopedAllocationFailure
{
public:
    explicit ScopedAllocationFailure(std::size_t minimumBytes);
    ~ScopedAllocationFailure();

    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};
} // namespace obx::test
