// AVX2 + FMA build of the WaveNet kernels, chosen at run time on processors that have both.
// Compiled with -mavx2 -mfma -ffp-contract=off: products and sums are fused only where written as
// multiplyAdd, so the fast tanh rounds exactly like its scalar definition.
#include "models/WaveNetKernelImpl.h"

#include <immintrin.h>

namespace nmdl::wavenet::kernel
{
namespace
{
struct Avx2
{
    using F = __m256;
    static constexpr int lanes = 8;
    static constexpr int tileRows = 6;

    static F load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static void store(float* p, F v) noexcept { _mm256_storeu_ps(p, v); }
    static F broadcast(const float* p) noexcept { return _mm256_broadcast_ss(p); }
    static F zero() noexcept { return _mm256_setzero_ps(); }
    static F add(F a, F b) noexcept { return _mm256_add_ps(a, b); }
    static F multiply(F a, F b) noexcept { return _mm256_mul_ps(a, b); }
    static F multiplyAdd(F a, F b, F c) noexcept { return _mm256_fmadd_ps(a, b, c); }

    static __m256d fastTanhHalf(__m256d x, __m256d a, __m256d s, __m256d d) noexcept
    {
        const __m256d c1 = _mm256_set1_pd(0.821226666969744), c2 = _mm256_set1_pd(0.893229853513558);
        const __m256d c3 = _mm256_set1_pd(2.45550750702956), c4 = _mm256_set1_pd(2.44506634652299);
        __m256d p = _mm256_add_pd(_mm256_mul_pd(c1, a), c2);
        p = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(p, s), _mm256_mul_pd(c3, a)), c3);
        const __m256d numerator = _mm256_mul_pd(x, p);
        const __m256d denominator = _mm256_add_pd(c4, _mm256_mul_pd(_mm256_add_pd(s, c4), d));
        return _mm256_div_pd(numerator, denominator);
    }

    // Eight values from memory: the single-precision steps on all eight, the double-precision
    // ones on each half, whose inputs are converted straight from memory.
    static F fastTanh(const float* p) noexcept
    {
        const F signBit = _mm256_set1_ps(-0.0f);
        const F x = _mm256_loadu_ps(p);
        const F s = _mm256_mul_ps(x, x);
        const F d = _mm256_andnot_ps(
            signBit, _mm256_add_ps(
                         _mm256_mul_ps(_mm256_mul_ps(x, _mm256_set1_ps(0.8146427f)), _mm256_andnot_ps(signBit, x)), x));

        const __m256d signBitDouble = _mm256_set1_pd(-0.0);
        const __m256d xLow = _mm256_cvtps_pd(_mm_loadu_ps(p)), xHigh = _mm256_cvtps_pd(_mm_loadu_ps(p + 4));
        const __m256d low = fastTanhHalf(xLow, _mm256_andnot_pd(signBitDouble, xLow),
            _mm256_cvtps_pd(_mm256_castps256_ps128(s)), _mm256_cvtps_pd(_mm256_castps256_ps128(d)));
        const __m256d high = fastTanhHalf(xHigh, _mm256_andnot_pd(signBitDouble, xHigh),
            _mm256_cvtps_pd(_mm256_extractf128_ps(s, 1)), _mm256_cvtps_pd(_mm256_extractf128_ps(d, 1)));
        return _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
    }
};
} // namespace

void processAvx2(NetworkPlan& plan, const float* input, float* output, int numFrames) noexcept
{
    Kernels<Avx2>::process(plan, input, output, numFrames);
}

void fastTanhAvx2(float* data, int count) noexcept
{
    Kernels<Avx2>::fastTanhRun(data, count);
}

} // namespace nmdl::wavenet::kernel
