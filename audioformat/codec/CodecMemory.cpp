/*
 * Wraps the C allocator with overflow checks and a failure counter for tests. Array, sample and
 * string requests end in bvacMalloc, so each counts once against that limit, while bvacCalloc and
 * bvacReallocArray consult it themselves. The Rice table routines build on the resizing call and
 * keep their record usable when an allocation fails.
 */
#include "audioformat/codec/CodecMemory.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Negative injects no failures, 0 fails each further request, and a positive count drops by one
// per request: from 2, two requests pass and the third fails.
thread_local int64_t allocationsBeforeFailure = -1;

// True when the test seam says this allocation fails.
bool injectedFailure()
{
    if (allocationsBeforeFailure < 0)
        return false;
    if (allocationsBeforeFailure == 0)
        return true;
    --allocationsBeforeFailure;
    return false;
}

bool multiplyOverflows(size_t a, size_t b, size_t* product)
{
    return __builtin_mul_overflow(a, b, product);
}

// The old contents are not copied. Both outputs receive the same pointer, so it must be freed
// through one of them only.
template <typename T>
bool allocAligned(size_t count, T** block, T** aligned)
{
    T* fresh = static_cast<T*>(bvacMallocArray(count, sizeof(T)));
    if (fresh == nullptr)
        return false;
    bvacFree(*block);
    *block = fresh;
    *aligned = fresh;
    return true;
}
} // namespace

void bvacFailAllocationsAfter(int64_t allowed)
{
    allocationsBeforeFailure = allowed;
}

void* bvacMalloc(size_t bytes)
{
    if (injectedFailure())
        return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* bvacCalloc(size_t count, size_t elementSize)
{
    if (injectedFailure())
        return nullptr;
    if (count == 0 || elementSize == 0)
        return std::calloc(1, 1);
    return std::calloc(count, elementSize);
}

void* bvacMallocArray(size_t count, size_t elementSize)
{
    size_t bytes = 0;
    if (multiplyOverflows(count, elementSize, &bytes))
        return nullptr;
    return bvacMalloc(bytes);
}

int32_t* bvacMallocInt32Array(size_t count)
{
    return static_cast<int32_t*>(bvacMallocArray(count, sizeof(int32_t)));
}

int64_t* bvacMallocInt64Array(size_t count)
{
    return static_cast<int64_t*>(bvacMallocArray(count, sizeof(int64_t)));
}

int32_t* bvacMallocSampleBuffer(size_t count)
{
    // Without this test the sum could wrap: SIZE_MAX - 1 plus 4 is 2, a tiny block for a huge
    // request.
    if (count > SIZE_MAX - 4)
        return nullptr;
    return bvacMallocInt32Array(count + 4);
}

uint8_t* bvacMallocStringBytes(size_t length)
{
    if (length == SIZE_MAX)
        return nullptr;
    return static_cast<uint8_t*>(bvacMalloc(length + 1));
}

void bvacFree(void* block)
{
    std::free(block);
}

void* bvacReallocArray(void* block, size_t count, size_t elementSize)
{
    size_t bytes = 0;
    if (multiplyOverflows(count, elementSize, &bytes) || injectedFailure())
        return nullptr;
    // realloc to 0 bytes may free the block and return null, which would read as a failure.
    return std::realloc(block, bytes == 0 ? 1 : bytes);
}

bool bvacAllocAlignedInt32(size_t count, int32_t** block, int32_t** aligned)
{
    return allocAligned(count, block, aligned);
}

bool bvacAllocAlignedInt64(size_t count, int64_t** block, int64_t** aligned)
{
    return allocAligned(count, block, aligned);
}

bool bvacAllocAlignedFloat(size_t count, float** block, float** aligned)
{
    return allocAligned(count, block, aligned);
}

void bvacRiceContentsInit(BvacPartitionedRiceContents* contents)
{
    contents->parameters = nullptr;
    contents->rawBits = nullptr;
    contents->capacityByOrder = 0;
}

bool bvacRiceContentsEnsureSize(BvacPartitionedRiceContents* contents, uint32_t order)
{
    if (order > 31)
        return false;
    // The pointer tests matter for a fresh record: its capacity of 0 would otherwise satisfy order
    // 0 with no tables. Tables that are already large enough keep their contents.
    if (contents->capacityByOrder >= order && contents->parameters != nullptr && contents->rawBits != nullptr)
        return true;
    const size_t entries = size_t { 1 } << order;
    auto* parameters = static_cast<uint32_t*>(bvacReallocArray(contents->parameters, entries, sizeof(uint32_t)));
    if (parameters == nullptr)
        return false;
    // The resize may have freed the old block, so the new pointer is recorded before the second
    // resize can fail. capacityByOrder rises only once both tables have grown.
    contents->parameters = parameters;
    auto* rawBits = static_cast<uint32_t*>(bvacReallocArray(contents->rawBits, entries, sizeof(uint32_t)));
    if (rawBits == nullptr)
        return false;
    contents->rawBits = rawBits;
    std::memset(contents->rawBits, 0, entries * sizeof(uint32_t));
    contents->capacityByOrder = order;
    return true;
}

void bvacRiceContentsClear(BvacPartitionedRiceContents* contents)
{
    bvacFree(contents->parameters);
    bvacFree(contents->rawBits);
    bvacRiceContentsInit(contents);
}
