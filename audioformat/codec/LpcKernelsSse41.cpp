// Built with SSE4.1 enabled for this file only; chosen at run time through the processor query.
#include "audioformat/codec/LpcKernels.h"

#if BVAC_HAVE_X86_KERNELS

#include <smmintrin.h>

namespace
{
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
            const __m128i history = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 1 - j));
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(coeff[j], history));
        }
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(residual + i), _mm_sub_epi32(current, _mm_sra_epi32(sum, shiftCount)));
    }
    if (i < count)
        bvacLpcComputeResidual(data + i, count - i, c, Order, shift, residual + i);
}
} // namespace

void bvacLpcComputeResidualSse41(const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order,
    int shift, int32_t residual[])
{
    switch (order)
    {
        case 1: residualOrder<1>(data, count, qlpCoeff, shift, residual); break;
        case 2: residualOrder<2>(data, count, qlpCoeff, shift, residual); break;
        case 3: residualOrder<3>(data, count, qlpCoeff, shift, residual); break;
        case 4: residualOrder<4>(data, count, qlpCoeff, shift, residual); break;
        case 5: residualOrder<5>(data, count, qlpCoeff, shift, residual); break;
        case 6: residualOrder<6>(data, count, qlpCoeff, shift, residual); break;
        case 7: residualOrder<7>(data, count, qlpCoeff, shift, residual); break;
        case 8: residualOrder<8>(data, count, qlpCoeff, shift, residual); break;
        case 9: residualOrder<9>(data, count, qlpCoeff, shift, residual); break;
        case 10: residualOrder<10>(data, count, qlpCoeff, shift, residual); break;
        case 11: residualOrder<11>(data, count, qlpCoeff, shift, residual); break;
        case 12: residualOrder<12>(data, count, qlpCoeff, shift, residual); break;
        default: bvacLpcComputeResidual(data, count, qlpCoeff, order, shift, residual); break;
    }
}

#endif
