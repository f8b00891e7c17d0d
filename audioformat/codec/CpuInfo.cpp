/*
 * Fills a feature record from the x86 cpuid instruction; on other processors the record stays
 * zeroed, which reads as an unknown type with no features.
 */
#include "audioformat/codec/CpuInfo.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define BVAC_HAS_CPUID 1
#else
#define BVAC_HAS_CPUID 0
#endif

void bvacCpuQuery(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx)
{
    *eax = *ebx = *ecx = *edx = 0;
#if BVAC_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 0 or 0x80000000 reports the highest leaf of its range in eax, so 0x80000001 is checked
    // against the extended range and not the basic one.
    __cpuid(leaf & 0x80000000u, a, b, c, d);
    if (leaf > a)
        return;
    __cpuid_count(leaf, 0, a, b, c, d);
    *eax = a;
    *ebx = b;
    *ecx = c;
    *edx = d;
#else
    (void)leaf;
#endif
}

void bvacCpuInfo(BvacCpuInfo* info)
{
    std::memset(info, 0, sizeof(*info));
#if BVAC_HAS_CPUID
    info->type = BVAC_CPUINFO_TYPE_X86_64;
    info->useVectorCode = true;
    uint32_t highest = 0, ebx = 0, ecx = 0, edx = 0;
    bvacCpuQuery(0, &highest, &ebx, &ecx, &edx);
    // The vendor name is spread over ebx, edx and ecx in that order, hence the unusual sequence of
    // comparisons.
    info->intel
        = std::memcmp(&ebx, "Genu", 4) == 0 && std::memcmp(&edx, "ineI", 4) == 0 && std::memcmp(&ecx, "ntel", 4) == 0;
    if (highest >= 1)
    {
        uint32_t eax = 0;
        bvacCpuQuery(1, &eax, &ebx, &ecx, &edx);
        info->cmov = (edx >> 15) & 1u;
        info->mmx = (edx >> 23) & 1u;
        info->sse = (edx >> 25) & 1u;
        info->sse2 = (edx >> 26) & 1u;
        info->sse3 = ecx & 1u;
        info->ssse3 = (ecx >> 9) & 1u;
        info->sse41 = (ecx >> 19) & 1u;
        info->sse42 = (ecx >> 20) & 1u;
    }
    // AVX, AVX2, FMA and BMI2 stay false: no kernels use them, so no OS support test is needed.
#endif
}
