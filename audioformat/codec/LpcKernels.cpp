/*
 * Computes prediction residuals from samples and samples from residuals in scalar code, and bounds
 * the bit widths both can reach. A sample's prediction is the weighted sum of the samples before
 * it, shifted right with its sign; the residual forms subtract it and the restore forms add it
 * back, so a stream must be restored with a sum width that gives the same predictions. For 32-bit
 * samples the plain and wide forms send orders 1 to 12 to templates with a fixed order and other
 * orders to a loop, while the limited and 33 forms always use the loop.
 */
#include "audioformat/codec/LpcKernels.h"

#include "audioformat/codec/BitMath.h"
#include "audioformat/codec/LpcOrderDispatch.h"

namespace
{
// Wrap-around arithmetic goes through unsigned values: signed overflow is undefined, and damaged
// streams reach it.
inline uint32_t u32(int32_t v)
{
    return static_cast<uint32_t>(v);
}
inline uint64_t u64(int64_t v)
{
    return static_cast<uint64_t>(v);
}

// The output must not overlap data: samples further on still read the original values as their
// history.
template <uint32_t Order>
void residualOrder(const int32_t* data, uint32_t count, const int32_t* c, int shift, int32_t* residual)
{
    uint32_t coeff[Order];
    for (uint32_t j = 0; j < Order; ++j)
        coeff[j] = u32(c[j]);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t sum = 0;
        // The signed 64-bit index may go below zero. At i = 0 and j = 0 it reads data[-1], the
        // newest history sample, where a 32-bit unsigned index would wrap to a huge one.
        for (uint32_t j = 0; j < Order; ++j)
            sum += coeff[j] * u32(data[static_cast<int64_t>(i) - 1 - j]);
        // The sum turns signed again before the shift, so a negative sum rounds toward minus
        // infinity: -7 shifted by 1 gives -4. An unsigned shift would bring in zeros and yield a
        // large positive prediction.
        residual[i] = static_cast<int32_t>(u32(data[i]) - u32(static_cast<int32_t>(sum) >> shift));
    }
}

// Serves order 0 and orders above 12. With order 0 the sum stays 0 and the residual is the sample
// itself.
void residualAnyOrder(
    const int32_t* data, uint32_t count, const int32_t* c, uint32_t order, int shift, int32_t* residual)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t sum = 0;
        for (uint32_t j = order; j-- > 0;)
            sum += u32(c[j]) * u32(data[static_cast<int64_t>(i) - 1 - j]);
        residual[i] = static_cast<int32_t>(u32(data[i]) - u32(static_cast<int32_t>(sum) >> shift));
    }
}

// Undoes residualOrder with the same wrapping sum, so even an overflowed subtraction is reversed
// exactly. Samples must be produced in ascending order, because each becomes history for the next:
// with c = {2, -1}, shift 0 and history 10, 12 the prediction is 2 * 12 - 10 = 14, residual 1
// restores 15, and the next prediction is 2 * 15 - 12 = 18.
template <uint32_t Order>
void restoreOrder(const int32_t* residual, uint32_t count, const int32_t* c, int shift, int32_t* data)
{
    uint32_t coeff[Order];
    for (uint32_t j = 0; j < Order; ++j)
        coeff[j] = u32(c[j]);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Oldest terms first: the product of the sample just restored is added last, which
        // keeps the chain from one sample to the next short.
        uint32_t sum = 0;
        for (uint32_t j = Order; j-- > 0;)
            sum += coeff[j] * u32(data[static_cast<int64_t>(i) - 1 - j]);
        data[i] = static_cast<int32_t>(u32(residual[i]) + u32(static_cast<int32_t>(sum) >> shift));
    }
}

void restoreAnyOrder(
    const int32_t* residual, uint32_t count, const int32_t* c, uint32_t order, int shift, int32_t* data)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t sum = 0;
        for (uint32_t j = order; j-- > 0;)
            sum += u32(c[j]) * u32(data[static_cast<int64_t>(i) - 1 - j]);
        data[i] = static_cast<int32_t>(u32(residual[i]) + u32(static_cast<int32_t>(sum) >> shift));
    }
}

// 64-bit sums (wrapping only on inputs no valid stream produces).
template <typename Sample>
inline int64_t wideSum(const Sample* data, int64_t i, const int32_t* c, uint32_t order)
{
    uint64_t sum = 0;
    // Both factors are widened with their sign before they become unsigned, so the product modulo
    // 2^64 has the bits of the signed product for 32-bit and 64-bit samples alike.
    for (uint32_t j = 0; j < order; ++j)
        sum += u64(c[j]) * u64(static_cast<int64_t>(data[i - 1 - j]));
    return static_cast<int64_t>(sum);
}

// 64-bit sums per order, coefficients held in locals; the oldest products come first so that
// in the restoration the product of the sample just restored is added last.
template <uint32_t Order>
void residualWideOrder(const int32_t* data, uint32_t count, const int32_t* c, int shift, int32_t* residual)
{
    uint64_t coeff[Order];
    for (uint32_t j = 0; j < Order; ++j)
        coeff[j] = u64(c[j]);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint64_t sum = 0;
        for (uint32_t j = Order; j-- > 0;)
            sum += coeff[j] * u64(data[static_cast<int64_t>(i) - 1 - j]);
        // The shift works on the full 64-bit sum and only its result is cut to 32 bits. A sum of
        // 2^33 with shift 4 predicts 2^29, where a 32-bit sum would already have wrapped to 0.
        residual[i] = static_cast<int32_t>(u32(data[i]) - static_cast<uint32_t>(static_cast<int64_t>(sum) >> shift));
    }
}

template <uint32_t Order>
void restoreWideOrder(const int32_t* residual, uint32_t count, const int32_t* c, int shift, int32_t* data)
{
    uint64_t coeff[Order];
    for (uint32_t j = 0; j < Order; ++j)
        coeff[j] = u64(c[j]);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint64_t sum = 0;
        for (uint32_t j = Order; j-- > 0;)
            sum += coeff[j] * u64(data[static_cast<int64_t>(i) - 1 - j]);
        data[i] = static_cast<int32_t>(u32(residual[i]) + static_cast<uint32_t>(static_cast<int64_t>(sum) >> shift));
    }
}

void residualWideAnyOrder(
    const int32_t* data, uint32_t count, const int32_t* c, uint32_t order, int shift, int32_t* residual)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const int64_t prediction = wideSum(data, i, c, order) >> shift;
        residual[i] = static_cast<int32_t>(u32(data[i]) - static_cast<uint32_t>(prediction));
    }
}

void restoreWideAnyOrder(
    const int32_t* residual, uint32_t count, const int32_t* c, uint32_t order, int shift, int32_t* data)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const int64_t prediction = wideSum(data, i, c, order) >> shift;
        data[i] = static_cast<int32_t>(u32(residual[i]) + static_cast<uint32_t>(prediction));
    }
}

template <typename Sample>
bool residualLimited(const Sample* data, uint32_t count, const int32_t* c, uint32_t order, int shift, int32_t* residual)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const int64_t prediction = wideSum(data, i, c, order) >> shift;
        // Subtracting as unsigned values keeps an extreme 64-bit sample or prediction from causing
        // signed overflow before the range test.
        const int64_t d = static_cast<int64_t>(u64(static_cast<int64_t>(data[i])) - u64(prediction));
        // INT32_MIN itself is refused as well, so an accepted residual can be negated within 32
        // bits.
        if (d <= INT32_MIN || d > INT32_MAX)
            return false;
        residual[i] = static_cast<int32_t>(d);
    }
    return true;
}
} // namespace

void bvacLpcComputeResidual(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[])
{
    // The lambda receives the order as an empty constant object; calling fixed() gives a
    // compile-time value, which is why it can stand as the template argument.
    bvacDispatchLpcOrder(
        order, [&](auto fixed) { residualOrder<fixed()>(data, count, qlpCoeff, shift, residual); },
        [&] { residualAnyOrder(data, count, qlpCoeff, order, shift, residual); });
}

void bvacLpcComputeResidualWide(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[])
{
    bvacDispatchLpcOrder(
        order, [&](auto fixed) { residualWideOrder<fixed()>(data, count, qlpCoeff, shift, residual); },
        [&] { residualWideAnyOrder(data, count, qlpCoeff, order, shift, residual); });
}

bool bvacLpcComputeResidualLimit(
    const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[])
{
    return residualLimited(data, count, qlpCoeff, order, shift, residual);
}

bool bvacLpcComputeResidualLimit33(
    const int64_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t residual[])
{
    return residualLimited(data, count, qlpCoeff, order, shift, residual);
}

void bvacLpcRestoreSignal(
    const int32_t residual[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t data[])
{
    bvacDispatchLpcOrder(
        order, [&](auto fixed) { restoreOrder<fixed()>(residual, count, qlpCoeff, shift, data); },
        [&] { restoreAnyOrder(residual, count, qlpCoeff, order, shift, data); });
}

void bvacLpcRestoreSignalWide(
    const int32_t residual[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int32_t data[])
{
    bvacDispatchLpcOrder(
        order, [&](auto fixed) { restoreWideOrder<fixed()>(residual, count, qlpCoeff, shift, data); },
        [&] { restoreWideAnyOrder(residual, count, qlpCoeff, order, shift, data); });
}

void bvacLpcRestoreSignalWide33(
    const int32_t residual[], uint32_t count, const int32_t qlpCoeff[], uint32_t order, int shift, int64_t data[])
{
    for (uint32_t i = 0; i < count; ++i)
    {
        // Unlike the 32-bit restores, nothing is truncated here: prediction, sum and stored sample
        // keep 64 bits, and the loop reads its own 64-bit output back as history.
        const int64_t prediction = wideSum(data, i, qlpCoeff, order) >> shift;
        data[i] = static_cast<int64_t>(u64(residual[i]) + u64(prediction));
    }
}

uint32_t bvacLpcMaxPredictionBeforeShiftBps(uint32_t subframeBps, const int32_t qlpCoeff[], uint32_t order)
{
    uint64_t sum = 0;
    for (uint32_t j = 0; j < order; ++j)
    {
        // Widened before the negation, because the magnitude of INT32_MIN does not fit in 32 bits.
        const int64_t c = qlpCoeff[j];
        sum += static_cast<uint64_t>(c < 0 ? -c : c);
    }
    // Order 0 or all-zero coefficients leave a sum of 0, which has no logarithm; 1 stands in for
    // it.
    if (sum == 0)
        sum = 1;
    // For 16-bit samples and coefficients {3, -2} the magnitudes add up to 5, floor(log2(5)) is 2,
    // and the bound is 16 + 2 + 2 = 20 bits.
    return subframeBps + bvacFloorLog2Wide(sum) + 2;
}

uint32_t bvacLpcMaxResidualBps(uint32_t subframeBps, const int32_t qlpCoeff[], uint32_t order, int shift)
{
    const int64_t predictionBps = bvacLpcMaxPredictionBeforeShiftBps(subframeBps, qlpCoeff, order);
    // A difference needs one bit more than the wider of its two operands. With 16-bit samples and
    // a 20-bit sum, shift 3 leaves 17 bits and gives 18, while shift 5 leaves 15 and gives 17.
    // Signed 64-bit values keep the comparison right when the shift exceeds the prediction's
    // width.
    if (static_cast<int64_t>(subframeBps) > predictionBps - shift)
        return subframeBps + 1;
    return static_cast<uint32_t>(predictionBps - shift + 1);
}
