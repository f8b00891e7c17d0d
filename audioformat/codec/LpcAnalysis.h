#pragma once

// Numeric kernels of the encoder's LPC search: windowing, autocorrelation, the Levinson-Durbin
// recursion, coefficient quantisation and the order estimate. Pure functions on caller arrays.

#include <cstdint>

#include "audioformat/codec/CodecTypes.h"
#include "audioformat/codec/LpcKernels.h"

// Autocorrelation arrays must hold this many values: some forms fill more lags than asked.
inline constexpr uint32_t kBvacAutocorrelationCapacity = kBvacMaxLpcOrder + 1;

void bvacLpcWindowData(const int32_t in[], const float window[], float out[], uint32_t count);
void bvacLpcWindowDataWide(const int64_t in[], const float window[], float out[], uint32_t count);
// A sub-block of 2 * partSize samples from dataShift on, tapered with the first and the last
// partSize window values, followed by one zero; nothing unless partSize + dataShift < count.
void bvacLpcWindowDataPartial(
    const int32_t in[], const float window[], float out[], uint32_t count, uint32_t partSize, uint32_t dataShift);
void bvacLpcWindowDataPartialWide(
    const int64_t in[], const float window[], float out[], uint32_t count, uint32_t partSize, uint32_t dataShift);

using BvacLpcAutocorrelationFunction = void (*)(const float data[], uint32_t count, uint32_t lags, double autoc[]);

// lags must not exceed count when count < 32 or lags > 16; otherwise 8, 12 or 16 lags are filled.
void bvacLpcComputeAutocorrelation(const float data[], uint32_t count, uint32_t lags, double autoc[]);
#if BVAC_HAVE_X86_KERNELS
// Always 8, 10 or 14 lags whatever is asked, summed from the last sample back; any count works.
void bvacLpcComputeAutocorrelationSse2Lag8(const float data[], uint32_t count, uint32_t lags, double autoc[]);
void bvacLpcComputeAutocorrelationSse2Lag10(const float data[], uint32_t count, uint32_t lags, double autoc[]);
void bvacLpcComputeAutocorrelationSse2Lag14(const float data[], uint32_t count, uint32_t lags, double autoc[]);
#endif

// Row k - 1 of lpCoeff holds the k coefficients of order k (the prediction is their weighted sum
// of the previous samples); error[k - 1] its prediction error. Needs autoc[0] != 0 and a maximum
// order of 1 to 32, lowered to the order whose error reached 0.
void bvacLpcComputeLpCoefficients(
    const double autoc[], uint32_t* maxOrder, float lpCoeff[][kBvacMaxLpcOrder], double error[]);

enum BvacLpcQuantizeResult
{
    BVAC_LPC_QUANTIZE_OK = 0,
    BVAC_LPC_QUANTIZE_TOO_LARGE = 1,
    BVAC_LPC_QUANTIZE_ALL_ZERO = 2
};

// Quantises to precision bits (sign included) with a shift of 0 to 15, carrying each rounding
// error into the next coefficient.
int bvacLpcQuantizeCoefficients(
    const float lpCoeff[], uint32_t order, uint32_t precision, int32_t qlpCoeff[], int* shift);

double bvacLpcExpectedBitsPerResidualSample(double error, uint32_t samples);
double bvacLpcExpectedBitsPerResidualSampleWithErrorScale(double error, double errorScale);
// The order 1 to maxOrder whose estimated size is smallest; ties keep the lower order.
uint32_t bvacLpcComputeBestOrder(
    const double error[], uint32_t maxOrder, uint32_t samples, uint32_t overheadBitsPerOrder);
