/*
 * Multiplies two sets of split-complex spectra partition by partition and adds the products,
 * summed over all partitions, to a running spectrum. Bin k of partition p lies at p * stride + k
 * in each input array. A kernel chosen at run time handles whole SIMD chunks and returns the first
 * bin it left, and a scalar loop finishes from there. Bin 0 packs two real values, DC in the real
 * array and Nyquist in the imaginary one, so its complex result is replaced at the end.
 */
#include "cabinet/ComplexMultiplyAccumulate.h"

#include <immintrin.h>

#include <atomic>

namespace cnv
{
namespace
{
// Bins past the last full SIMD chunk, one at a time.
void accumulateTail(const float* aRe, const float* aIm, const float* bRe, const float* bIm, std::size_t firstBin,
    std::size_t numBins, std::size_t count, std::size_t stride, float* sumRe, float* sumIm) noexcept
{
    // Starts at the kernel's return value, so no bin is added twice or missed. With 50 bins either
    // kernel stops at 48, leaving bins 48 and 49; below 16 bins all the work is done here.
    for (std::size_t k = firstBin; k < numBins; ++k)
    {
        float re = sumRe[k], im = sumIm[k];
        for (std::size_t p = 0; p < count; ++p)
        {
            // With a stride of 64, bin 5 of partition 2 is element 133. The inputs must therefore
            // hold at least (count - 1) * stride + numBins floats.
            const auto o = p * stride + k;
            re += aRe[o] * bRe[o] - aIm[o] * bIm[o];
            im += aRe[o] * bIm[o] + aIm[o] * bRe[o];
        }
        sumRe[k] = re;
        sumIm[k] = im;
    }
}

// The SIMD loops treat bin 0 as complex; this puts back DC x DC and Nyquist x Nyquist.
struct PackedBinZero
{
    // Two independent real values, not one complex number: re is DC and im is Nyquist.
    float re, im;
};

PackedBinZero realBinProducts(const float* aRe, const float* aIm, const float* bRe, const float* bIm, std::size_t count,
    std::size_t stride) noexcept
{
    float dc = 0.0f, nyquist = 0.0f;
    for (std::size_t p = 0; p < count; ++p)
    {
        // Only element 0 of each partition is read, hence no bin offset. DC and Nyquist are
        // multiplied apart, with no cross terms.
        dc += aRe[p * stride] * bRe[p * stride];
        nyquist += aIm[p * stride] * bIm[p * stride];
    }
    return { dc, nyquist };
}

// Sixteen bins per pass over all partitions, the sums kept in registers.
std::size_t accumulateSse2(const float* aRe, const float* aIm, const float* bRe, const float* bIm, std::size_t numBins,
    std::size_t count, std::size_t stride, float* sumRe, float* sumIm) noexcept
{
    constexpr std::size_t chunk = 16;
    std::size_t k = 0;
    // Four vectors of four floats make one chunk. The test keeps the whole chunk inside numBins,
    // so no load or store reaches past the last bin.
    for (; k + chunk <= numBins; k += chunk)
    {
        __m128 re[4], im[4];
        for (int v = 0; v < 4; ++v)
            re[v] = im[v] = _mm_setzero_ps();
        for (std::size_t p = 0; p < count; ++p)
        {
            const auto o = p * stride + k;
#pragma GCC unroll 4
            for (int v = 0; v < 4; ++v)
            {
                // Unaligned loads, so neither the arrays nor the stride need any SIMD alignment.
                const __m128 ar = _mm_loadu_ps(aRe + o + 4 * v), ai = _mm_loadu_ps(aIm + o + 4 * v);
                const __m128 br = _mm_loadu_ps(bRe + o + 4 * v), bi = _mm_loadu_ps(bIm + o + 4 * v);
                re[v] = _mm_add_ps(re[v], _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi)));
                im[v] = _mm_add_ps(im[v], _mm_add_ps(_mm_mul_ps(ar, bi), _mm_mul_ps(ai, br)));
            }
        }
        for (int v = 0; v < 4; ++v)
        {
            // The registers started at zero, so the earlier contents of the sums are added once
            // here, after all partitions.
            _mm_storeu_ps(sumRe + k + 4 * v, _mm_add_ps(_mm_loadu_ps(sumRe + k + 4 * v), re[v]));
            _mm_storeu_ps(sumIm + k + 4 * v, _mm_add_ps(_mm_loadu_ps(sumIm + k + 4 * v), im[v]));
        }
    }
    return k;
}

// Thirty-two bins per pass (a whole partition at the smallest sizes, so each cache line is
// fetched once), then sixteen.
__attribute__((target("avx2,fma"))) std::size_t accumulateAvx2(const float* aRe, const float* aIm, const float* bRe,
    const float* bIm, std::size_t numBins, std::size_t count, std::size_t stride, float* sumRe, float* sumIm) noexcept
{
    std::size_t k = 0;
    // Leaves k at a multiple of 32, and the next loop can then run at most once. For 56 bins this
    // loop covers 0 to 31, the next 32 to 47, and the scalar tail 48 to 55.
    for (; k + 32 <= numBins; k += 32)
    {
        __m256 re[4], im[4];
        for (int v = 0; v < 4; ++v)
            re[v] = im[v] = _mm256_setzero_ps();
        for (std::size_t p = 0; p < count; ++p)
        {
            const auto o = p * stride + k;
#pragma GCC unroll 4
            for (int v = 0; v < 4; ++v)
            {
                const __m256 ar = _mm256_loadu_ps(aRe + o + 8 * v), ai = _mm256_loadu_ps(aIm + o + 8 * v);
                const __m256 br = _mm256_loadu_ps(bRe + o + 8 * v), bi = _mm256_loadu_ps(bIm + o + 8 * v);
                // The inner call adds ar * br and the outer one subtracts ai * bi. Fused steps
                // round once, so the last bits can differ from the SSE2 kernel.
                re[v] = _mm256_fnmadd_ps(ai, bi, _mm256_fmadd_ps(ar, br, re[v]));
                im[v] = _mm256_fmadd_ps(ai, br, _mm256_fmadd_ps(ar, bi, im[v]));
            }
        }
        for (int v = 0; v < 4; ++v)
        {
            _mm256_storeu_ps(sumRe + k + 8 * v, _mm256_add_ps(_mm256_loadu_ps(sumRe + k + 8 * v), re[v]));
            _mm256_storeu_ps(sumIm + k + 8 * v, _mm256_add_ps(_mm256_loadu_ps(sumIm + k + 8 * v), im[v]));
        }
    }
    for (; k + 16 <= numBins; k += 16)
    {
        // Products kept apart per half so the additions do not wait on each other.
        __m256 rr[2], ii[2], ri[2], ir[2];
        for (int v = 0; v < 2; ++v)
            rr[v] = ii[v] = ri[v] = ir[v] = _mm256_setzero_ps();
        for (std::size_t p = 0; p < count; ++p)
        {
            const auto o = p * stride + k;
#pragma GCC unroll 2
            for (int v = 0; v < 2; ++v)
            {
                const __m256 ar = _mm256_loadu_ps(aRe + o + 8 * v), ai = _mm256_loadu_ps(aIm + o + 8 * v);
                const __m256 br = _mm256_loadu_ps(bRe + o + 8 * v), bi = _mm256_loadu_ps(bIm + o + 8 * v);
                // Two vectors with four sums each give eight independent chains, as many as the
                // wider loop has with four vectors and two sums.
                rr[v] = _mm256_fmadd_ps(ar, br, rr[v]);
                ii[v] = _mm256_fmadd_ps(ai, bi, ii[v]);
                ri[v] = _mm256_fmadd_ps(ar, bi, ri[v]);
                ir[v] = _mm256_fmadd_ps(ai, br, ir[v]);
            }
        }
        for (int v = 0; v < 2; ++v)
        {
            // The real part is rr - ii and the imaginary part ri + ir, so the signs left out of
            // the loop are applied here.
            _mm256_storeu_ps(
                sumRe + k + 8 * v, _mm256_add_ps(_mm256_loadu_ps(sumRe + k + 8 * v), _mm256_sub_ps(rr[v], ii[v])));
            _mm256_storeu_ps(
                sumIm + k + 8 * v, _mm256_add_ps(_mm256_loadu_ps(sumIm + k + 8 * v), _mm256_add_ps(ri[v], ir[v])));
        }
    }
    return k;
}

using Kernel = std::size_t (*)(const float*, const float*, const float*, const float*, std::size_t, std::size_t,
    std::size_t, float*, float*) noexcept;

bool cpuHasAvx2AndFma() noexcept
{
    // This runs during static initialisation, where the CPU data might not be set up yet; the
    // support queries depend on it.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

const bool hasAvx2 = cpuHasAvx2AndFma();
// Must stay below hasAvx2: variables in one source file are initialised in order, and this one
// copies the detected value.
std::atomic<bool> useAvx2 { hasAvx2 };
} // namespace

void complexMultiplyAccumulate(const float* aRe, const float* aIm, const float* bRe, const float* bIm,
    std::size_t numBins, std::size_t count, std::size_t stride, float* sumRe, float* sumIm) noexcept
{
    if (count == 0 || numBins == 0)
        return;

    // Kernel and tail both write a complex product into bin 0, so its earlier sums must be saved
    // before they run.
    const PackedBinZero before { sumRe[0], sumIm[0] };
    // The flag is read once per call, so a switch from another thread takes effect at the next
    // call. Relaxed order is enough because no other data depends on it. The AVX2 kernel may run
    // only where the CPU supports it, which the flag's two writers ensure.
    const Kernel kernel = useAvx2.load(std::memory_order_relaxed) ? &accumulateAvx2 : &accumulateSse2;
    const auto done = kernel(aRe, aIm, bRe, bIm, numBins, count, stride, sumRe, sumIm);
    accumulateTail(aRe, aIm, bRe, bIm, done, numBins, count, stride, sumRe, sumIm);

    // For one partition with bin 0 of a = (2, 3) and b = (5, 7), the complex product gives -11 and
    // 29, while the packed values need 2 * 5 = 10 and 3 * 7 = 21. The inputs are read again here,
    // so the sum arrays must not overlap them.
    const auto real = realBinProducts(aRe, aIm, bRe, bIm, count, stride);
    sumRe[0] = before.re + real.re;
    sumIm[0] = before.im + real.im;
}

const char* complexMultiplyAccumulateKernelName() noexcept
{
    return useAvx2.load(std::memory_order_relaxed) ? "avx2+fma" : "sse2";
}

const char* useBaselineComplexMultiplyAccumulate(bool baseline) noexcept
{
    // Passing false brings back AVX2 only if it was detected, so the returned name can still be
    // "sse2".
    useAvx2.store(hasAvx2 && ! baseline, std::memory_order_relaxed);
    return complexMultiplyAccumulateKernelName();
}
} // namespace cnv
