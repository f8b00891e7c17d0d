#pragma once

// The fixed polynomial predictors of orders 0 to 4. Every routine reads the `order` samples
// before its first sample as history.

#include <cstdint>

#include "audioformat/codec/CpuInfo.h"

using BvacFixedBestPredictorFunction = uint32_t (*)(const int32_t data[], uint32_t count, float bitsPerSample[5]);

void bvacFixedRestoreSignal(const int32_t residual[], uint32_t count, uint32_t order, int32_t data[]);
void bvacFixedRestoreSignalWide33(const int32_t residual[], uint32_t count, uint32_t order, int64_t data[]);
void bvacFixedComputeResidual(const int32_t data[], uint32_t count, uint32_t order, int32_t residual[]);
void bvacFixedComputeResidualWide33(const int64_t data[], uint32_t count, uint32_t order, int32_t residual[]);

// Best order and expected bits per residual sample of every order. Reads 4 samples of history;
// the plain form sums errors in 32 bits, the wide form in 64 bits.
uint32_t bvacFixedComputeBestPredictor(const int32_t data[], uint32_t count, float bitsPerSample[5]);
uint32_t bvacFixedComputeBestPredictorWide(const int32_t data[], uint32_t count, float bitsPerSample[5]);
#if BVAC_HAVE_X86_KERNELS
// Exactly the results of the plain forms: four quarters of the block run side by side, with
// 32-bit totals that wrap like the plain form's, or with 64-bit totals.
uint32_t bvacFixedComputeBestPredictorSse2(const int32_t data[], uint32_t count, float bitsPerSample[5]);
uint32_t bvacFixedComputeBestPredictorSsse3(const int32_t data[], uint32_t count, float bitsPerSample[5]);
uint32_t bvacFixedComputeBestPredictorWideSse2(const int32_t data[], uint32_t count, float bitsPerSample[5]);
uint32_t bvacFixedComputeBestPredictorWideSsse3(const int32_t data[], uint32_t count, float bitsPerSample[5]);
#endif
// Excludes orders whose residual leaves the signed 32-bit range; reads no history.
uint32_t bvacFixedComputeBestPredictorLimitResidual(const int32_t data[], uint32_t count, float bitsPerSample[5]);
uint32_t bvacFixedComputeBestPredictorLimitResidual33(const int64_t data[], uint32_t count, float bitsPerSample[5]);

// Shared by the plain and vector estimators so their results agree exactly.
uint32_t bvacFixedChooseOrder(const uint64_t totals[5]);
float bvacFixedBitsPerSample(uint64_t total, uint32_t count);
