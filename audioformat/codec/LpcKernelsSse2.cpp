// SSE2 form of the residual for samples and coefficients that fit in signed 16 bits: pairs of
// products come from one multiply-add of 16-bit halves.
#include "audioformat/codec/LpcKernels.h"
#include "audioformat/codec/LpcOrderDispatch.h"

#if BVAC_HAVE_X86_KERNELS

#include <emmintrin.h>

namespace
{
// Computes four residuals a step. Each 32-bit lane belongs to one sample, and each pass of the
// inner loop adds the products of two neighbouring coefficients to it.
template <uint32_t Order>
void residualOrder(const int32_t* data, uint32_t count, const int32_t* c, int shift, int32_t* residual)
{
    constexpr uint32_t kPairs = (Order + 1) / 2;
    __m128i coeffPairs[kPairs];
    for (uint32_t p = 0; p < kPairs; ++p)
    {
        // Masking drops the sign extension of a negative coefficient, which would otherwise
        // overwrite its partner in the upper half: -2 becomes 0xFFFE. An odd order pairs its last
        // coefficient with 0.
        const uint32_t low = static_cast<uint32_t>(c[2 * p]) & 0xFFFFu;
        const uint32_t high = 2 * p + 1 < Order ? (static_cast<uint32_t>(c[2 * p + 1]) & 0xFFFFu) << 16 : 0u;
        coeffPairs[p] = _mm_set1_epi32(static_cast<int32_t>(low | high));
    }
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
    const __m128i shiftCount = _mm_cvtsi32_si128(shift);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128i sum = _mm_setzero_si128();
        for (uint32_t p = 0; p < kPairs; ++p)
        {
            const uint32_t j = 2 * p;
            const __m128i newer = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 1 - j));
            __m128i pair = _mm_and_si128(newer, lowHalf);
            if (j + 1 < Order)
            {
                const __m128i older = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 2 - j));
                // The lane now holds the newer sample low and the older one high, matching the
                // coefficient layout, so the multiply-add yields newer * c[j] + older * c[j + 1].
                pair = _mm_or_si128(pair, _mm_slli_epi32(older, 16));
            }
            sum = _mm_add_epi32(sum, _mm_madd_epi16(pair, coeffPairs[p]));
        }
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(residual + i), _mm_sub_epi32(current, _mm_sra_epi32(sum, shiftCount)));
    }
    // The up to three samples left over go to the scalar form, which finds their history directly
    // before data + i.
    if (i < count)
        bvacLpcComputeResidual(data + i, count - i, c, Order, shift, residual + i);
}
} // namespace

void bvacLpcComputeResidual16Sse2(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[])
{
    bvacDispatchLpcOrder(
        order, [&](auto fixed) { residualOrder<fixed()>(data, count, qlpCoeff, shift, residual); },
        [&] { bvacLpcComputeResidual(data, count, qlpCoeff, order, shift, residual); });
}

#endif
