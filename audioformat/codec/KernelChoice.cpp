#include "audioformat/codec/KernelChoice.h"

void bvacChooseLpcResidualKernels(const BvacCpuInfo* cpu, BvacLpcResidualKernels* kernels)
{
    kernels->residual32 = bvacLpcComputeResidual;
    kernels->residual64 = bvacLpcComputeResidualWide;
    kernels->residual16 = bvacLpcComputeResidual;
#if BVAC_HAVE_X86_KERNELS
    if (cpu->useVectorCode && cpu->sse2)
        kernels->residual16 = bvacLpcComputeResidual16Sse2;
    if (cpu->useVectorCode && cpu->sse41)
        kernels->residual32 = bvacLpcComputeResidualSse41;
#else
    (void) cpu;
#endif
}
