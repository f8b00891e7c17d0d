#pragma once

// Choice of the partitioned Rice coding of a residual from sums of absolute values: the sums
// are taken once at the finest partition order and merged pairwise for the coarser ones, and
// each order's Rice parameters are estimated from them without writing a bit.

#include <cstdint>

#include "audioformat/codec/CodecTypes.h"
#include "audioformat/codec/CpuInfo.h"

inline constexpr uint32_t kBvacRiceSizeLimit = 4294967295u;

// Sums of absolute residuals of the 2^partitionOrder partitions of a block (partition 0 lacks
// the predictor's warm-up samples), accumulated in 32 bits with wrap-around or in 64 bits.
using BvacPartitionSumsFunction = void (*)(const int32_t residual[], uint32_t blockSize, uint32_t predictorOrder,
    uint32_t partitionOrder, bool wideSums, uint64_t sums[]);

void bvacComputePartitionSums(const int32_t residual[], uint32_t blockSize, uint32_t predictorOrder,
    uint32_t partitionOrder, bool wideSums, uint64_t sums[]);
#if BVAC_HAVE_X86_KERNELS
void bvacComputePartitionSumsSse2(const int32_t residual[], uint32_t blockSize, uint32_t predictorOrder,
    uint32_t partitionOrder, bool wideSums, uint64_t sums[]);
void bvacComputePartitionSumsSsse3(const int32_t residual[], uint32_t blockSize, uint32_t predictorOrder,
    uint32_t partitionOrder, bool wideSums, uint64_t sums[]);
#endif

// The smallest r with count * 2^r >= sum.
uint32_t bvacRiceParameterForSum(uint64_t sum, uint32_t count);

// Rice parameters of one partition order from its sums (parameters at most parameterLimit - 1);
// the estimated size in bits including the method and order fields, saturating at
// kBvacRiceSizeLimit. False when partition 0 would hold no residual.
bool bvacEstimateRiceParameters(const uint64_t sums[], uint32_t blockSize, uint32_t predictorOrder,
    uint32_t partitionOrder, uint32_t parameterLimit, uint32_t parameters[], uint32_t* bits);

// Working storage shared by every channel of an encoder.
struct BvacResidualCodingWork
{
    uint64_t* partitionSums;                // 2^(maximum order + 1) entries
    BvacPartitionedRiceContents scratch[2]; // sized for the maximum order
    BvacPartitionSumsFunction sumsKernel;
};

// Picks the partition order between the two limits (the maximum lowered until partition 0 holds
// a residual) with the smallest estimate and stores its parameters and method in `method`, whose
// contents are sized for the maximum order. Returns the estimated size in bits.
uint32_t bvacChooseResidualCoding(BvacResidualCodingWork* work, const int32_t residual[], uint32_t blockSize,
    uint32_t predictorOrder, uint32_t minPartitionOrder, uint32_t maxPartitionOrder, uint32_t subframeBps,
    uint32_t parameterLimit, BvacEntropyCodingMethod* method);
