#pragma once

// The encoder's kernel slots, filled once per stream from the processor features.

#include "audioformat/codec/CpuInfo.h"
#include "audioformat/codec/FixedPredictor.h"
#include "audioformat/codec/LpcAnalysis.h"
#include "audioformat/codec/LpcKernels.h"
#include "audioformat/codec/ResidualCoding.h"

struct BvacLpcResidualKernels
{
    BvacLpcResidualFunction residual32; // 32-bit arithmetic
    BvacLpcResidualFunction residual64; // 64-bit arithmetic
    BvacLpcResidualFunction residual16; // samples and coefficients within 16 bits
};

void bvacChooseLpcResidualKernels(const BvacCpuInfo* cpu, BvacLpcResidualKernels* kernels);

struct BvacEncoderKernels
{
    BvacLpcResidualKernels residual;
    BvacLpcAutocorrelationFunction autocorrelation;
    BvacFixedBestPredictorFunction fixedBestPredictor;     // 32-bit error sums
    BvacFixedBestPredictorFunction fixedBestPredictorWide; // 64-bit error sums
    BvacPartitionSumsFunction partitionSums;
};

// The autocorrelation form depends on how many lags the largest LPC order needs.
void bvacChooseEncoderKernels(const BvacCpuInfo* cpu, uint32_t maxLpcOrder, BvacEncoderKernels* kernels);
