/*
 * Fills tables of function pointers with the portable routines and then replaces entries by vector
 * versions the processor supports. Later assignments win, so the tests run from the older
 * instruction set to the newer one.
 */
#include "audioformat/codec/KernelChoice.h"

void bvacChooseLpcResidualKernels(const BvacCpuInfo* cpu, BvacLpcResidualKernels* kernels)
{
    kernels->residual32 = bvacLpcComputeResidual;
    kernels->residual64 = bvacLpcComputeResidualWide;
    kernels->residual16 = bvacLpcComputeResidual;
#if BVAC_HAVE_X86_KERNELS
    // Only the 16-bit slot has an SSE2 version; the 32-bit and 64-bit slots stay portable until
    // SSE4.1.
    if (cpu->useVectorCode && cpu->sse2)
        kernels->residual16 = bvacLpcComputeResidual16Sse2;
    if (cpu->useVectorCode && cpu->sse41)
    {
        kernels->residual32 = bvacLpcComputeResidualSse41;
        // Wide residuals dominate high-resolution encoding; the lane products keep them exact.
        kernels->residual64 = bvacLpcComputeResidualWideSse41;
    }
#else
    (void)cpu;
#endif
}

void bvacChooseEncoderKernels(const BvacCpuInfo* cpu, uint32_t maxLpcOrder, BvacEncoderKernels* kernels)
{
    bvacChooseLpcResidualKernels(cpu, &kernels->residual);
    kernels->autocorrelation = bvacLpcComputeAutocorrelation;
    kernels->fixedBestPredictor = bvacFixedComputeBestPredictor;
    kernels->fixedBestPredictorWide = bvacFixedComputeBestPredictorWide;
    kernels->partitionSums = bvacComputePartitionSums;
#if BVAC_HAVE_X86_KERNELS
    if (cpu->useVectorCode && cpu->sse2)
    {
        // Order n needs n + 1 lags, hence the strict comparisons: order 7 fits 8 lags, order 8
        // already takes the 10-lag version. From order 14 on, the portable routine stays.
        if (maxLpcOrder < 8)
            kernels->autocorrelation = bvacLpcComputeAutocorrelationSse2Lag8;
        else if (maxLpcOrder < 10)
            kernels->autocorrelation = bvacLpcComputeAutocorrelationSse2Lag10;
        else if (maxLpcOrder < 14)
            kernels->autocorrelation = bvacLpcComputeAutocorrelationSse2Lag14;
        kernels->fixedBestPredictor = bvacFixedComputeBestPredictorSse2;
        kernels->fixedBestPredictorWide = bvacFixedComputeBestPredictorWideSse2;
        kernels->partitionSums = bvacComputePartitionSumsSse2;
        // Nested in the SSE2 branch, so it refines three slots and leaves the autocorrelation
        // choice alone.
        if (cpu->ssse3)
        {
            kernels->fixedBestPredictor = bvacFixedComputeBestPredictorSsse3;
            kernels->fixedBestPredictorWide = bvacFixedComputeBestPredictorWideSsse3;
            kernels->partitionSums = bvacComputePartitionSumsSsse3;
        }
    }
#else
    (void)cpu;
    (void)maxLpcOrder;
#endif
}
