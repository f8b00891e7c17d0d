/*
 * Derives linear predictors from a block of samples. The windowed samples feed the
 * autocorrelation, whose lags feed a recursion that yields coefficients and a remaining error for
 * each order. The error values then serve to pick an order by estimated size, and that order's
 * coefficients are quantized to integers with a common shift.
 */
#include "audioformat/codec/LpcAnalysis.h"

#include <cmath>

namespace
{
template <typename Sample>
void windowData(const Sample* in, const float* window, float* out, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(in[i]) * window[i];
}

template <typename Sample>
void windowDataPartial(
    const Sample* in, const float* window, float* out, uint32_t count, uint32_t partSize, uint32_t dataShift)
{
    // Returns with out untouched when the part does not fit. The sum is taken in 64 bits so that
    // it cannot wrap.
    if (uint64_t { partSize } + dataShift >= count)
        return;
    for (uint32_t i = 0; i < partSize; ++i)
        out[i] = static_cast<float>(in[dataShift + i]) * window[i];
    // Joins the window's closing slope to its opening one. With count 10, partSize 4 and dataShift
    // 2, out[4..7] takes in[6..9] times window[6..9]. The smaller start keeps dataShift + i below
    // count; when it is less than partSize, the end of the opening part is overwritten.
    uint32_t i = partSize < count - partSize - dataShift ? partSize : count - partSize - dataShift;
    for (uint32_t j = count - partSize; j < count; ++j, ++i)
        out[i] = static_cast<float>(in[dataShift + i]) * window[j];
    // Zeroes just one element after the windowed part; anything beyond keeps its old content, so
    // readers must stop there.
    if (i < count)
        out[i] = 0.0f;
}

// Unrolled for a fixed lag count: each sample is multiplied with the Lags samples before it.
template <uint32_t Lags>
void autocorrelationFixedLags(const float* data, uint32_t count, double* autoc)
{
    double sums[Lags] = {};
    // The first samples have fewer predecessors, so k stops at i to keep data[i - k] inside the
    // block. This needs count to be at least Lags.
    for (uint32_t i = 0; i < Lags; ++i)
        for (uint32_t k = 0; k <= i; ++k)
            sums[k] += static_cast<double>(data[i]) * static_cast<double>(data[i - k]);
    for (uint32_t i = Lags; i < count; ++i)
    {
        const double current = data[i];
        for (uint32_t k = 0; k < Lags; ++k)
            sums[k] += current * static_cast<double>(data[i - k]);
    }
    for (uint32_t k = 0; k < Lags; ++k)
        autoc[k] = sums[k];
}
} // namespace

void bvacLpcWindowData(const int32_t in[], const float window[], float out[], uint32_t count)
{
    windowData(in, window, out, count);
}

void bvacLpcWindowDataWide(const int64_t in[], const float window[], float out[], uint32_t count)
{
    windowData(in, window, out, count);
}

void bvacLpcWindowDataPartial(
    const int32_t in[], const float window[], float out[], uint32_t count, uint32_t partSize, uint32_t dataShift)
{
    windowDataPartial(in, window, out, count, partSize, dataShift);
}

void bvacLpcWindowDataPartialWide(
    const int64_t in[], const float window[], float out[], uint32_t count, uint32_t partSize, uint32_t dataShift)
{
    windowDataPartial(in, window, out, count, partSize, dataShift);
}

void bvacLpcComputeAutocorrelation(const float data[], uint32_t count, uint32_t lags, double autoc[])
{
    // The fixed versions need at least as many samples as lags, which 32 guarantees for 16. Short
    // blocks and larger lag counts take the general loops.
    if (count < 32 || lags > 16)
    {
        for (uint32_t k = 0; k < lags; ++k)
            autoc[k] = 0.0;
        uint32_t s = 0;
        for (; s + lags <= count; ++s)
            for (uint32_t k = 0; k < lags; ++k)
                autoc[k] += static_cast<double>(data[s]) * static_cast<double>(data[s + k]);
        // Near the end fewer partners remain: with 5 samples and 3 lags, sample 3 contributes to
        // lags 0 and 1, and sample 4 to lag 0 only.
        for (; s < count; ++s)
            for (uint32_t k = 0; k < count - s; ++k)
                autoc[k] += static_cast<double>(data[s]) * static_cast<double>(data[s + k]);
        return;
    }
    // The lag count is rounded up, and that many values are written: a request for 9 lags fills 12
    // entries, so autoc needs room for them.
    if (lags <= 8)
        autocorrelationFixedLags<8>(data, count, autoc);
    else if (lags <= 12)
        autocorrelationFixedLags<12>(data, count, autoc);
    else
        autocorrelationFixedLags<16>(data, count, autoc);
}

void bvacLpcComputeLpCoefficients(
    const double autoc[], uint32_t* maxOrder, float lpCoeff[][kBvacMaxLpcOrder], double error[])
{
    double a[kBvacMaxLpcOrder] = {};
    // Must not be zero, since the first step divides by it. The array has to hold maxOrder + 1
    // lags.
    double err = autoc[0];
    // The order is read once and may be lowered through the same pointer on an early end; rows of
    // lpCoeff and error beyond the new value are not written.
    const uint32_t order = *maxOrder;
    for (uint32_t i = 0; i < order; ++i)
    {
        double r = -autoc[i + 1];
        for (uint32_t j = 0; j < i; ++j)
            r -= a[j] * autoc[i - j];
        // With lags 4, 2, 1 the first pass gives r = -2 / 4 = -0.5, an error of 4 * 0.75 = 3 and
        // the coefficient 0.5. The second gives r = 0, so order 2 gains nothing.
        r /= err;

        a[i] = r;
        // Updates the coefficients in place from both ends, with t holding the old value its
        // partner needs. An odd count leaves a middle element, which pairs with itself below.
        for (uint32_t j = 0; j < i / 2; ++j)
        {
            const double t = a[j];
            a[j] += r * a[i - 1 - j];
            a[i - 1 - j] += r * t;
        }
        if (i & 1u)
            a[i / 2] += a[i / 2] * r;

        err *= 1.0 - r * r;

        // The recursion works on the error filter, whose signs are opposite to those of the
        // predictor.
        for (uint32_t j = 0; j <= i; ++j)
            lpCoeff[i][j] = static_cast<float>(-a[j]);
        error[i] = err;

        // A perfect predictor: higher orders cannot improve on it.
        if (err == 0.0)
        {
            *maxOrder = i + 1;
            return;
        }
    }
}

int bvacLpcQuantizeCoefficients(
    const float lpCoeff[], uint32_t order, uint32_t precision, int32_t qlpCoeff[], int* shift)
{
    // The signed range for the given precision: 12 bits give -2048 to 2047.
    const int32_t qmax = (int32_t { 1 } << (precision - 1)) - 1;
    const int32_t qmin = -(int32_t { 1 } << (precision - 1));

    double cmax = 0.0;
    for (uint32_t i = 0; i < order; ++i)
    {
        const double magnitude = std::fabs(static_cast<double>(lpCoeff[i]));
        if (magnitude > cmax)
            cmax = magnitude;
    }
    if (cmax <= 0.0)
        return BVAC_LPC_QUANTIZE_ALL_ZERO;

    int exponent = 0;
    // Finds the power of two just above cmax, so the largest coefficient nearly fills the range:
    // 1.5 has exponent 1, and 12 bits give a shift of 10 and the value 1536.
    std::frexp(cmax, &exponent);
    int log2Shift = static_cast<int>(precision) - 1 - exponent;
    if (log2Shift > 15)
        log2Shift = 15;
    else if (log2Shift < -16)
    {
        *shift = log2Shift;
        return BVAC_LPC_QUANTIZE_TOO_LARGE;
    }

    // Rounds the scaled coefficients in turn, carrying each rounding error into the next one.
    const auto quantize = [&](auto scaled) {
        double carried = 0.0;
        for (uint32_t i = 0; i < order; ++i)
        {
            // Scaled values 1.4 and 1.4 become 1 and 2: the 0.4 left from the first raises the
            // second to 1.8.
            carried += static_cast<double>(scaled(lpCoeff[i]));
            long q = std::lround(carried);
            // Rounding or the carried error can push a value one past the range, such as 2047.6 to
            // 2048.
            if (q > qmax)
                q = qmax;
            else if (q < qmin)
                q = qmin;
            carried -= static_cast<double>(q);
            qlpCoeff[i] = static_cast<int32_t>(q);
        }
    };
    if (log2Shift >= 0)
    {
        const float scale = static_cast<float>(int32_t { 1 } << log2Shift);
        quantize([scale](float c) { return c * scale; });
        *shift = log2Shift;
    }
    else
    {
        // Very large coefficients are divided down instead, and the reported shift is 0, so a
        // successful call never returns a negative shift.
        const float divisor = static_cast<float>(int32_t { 1 } << -log2Shift);
        quantize([divisor](float c) { return c / divisor; });
        *shift = 0;
    }
    return BVAC_LPC_QUANTIZE_OK;
}

double bvacLpcExpectedBitsPerResidualSampleWithErrorScale(double error, double errorScale)
{
    if (error > 0.0)
    {
        // An error of 8192 over 1024 samples is scaled to 4, which gives 0.5 * 2 = 1 bit.
        const double bits = 0.5 * std::log2(errorScale * error);
        return bits >= 0.0 ? bits : 0.0; // NaN compares false and gives 0 too
    }
    // A negative error gets a huge cost, so that the order search does not pick it.
    if (error < 0.0)
        return 1e32;
    return 0.0;
}

double bvacLpcExpectedBitsPerResidualSample(double error, uint32_t samples)
{
    return bvacLpcExpectedBitsPerResidualSampleWithErrorScale(error, 0.5 / static_cast<double>(samples));
}

uint32_t bvacLpcComputeBestOrder(
    const double error[], uint32_t maxOrder, uint32_t samples, uint32_t overheadBitsPerOrder)
{
    const double errorScale = 0.5 / static_cast<double>(samples);
    double best = 4294967295.0;
    uint32_t chosen = 1;
    for (uint32_t order = 1; order <= maxOrder; ++order)
    {
        // Weighs the residual against the cost of the coefficients. For 100 samples and 10 bits
        // per order, 2.0 bits at order 1 cost 208, while 1.95 at order 2 cost 211.1, so order 1
        // stays. maxOrder must not exceed samples, or the unsigned subtraction wraps.
        const double bits = bvacLpcExpectedBitsPerResidualSampleWithErrorScale(error[order - 1], errorScale)
                                * static_cast<double>(samples - order)
                            + static_cast<double>(order * overheadBitsPerOrder);
        if (bits < best)
        {
            best = bits;
            chosen = order;
        }
    }
    return chosen;
}
