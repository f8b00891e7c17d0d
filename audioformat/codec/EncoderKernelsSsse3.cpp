// Built with SSSE3 enabled for this file only; chosen at run time through the processor query.
// Absolute values by the packed absolute-value instruction.
#include "audioformat/codec/CpuInfo.h"

#if BVAC_HAVE_X86_KERNELS

#include <tmmintrin.h>

#include "audioformat/codec/EncoderVectorKernels.h"
#include "audioformat/codec/ResidualCoding.h"

namespace
{
struct AbsSsse3
{
    __m128i operator()(__m128i v) const { return _mm_abs_epi32(v); }
};
} // namespace

uint32_t bvacFixedComputeBestPredictorSsse3(const int32_t data[], uint32_t count, float bitsPerSample[5])
{
    return bestPredictorQuarters(data, count, bitsPerSample, AbsSsse3 {});
}

uint32_t bvacFixedComputeBestPredictorWideSsse3(const int32_t data[], uint32_t count, float bitsPerSample[5])
{
    return bestPredictorWide(data, count, bitsPerSample, AbsSsse3 {});
}

void bvacComputePartitionSumsSsse3(const int32_t residual[], uint32_t blockSize, uint32_t predictorOrder,
    uint32_t partitionOrder, bool wideSums, uint64_t sums[])
{
    partitionSums(residual, blockSize, predictorOrder, partitionOrder, wideSums, sums, AbsSsse3 {});
}

#endif
