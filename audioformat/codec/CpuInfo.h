#pragma once

// Processor features from which the encoder picks its vector kernels once per stream.

#include <cstdint>

// Whether the x86 vector kernels are compiled at all; each is still chosen at run time.
#if defined(__x86_64__) || defined(__i386__)
#define BVAC_HAVE_X86_KERNELS 1
#else
#define BVAC_HAVE_X86_KERNELS 0
#endif

enum BvacCpuType
{
    BVAC_CPUINFO_TYPE_UNKNOWN = 0,
    BVAC_CPUINFO_TYPE_X86_64 = 1
};

struct BvacCpuInfo
{
    BvacCpuType type;
    bool useVectorCode;
    bool intel;
    bool cmov;
    bool mmx;
    bool sse;
    bool sse2;
    bool sse3;
    bool ssse3;
    bool sse41;
    bool sse42;
    bool avx;
    bool avx2;
    bool fma;
    bool bmi2;
};

void bvacCpuInfo(BvacCpuInfo* info);
// Raw processor query; all zero when the leaf lies beyond the highest leaf of its range.
void bvacCpuQuery(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
