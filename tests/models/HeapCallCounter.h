#pragma once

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
} // namespace obx::test
