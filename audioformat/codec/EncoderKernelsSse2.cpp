// Built with SSE2 enabled for this file only; chosen at run time through the processor query.
// Absolute values by shift, exclusive-or and subtract.
#include "audioformat/codec/CpuInfo.h"

#if BVAC_HAVE_X86_KERNELS

#include "audioformat/codec/EncoderVectorKernels.h"
#include "audioformat/codec/ResidualCoding.h"

namespace
{
struct AbsSse2
{
    __m128i operator()(__m128i v) const
    {
        const __m128i sign = _mm_srai_epi32(v, 31);
        return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
    }
};
} // namespace

uint32_t bvacFixedComputeBestPredictorSse2(const int32_t data[], uint32_t count, float bitsPerSample[5])
{
    return bestPredictorQuarters(data, count, bitsPerSample, AbsSse2 {});
}

uint32_t bvacFixedComputeBestPredictorWideSse2(const int32_t data[], uint32_t count, float bitsPerSample[5])
{
    return bestPredictorWide(data, count, bitsPerSample, AbsSse2 {});
}

void bvacComputePartitionSumsSse2(const int32_t residual[], uint32_t blockSize, uint32_t predictorOrder,
    uint32_t partitionOrder, bool wideSums, uint64_t sums[])
{
    partitionSums(residual, blockSize, predictorOrder, partitionOrder, wideSums, sums, AbsSse2 {});
}

#endif
