// Baseline (SSE2) build of the WaveNet kernels. Compiled with -ffp-contract=off: the fast tanh must
// round exactly like its scalar definition.
#include "models/WaveNetKernelImpl.h"

#include <emmintrin.h>

namespace nmdl::wavenet::kernel
{
namespace
{
// Supplies the vector operations for Kernels, four floats at a time, so one 16-column chunk row
// takes 16 / 4 = 4 vectors.
struct Sse2
{
    using F = __m128;
    static constexpr int lanes = 4;
    // A full tile holds 3 x 4 = 12 accumulators; eight rows run as tiles of 3 + 3 + 2.
    static constexpr int tileRows = 3;

    static F load(const float* p) noexcept { return _mm_loadu_ps(p); }
    static void store(float* p, F v) noexcept { _mm_storeu_ps(p, v); }
    static F broadcast(const float* p) noexcept { return _mm_set1_ps(*p); }
    static F zero() noexcept { return _mm_setzero_ps(); }
    static F add(F a, F b) noexcept { return _mm_add_ps(a, b); }
    static F multiply(F a, F b) noexcept { return _mm_mul_ps(a, b); }
    static F multiplyAdd(F a, F b, F c) noexcept { return _mm_add_ps(_mm_mul_ps(a, b), c); }

    // Computes a quotient on two lanes, where a is |x| and s is x squared. Neither s nor d is
    // negative, so the denominator is at least c4 and cannot reach zero.
    static __m128d fastTanhHalf(__m128d x, __m128d a, __m128d s, __m128d d) noexcept
    {
        const __m128d c1 = _mm_set1_pd(0.821226666969744), c2 = _mm_set1_pd(0.893229853513558);
        const __m128d c3 = _mm_set1_pd(2.45550750702956), c4 = _mm_set1_pd(2.44506634652299);
        __m128d p = _mm_add_pd(_mm_mul_pd(c1, a), c2);
        p = _mm_add_pd(_mm_add_pd(_mm_mul_pd(p, s), _mm_mul_pd(c3, a)), c3);
        const __m128d numerator = _mm_mul_pd(x, p);
        const __m128d denominator = _mm_add_pd(c4, _mm_mul_pd(_mm_add_pd(s, c4), d));
        return _mm_div_pd(numerator, denominator);
    }

    // s and d are rounded to single precision before being widened; computing them in double would
    // change the last bits.
    static F fastTanh(const float* p) noexcept
    {
        const F x = _mm_loadu_ps(p);
        const F signBit = _mm_set1_ps(-0.0f);
        const F a = _mm_andnot_ps(signBit, x);
        const F s = _mm_mul_ps(x, x);
        const F d = _mm_andnot_ps(signBit, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(x, _mm_set1_ps(0.8146427f)), a), x));

        const __m128d low = fastTanhHalf(_mm_cvtps_pd(x), _mm_cvtps_pd(a), _mm_cvtps_pd(s), _mm_cvtps_pd(d));
        // _mm_cvtps_pd converts only the lower two floats, so the upper pair is moved down first.
        const auto high4 = [](F v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); };
        const __m128d high = fastTanhHalf(high4(x), high4(a), high4(s), high4(d));
        return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
    }
};
} // namespace

void processSse2(NetworkPlan& plan, const float* input, float* output, int numFrames) noexcept
{
    Kernels<Sse2>::process(plan, input, output, numFrames);
}

void fastTanhSse2(float* data, int count) noexcept
{
    // With a count of 10, two vectors cover eight values and the scalar fastTanh does the last
    // two.
    Kernels<Sse2>::fastTanhRun(data, count);
}

} // namespace nmdl::wavenet::kernel
