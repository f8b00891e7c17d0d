#pragma once

// Integer kernels of the LPC subframes: residuals from samples, samples from residuals, and the
// bit-width bounds with which encoder and decoder pick a safe arithmetic width. The sample
// pointer points at the first sample to produce; the `order` samples before it are history.
// Coefficients c[0] belong to the most recent sample; the shift is 0 to 31.

#include <cstdint>

#include "audioformat/codec/CpuInfo.h"

using BvacLpcResidualFunction = void (*)(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[]);

// 32-bit products and sums with wrap-around.
void bvacLpcComputeResidual(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[]);
// 64-bit products and sums; the shifted sum is truncated to 32 bits.
void bvacLpcComputeResidualWide(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[]);
// Stop with false at the first residual outside (-2^31, 2^31 - 1]; earlier residuals stay written.
bool bvacLpcComputeResidualLimit(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[]);
bool bvacLpcComputeResidualLimit33(
    const int64_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[]);

#if BVAC_HAVE_X86_KERNELS
// Same results as bvacLpcComputeResidual (the 16-bit form for samples and coefficients that fit
// in signed 16 bits).
void bvacLpcComputeResidual16Sse2(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[]);
void bvacLpcComputeResidualSse41(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[]);
// Same results as bvacLpcComputeResidualWide, four samples a step from 64-bit lane products.
void bvacLpcComputeResidualWideSse41(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[]);
#endif

void bvacLpcRestoreSignal(
    const int32_t residual[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t data[]);
void bvacLpcRestoreSignalWide(
    const int32_t residual[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t data[]);
void bvacLpcRestoreSignalWide33(
    const int32_t residual[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int64_t data[]);

// w + floor(log2(sum of |c|)) + 2: the bits of the largest prediction before the shift.
uint32_t bvacLpcMaxPredictionBeforeShiftBps(uint32_t subframeBps, const int32_t qlpCoeff[], uint32_t order);
// The bits of the largest residual.
uint32_t bvacLpcMaxResidualBps(uint32_t subframeBps, const int32_t qlpCoeff[], uint32_t order, int shift);
