#pragma once

#include <cstddef>

namespace cnv
{
// Spectra of the convolver in packed form: numBins = N/2 floats per part, bins 1..N/2-1 as
// complex values (re[k], im[k]); the two real bins are packed into bin 0: DC in re[0] and
// Nyquist in im[0].
//
// sum += a_p x b_p for p = 0..count-1, where a_p and b_p start `stride` floats after a_(p-1) and
// b_(p-1): one pass accumulates the products of many partitions while the sums stay in
// registers. DC and Nyquist are multiplied as the real values they are.
void complexMultiplyAccumulate(const float* aRe, const float* aIm, const float* bRe, const float* bIm,
    std::size_t numBins, std::size_t count, std::size_t stride, float* sumRe, float* sumIm) noexcept;

// Which kernel runs: "avx2+fma" when the processor has both, else "sse2".
const char* complexMultiplyAccumulateKernelName() noexcept;

// Tests run both kernels: chooses the SSE2 one even where AVX2 exists (false restores the
// automatic choice). Returns the name of the kernel now in use.
const char* useBaselineComplexMultiplyAccumulate(bool baseline) noexcept;
} // namespace cnv
