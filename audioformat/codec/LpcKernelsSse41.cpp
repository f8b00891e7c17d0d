// Built with SSE4.1 enabled for this file only; chosen at run time through the processor query.
#include "audioformat/codec/LpcKernels.h"
#include "audioformat/codec/LpcOrderDispatch.h"

#if BVAC_HAVE_X86_KERNELS

#include <smmintrin.h>

namespace
{
// The multiply keeps the low 32 bits of each product, so the lanes wrap exactly like the scalar
// sums and both forms give identical residuals.
template <uint32_t Order>
void residualOrder(const int32_t* data, uint32_t count, const int32_t* c, int shift, int32_t* residual)
{
    __m128i coeff[Order];
    for (uint32_t j = 0; j < Order; ++j)
        coeff[j] = _mm_set1_epi32(c[j]);
    const __m128i shiftCount = _mm_cvtsi32_si128(shift);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128i sum = _mm_setzero_si128();
        for (uint32_t j = 0; j < Order; ++j)
        {
            // Lane k holds the sample j + 1 places before sample i + k, so one load serves all
            // four sums for this coefficient.
            const __m128i history = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 1 - j));
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(coeff[j], history));
        }
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(residual + i), _mm_sub_epi32(current, _mm_sra_epi32(sum, shiftCount)));
    }
    if (i < count)
        bvacLpcComputeResidual(data + i, count - i, c, Order, shift, residual + i);
}
// 64-bit products of signed 32-bit lanes: the even lanes of the load at i - 1 - j serve samples
// i and i + 2, those of the load one sample later samples i + 1 and i + 3.
template <uint32_t Order>
void residualWideOrder(const int32_t* data, uint32_t count, const int32_t* c, int shift, int32_t* residual)
{
    __m128i coeff[Order];
    for (uint32_t j = 0; j < Order; ++j)
        coeff[j] = _mm_set1_epi32(c[j]);
    const __m128i shiftCount = _mm_cvtsi32_si128(shift);
    // Arithmetic 64-bit shift from the logical one: flip and subtract the moved sign bit.
    const __m128i sign = _mm_set1_epi64x(static_cast<int64_t>(uint64_t { 1 } << (63 - shift)));
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128i even = _mm_setzero_si128();
        __m128i odd = _mm_setzero_si128();
        // Lanes 0 and 2 of this load are samples i and i + 2, the newest history of samples i + 1
        // and i + 3.
        __m128i later = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        for (uint32_t j = 0; j < Order; ++j)
        {
            const __m128i history = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 1 - j));
            even = _mm_add_epi64(even, _mm_mul_epi32(history, coeff[j]));
            odd = _mm_add_epi64(odd, _mm_mul_epi32(later, coeff[j]));
            // The load for this coefficient is the one-sample-later load of the next coefficient,
            // so the odd sums need no loads of their own inside the loop.
            later = history;
        }
        // SSE4.1 has no arithmetic shift for 64-bit lanes. For a sum of -32 and shift 4 the
        // logical shift gives 2^60 - 2; flipping bit 59 leaves 2^59 - 2, and subtracting 2^59
        // gives -2.
        even = _mm_sub_epi64(_mm_xor_si128(_mm_srl_epi64(even, shiftCount), sign), sign);
        odd = _mm_sub_epi64(_mm_xor_si128(_mm_srl_epi64(odd, shiftCount), sign), sign);
        // Keeps the low 32 bits of each shifted sum, the same truncation as in the scalar wide
        // form. The odd results move up into lanes 1 and 3, and mask 0xCC takes just those lanes
        // from them, which puts the predictions in sample order.
        const __m128i prediction = _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(residual + i), _mm_sub_epi32(current, prediction));
    }
    // The remainder must go to the wide scalar form: the 32-bit one could wrap where the lanes
    // above did not, and the tail would then differ.
    if (i < count)
        bvacLpcComputeResidualWide(data + i, count - i, c, Order, shift, residual + i);
}
} // namespace

void bvacLpcComputeResidualWideSse41(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[])
{
    bvacDispatchLpcOrder(
        order, [&](auto fixed) { residualWideOrder<fixed()>(data, count, qlpCoeff, shift, residual); },
        [&] { bvacLpcComputeResidualWide(data, count, qlpCoeff, order, shift, residual); });
}

// Order 0 and orders above 12 have no vector body and run entirely in the scalar form.
void bvacLpcComputeResidualSse41(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[])
{
    bvacDispatchLpcOrder(
        order, [&](auto fixed) { residualOrder<fixed()>(data, count, qlpCoeff, shift, residual); },
        [&] { bvacLpcComputeResidual(data, count, qlpCoeff, order, shift, residual); });
}

#endif
