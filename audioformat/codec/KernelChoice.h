#pragma once

// The encoder's kernel slots, filled once per stream from the processor features.

#include "audioformat/codec/CpuInfo.h"
#include "audioformat/codec/LpcKernels.h"

struct BvacLpcResidualKernels
{
    BvacLpcResidualFunction residual32;   // 32-bit arithmetic
    BvacLpcResidualFunction residual64;   // 64-bit arithmetic
    BvacLpcResidualFunction residual16;   // samples and coefficients within 16 bits
};

void bvacChooseLpcResidualKernels(const BvacCpuInfo* cpu, BvacLpcResidualKernels* kernels);
