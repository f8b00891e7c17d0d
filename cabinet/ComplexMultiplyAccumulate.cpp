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
    for (std::size_t k = firstBin; k < numBins; ++k)
    {
        float re = sumRe[k], im = sumIm[k];
        for (std::size_t p = 0; p < count; ++p)
        {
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
    float re, im;
};

PackedBinZero realBinProducts(const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                              std::size_t count, std::size_t stride) noexcept
{
    float dc = 0.0f, nyquist = 0.0f;
    for (std::size_t p = 0; p < count; ++p)
    {
        dc += aRe[p * stride] * bRe[p * stride];
        nyquist += aIm[p * stride] * bIm[p * stride];
    }
    return { dc, nyquist };
}

// Eight bins per pass; the two halves of each complex product accumulate separately so the
// additions do not wait on each other.
std::size_t accumulateSse2(const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                           std::size_t numBins, std::size_t count, std::size_t stride, float* sumRe,
                           float* sumIm) noexcept
{
    constexpr std::size_t chunk = 8;
    const auto full = numBins / chunk * chunk;
    for (std::size_t k = 0; k < full; k += chunk)
    {
        __m128 rr0 = _mm_setzero_ps(), rr1 = _mm_setzero_ps(), ii0 = _mm_setzero_ps(), ii1 = _mm_setzero_ps();
        __m128 ri0 = _mm_setzero_ps(), ri1 = _mm_setzero_ps(), ir0 = _mm_setzero_ps(), ir1 = _mm_setzero_ps();
        for (std::size_t p = 0; p < count; ++p)
        {
            const auto o = p * stride + k;
            const __m128 ar0 = _mm_loadu_ps(aRe + o), ar1 = _mm_loadu_ps(aRe + o + 4);
            const __m128 ai0 = _mm_loadu_ps(aIm + o), ai1 = _mm_loadu_ps(aIm + o + 4);
            const __m128 br0 = _mm_loadu_ps(bRe + o), br1 = _mm_loadu_ps(bRe + o + 4);
            const __m128 bi0 = _mm_loadu_ps(bIm + o), bi1 = _mm_loadu_ps(bIm + o + 4);
            rr0 = _mm_add_ps(rr0, _mm_mul_ps(ar0, br0));
            rr1 = _mm_add_ps(rr1, _mm_mul_ps(ar1, br1));
            ii0 = _mm_add_ps(ii0, _mm_mul_ps(ai0, bi0));
            ii1 = _mm_add_ps(ii1, _mm_mul_ps(ai1, bi1));
            ri0 = _mm_add_ps(ri0, _mm_mul_ps(ar0, bi0));
            ri1 = _mm_add_ps(ri1, _mm_mul_ps(ar1, bi1));
            ir0 = _mm_add_ps(ir0, _mm_mul_ps(ai0, br0));
            ir1 = _mm_add_ps(ir1, _mm_mul_ps(ai1, br1));
        }
        _mm_storeu_ps(sumRe + k, _mm_add_ps(_mm_loadu_ps(sumRe + k), _mm_sub_ps(rr0, ii0)));
        _mm_storeu_ps(sumRe + k + 4, _mm_add_ps(_mm_loadu_ps(sumRe + k + 4), _mm_sub_ps(rr1, ii1)));
        _mm_storeu_ps(sumIm + k, _mm_add_ps(_mm_loadu_ps(sumIm + k), _mm_add_ps(ri0, ir0)));
        _mm_storeu_ps(sumIm + k + 4, _mm_add_ps(_mm_loadu_ps(sumIm + k + 4), _mm_add_ps(ri1, ir1)));
    }
    return full;
}

__attribute__((target("avx2,fma"))) std::size_t accumulateAvx2(const float* aRe, const float* aIm, const float* bRe,
                                                               const float* bIm, std::size_t numBins,
                                                               std::size_t count, std::size_t stride,
                                                               float* sumRe, float* sumIm) noexcept
{
    constexpr std::size_t chunk = 16;
    const auto full = numBins / chunk * chunk;
    for (std::size_t k = 0; k < full; k += chunk)
    {
        __m256 rr0 = _mm256_setzero_ps(), rr1 = _mm256_setzero_ps(), ii0 = _mm256_setzero_ps(),
               ii1 = _mm256_setzero_ps();
        __m256 ri0 = _mm256_setzero_ps(), ri1 = _mm256_setzero_ps(), ir0 = _mm256_setzero_ps(),
               ir1 = _mm256_setzero_ps();
        for (std::size_t p = 0; p < count; ++p)
        {
            const auto o = p * stride + k;
            const __m256 ar0 = _mm256_loadu_ps(aRe + o), ar1 = _mm256_loadu_ps(aRe + o + 8);
            const __m256 ai0 = _mm256_loadu_ps(aIm + o), ai1 = _mm256_loadu_ps(aIm + o + 8);
            const __m256 br0 = _mm256_loadu_ps(bRe + o), br1 = _mm256_loadu_ps(bRe + o + 8);
            const __m256 bi0 = _mm256_loadu_ps(bIm + o), bi1 = _mm256_loadu_ps(bIm + o + 8);
            rr0 = _mm256_fmadd_ps(ar0, br0, rr0);
            rr1 = _mm256_fmadd_ps(ar1, br1, rr1);
            ii0 = _mm256_fmadd_ps(ai0, bi0, ii0);
            ii1 = _mm256_fmadd_ps(ai1, bi1, ii1);
            ri0 = _mm256_fmadd_ps(ar0, bi0, ri0);
            ri1 = _mm256_fmadd_ps(ar1, bi1, ri1);
            ir0 = _mm256_fmadd_ps(ai0, br0, ir0);
            ir1 = _mm256_fmadd_ps(ai1, br1, ir1);
        }
        _mm256_storeu_ps(sumRe + k, _mm256_add_ps(_mm256_loadu_ps(sumRe + k), _mm256_sub_ps(rr0, ii0)));
        _mm256_storeu_ps(sumRe + k + 8, _mm256_add_ps(_mm256_loadu_ps(sumRe + k + 8), _mm256_sub_ps(rr1, ii1)));
        _mm256_storeu_ps(sumIm + k, _mm256_add_ps(_mm256_loadu_ps(sumIm + k), _mm256_add_ps(ri0, ir0)));
        _mm256_storeu_ps(sumIm + k + 8, _mm256_add_ps(_mm256_loadu_ps(sumIm + k + 8), _mm256_add_ps(ri1, ir1)));
    }
    return full;
}

using Kernel = std::size_t (*)(const float*, const float*, const float*, const float*, std::size_t, std::size_t,
                               std::size_t, float*, float*) noexcept;

bool cpuHasAvx2AndFma() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

const bool hasAvx2 = cpuHasAvx2AndFma();
std::atomic<bool> useAvx2 { hasAvx2 };
} // namespace

void complexMultiplyAccumulate(const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                               std::size_t numBins, std::size_t count, std::size_t stride, float* sumRe,
                               float* sumIm) noexcept
{
    if (count == 0 || numBins == 0)
        return;

    const PackedBinZero before { sumRe[0], sumIm[0] };
    const Kernel kernel = useAvx2.load(std::memory_order_relaxed) ? &accumulateAvx2 : &accumulateSse2;
    const auto done = kernel(aRe, aIm, bRe, bIm, numBins, count, stride, sumRe, sumIm);
    accumulateTail(aRe, aIm, bRe, bIm, done, numBins, count, stride, sumRe, sumIm);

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
    useAvx2.store(hasAvx2 && ! baseline, std::memory_order_relaxed);
    return complexMultiplyAccumulateKernelName();
}
} // namespace cnv
