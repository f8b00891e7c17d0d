#pragma once

// Allocation for the codec. Every routine checks its element-count arithmetic before asking the
// allocator, returns null on overflow or exhaustion (never throws) and treats a count of 0 as a
// one-byte block, so a successful call never returns null.

#include <cstddef>
#include <cstdint>

#include "audioformat/codec/CodecTypes.h"

void* bvacMalloc(size_t bytes);
void* bvacCalloc(size_t count, size_t elementSize);
void* bvacMallocArray(size_t count, size_t elementSize);
int32_t* bvacMallocInt32Array(size_t count);
int64_t* bvacMallocInt64Array(size_t count);
int32_t* bvacMallocSampleBuffer(size_t count); // count + 4 guard samples
uint8_t* bvacMallocStringBytes(size_t length); // length + 1 for the terminator
void bvacFree(void* block);

// Resizes an array; on failure the old block stays valid and null is returned.
void* bvacReallocArray(void* block, size_t count, size_t elementSize);

// Allocates count elements; only on success frees the previous block and stores the new one as
// both the block and its aligned view.
bool bvacAllocAlignedInt32(size_t count, int32_t** block, int32_t** aligned);
bool bvacAllocAlignedInt64(size_t count, int64_t** block, int64_t** aligned);
bool bvacAllocAlignedFloat(size_t count, float** block, float** aligned);

// For tests of the failure paths: on the calling thread, every allocation after the next
// `allowed` ones fails; a negative count lets them all succeed again.
void bvacFailAllocationsAfter(int64_t allowed);

void bvacRiceContentsInit(BvacPartitionedRiceContents* contents);
// Sizes both tables for 2^order partitions unless they already are; clears the escape widths.
bool bvacRiceContentsEnsureSize(BvacPartitionedRiceContents* contents, uint32_t order);
void bvacRiceContentsClear(BvacPartitionedRiceContents* contents);
