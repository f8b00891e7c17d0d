// Built with SSE2 enabled for this file only; chosen at run time through the processor query.
// Two lags per register: the samples are visited from the last back to the first, each
// multiplied with itself and the samples after it, which a window of registers slides over.
#include "audioformat/codec/LpcAnalysis.h"

#if BVAC_HAVE_X86_KERNELS

#include <emmintrin.h>

namespace
{
template <uint32_t Registers>
void autocorrelationBackward(const float* data, uint32_t count, double* autoc)
{
    __m128d window[Registers];
    __m128d sums[Registers];
    for (uint32_t r = 0; r < Registers; ++r)
    {
        window[r] = _mm_setzero_pd(); // samples beyond the end count as 0
        sums[r] = _mm_setzero_pd();
    }
    for (uint32_t i = count; i-- > 0;)
    {
        const __m128d current = _mm_set1_pd(static_cast<double>(data[i]));
        for (uint32_t r = Registers - 1; r > 0; --r)
            window[r] = _mm_shuffle_pd(window[r - 1], window[r], 1);
        window[0] = _mm_unpacklo_pd(current, window[0]);
        for (uint32_t r = 0; r < Registers; ++r)
            sums[r] = _mm_add_pd(sums[r], _mm_mul_pd(current, window[r]));
    }
    for (uint32_t r = 0; r < Registers; ++r)
        _mm_storeu_pd(autoc + 2 * r, sums[r]);
}
} // namespace

void bvacLpcComputeAutocorrelationSse2Lag8(const float data[], uint32_t count, uint32_t, double autoc[])
{
    autocorrelationBackward<4>(data, count, autoc);
}

void bvacLpcComputeAutocorrelationSse2Lag10(const float data[], uint32_t count, uint32_t, double autoc[])
{
    autocorrelationBackward<5>(data, count, autoc);
}

void bvacLpcComputeAutocorrelationSse2Lag14(const float data[], uint32_t count, uint32_t, double autoc[])
{
    autocorrelationBackward<7>(data, count, autoc);
}

#endif
