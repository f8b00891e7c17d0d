#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

// A heap block of trivially copyable elements that grows with slack and shrinks only when asked.
// Sizes are in bytes. With the default granularity the allocation plus the allocator's own
// bookkeeping (taken as 96 bytes) ends on a 4096-byte boundary, so repeated growth wastes no
// partial pages. A failed allocation leaves the buffer exactly as it was.
template <typename Element>
class GrowableBuffer
{
    static_assert(std::is_trivially_copyable_v<Element>, "the block is moved with realloc");

public:
    static constexpr int pageSize = 4096;
    static constexpr int heapOverhead = 96;
    static constexpr int maxStep = 4 * 1024 * 1024;

    explicit GrowableBuffer(int granularityBytes = pageSize) noexcept : granularity(std::max(1, granularityBytes)) {}

    ~GrowableBuffer() { std::free(data); }

    GrowableBuffer(const GrowableBuffer&) = delete;
    GrowableBuffer& operator=(const GrowableBuffer&) = delete;

    // Resizes the used part to newSizeBytes. Returns the data, or null when the new size is 0.
    // When the allocation fails the old block, size and contents stay, and the old data (null
    // when the old size was 0) is returned: compare getSizeBytes() to tell.
    Element* setSize(int newSizeBytes, bool allowShrink) noexcept
    {
        newSizeBytes = std::max(0, newSizeBytes);
        if (newSizeBytes == size)
            return size > 0 ? data : nullptr;

        std::int64_t shrinkThreshold = 0;
        if (allowShrink && newSizeBytes < size)
            shrinkThreshold = std::max<std::int64_t>(
                1, std::min<std::int64_t>(capacity / 2, std::int64_t(capacity) - 4 * std::int64_t(granularity)));

        if (newSizeBytes > capacity || newSizeBytes < shrinkThreshold)
        {
            const std::int64_t newCapacity = capacityFor(newSizeBytes);
            if (newCapacity != capacity)
            {
                if (newCapacity == 0)
                {
                    std::free(data);
                    data = nullptr;
                    capacity = 0;
                    size = 0;
                    return nullptr;
                }
                if (newCapacity > std::numeric_limits<int>::max() || ! reallocate(int(newCapacity), newSizeBytes))
                    return size > 0 ? data : nullptr;
            }
        }

        size = newSizeBytes;
        return size > 0 ? data : nullptr;
    }

    // Sizes the buffer to a number of elements; null when that is 0 or when it does not fit.
    Element* setNumElements(int count, bool allowShrink) noexcept
    {
        const std::int64_t bytes = std::int64_t(std::max(0, count)) * std::int64_t(sizeof(Element));
        if (bytes > std::numeric_limits<int>::max())
            return nullptr;
        Element* result = setSize(int(bytes), allowShrink);
        return getSizeBytes() == int(bytes) ? result : nullptr;
    }

    // Grows by one element and stores the value there; false (and nothing stored) when the
    // growth failed.
    bool append(const Element& value) noexcept
    {
        const int oldSize = size;
        if (oldSize > std::numeric_limits<int>::max() - int(sizeof(Element)))
            return false;
        setSize(oldSize + int(sizeof(Element)), false);
        if (size == oldSize)
            return false;
        std::memcpy(reinterpret_cast<char*>(data) + oldSize, &value, sizeof(Element));
        return true;
    }

    Element* getData() const noexcept { return size > 0 ? data : nullptr; }
    int getSizeBytes() const noexcept { return size; }
    int getCapacityBytes() const noexcept { return capacity; }
    int getNumElements() const noexcept { return size / int(sizeof(Element)); }
    Element& operator[](int index) const noexcept { return data[index]; }

    void zero() noexcept
    {
        if (size > 0)
            std::memset(data, 0, size_t(size));
    }

private:
    std::int64_t capacityFor(int newSizeBytes) const noexcept
    {
        if (newSizeBytes < 1)
            return 0;
        if (granularity < pageSize)
            return std::int64_t(newSizeBytes) + std::max(granularity, newSizeBytes / 2);

        std::int64_t step = std::max(granularity, newSizeBytes / 2);
        step -= step % pageSize;
        step = std::clamp<std::int64_t>(step, pageSize, maxStep);
        std::int64_t total = std::int64_t(newSizeBytes) + heapOverhead + step;
        total -= total % pageSize;
        return total - heapOverhead;
    }

    bool reallocate(int newCapacity, int newSizeBytes) noexcept
    {
        void* block = std::realloc(data, size_t(newCapacity));
        if (block == nullptr)
        {
            block = std::malloc(size_t(newCapacity));
            if (block == nullptr)
                return false;
            if (data != nullptr)
                std::memcpy(block, data, size_t(std::min(size, newSizeBytes)));
            std::free(data);
        }
        data = static_cast<Element*>(block);
        capacity = newCapacity;
        return true;
    }

    Element* data = nullptr;
    int capacity = 0;
    int size = 0;
    int granularity;
};
