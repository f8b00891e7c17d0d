#include "audioformat/codec/LpcKernels.h"

#include "audioformat/codec/BitMath.h"

namespace
{
// Wrap-around arithmetic goes through unsigned values: signed overflow is undefined, and damaged
// streams reach it.
inline uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }
inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

template <uint32_t Order>
void residualOrder(const int32_t* data, uint32_t count, const int32_t* c, int shift, int32_t* residual)
{
    uint32_t coeff[Order];
    for (uint32_t j = 0; j < Order; ++j)
        coeff[j] = u32(c[j]);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t sum = 0;
        for (uint32_t j = 0; j < Order; ++j)
            sum += coeff[j] * u32(data[static_cast<int64_t>(i) - 1 - j]);
        residual[i] = static_cast<int32_t>(u32(data[i]) - u32(static_cast<int32_t>(sum) >> shift));
    }
}

void residualAnyOrder(const int32_t* data, uint32_t count, const int32_t* c, uint32_t order, int shift, int32_t* residual)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t sum = 0;
        for (uint32_t j = order; j-- > 0;)
            sum += u32(c[j]) * u32(data[static_cast<int64_t>(i) - 1 - j]);
        residual[i] = static_cast<int32_t>(u32(data[i]) - u32(static_cast<int32_t>(sum) >> shift));
    }
}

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

void restoreAnyOrder(const int32_t* residual, uint32_t count, const int32_t* c, uint32_t order, int shift, int32_t* data)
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

template <typename Sample>
bool residualLimited(const Sample* data, uint32_t count, const int32_t* c, uint32_t order, int shift, int32_t* residual)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const int64_t prediction = wideSum(data, i, c, order) >> shift;
        const int64_t d = static_cast<int64_t>(u64(static_cast<int64_t>(data[i])) - u64(prediction));
        if (d <= INT32_MIN || d > INT32_MAX)
            return false;
        residual[i] = static_cast<int32_t>(d);
    }
    return true;
}
} // namespace

void bvacLpcComputeResidual(const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order,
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
        default: residualAnyOrder(data, count, qlpCoeff, order, shift, residual); break;
    }
}

void bvacLpcComputeResidualWide(const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order,
    int shift, int32_t residual[])
{
    switch (order)
    {
        case 1: residualWideOrder<1>(data, count, qlpCoeff, shift, residual); return;
        case 2: residualWideOrder<2>(data, count, qlpCoeff, shift, residual); return;
        case 3: residualWideOrder<3>(data, count, qlpCoeff, shift, residual); return;
        case 4: residualWideOrder<4>(data, count, qlpCoeff, shift, residual); return;
        case 5: residualWideOrder<5>(data, count, qlpCoeff, shift, residual); return;
        case 6: residualWideOrder<6>(data, count, qlpCoeff, shift, residual); return;
        case 7: residualWideOrder<7>(data, count, qlpCoeff, shift, residual); return;
        case 8: residualWideOrder<8>(data, count, qlpCoeff, shift, residual); return;
        case 9: residualWideOrder<9>(data, count, qlpCoeff, shift, residual); return;
        case 10: residualWideOrder<10>(data, count, qlpCoeff, shift, residual); return;
        case 11: residualWideOrder<11>(data, count, qlpCoeff, shift, residual); return;
        case 12: residualWideOrder<12>(data, count, qlpCoeff, shift, residual); return;
        default: break;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const int64_t prediction = wideSum(data, i, qlpCoeff, order) >> shift;
        residual[i] = static_cast<int32_t>(u32(data[i]) - static_cast<uint32_t>(prediction));
    }
}

bool bvacLpcComputeResidualLimit(const int32_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order,
    int shift, int32_t residual[])
{
    return residualLimited(data, count, qlpCoeff, order, shift, residual);
}

bool bvacLpcComputeResidualLimit33(const int64_t data[], uint32_t count, const int32_t qlpCoeff[], uint32_t order,
    int shift, int32_t residual[])
{
    return residualLimited(data, count, qlpCoeff, order, shift, residual);
}

void bvacLpcRestoreSignal(const int32_t residual[], uint32_t count, const int32_t qlpCoeff[], uint32_t order,
    int shift, int32_t data[])
{
    switch (order)
    {
        case 1: restoreOrder<1>(residual, count, qlpCoeff, shift, data); break;
        case 2: restoreOrder<2>(residual, count, qlpCoeff, shift, data); break;
        case 3: restoreOrder<3>(residual, count, qlpCoeff, shift, data); break;
        case 4: restoreOrder<4>(residual, count, qlpCoeff, shift, data); break;
        case 5: restoreOrder<5>(residual, count, qlpCoeff, shift, data); break;
        case 6: restoreOrder<6>(residual, count, qlpCoeff, shift, data); break;
        case 7: restoreOrder<7>(residual, count, qlpCoeff, shift, data); break;
        case 8: restoreOrder<8>(residual, count, qlpCoeff, shift, data); break;
        case 9: restoreOrder<9>(residual, count, qlpCoeff, shift, data); break;
        case 10: restoreOrder<10>(residual, count, qlpCoeff, shift, data); break;
        case 11: restoreOrder<11>(residual, count, qlpCoeff, shift, data); break;
        case 12: restoreOrder<12>(residual, count, qlpCoeff, shift, data); break;
        default: restoreAnyOrder(residual, count, qlpCoeff, order, shift, data); break;
    }
}

void bvacLpcRestoreSignalWide(const int32_t residual[], uint32_t count, const int32_t qlpCoeff[], uint32_t order,
    int shift, int32_t data[])
{
    switch (order)
    {
        case 1: restoreWideOrder<1>(residual, count, qlpCoeff, shift, data); return;
        case 2: restoreWideOrder<2>(residual, count, qlpCoeff, shift, data); return;
        case 3: restoreWideOrder<3>(residual, count, qlpCoeff, shift, data); return;
        case 4: restoreWideOrder<4>(residual, count, qlpCoeff, shift, data); return;
        case 5: restoreWideOrder<5>(residual, count, qlpCoeff, shift, data); return;
        case 6: restoreWideOrder<6>(residual, count, qlpCoeff, shift, data); return;
        case 7: restoreWideOrder<7>(residual, count, qlpCoeff, shift, data); return;
        case 8: restoreWideOrder<8>(residual, count, qlpCoeff, shift, data); return;
        case 9: restoreWideOrder<9>(residual, count, qlpCoeff, shift, data); return;
        case 10: restoreWideOrder<10>(residual, count, qlpCoeff, shift, data); return;
        case 11: restoreWideOrder<11>(residual, count, qlpCoeff, shift, data); return;
        case 12: restoreWideOrder<12>(residual, count, qlpCoeff, shift, data); return;
        default: break;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const int64_t prediction = wideSum(data, i, qlpCoeff, order) >> shift;
        data[i] = static_cast<int32_t>(u32(residual[i]) + static_cast<uint32_t>(prediction));
    }
}

void bvacLpcRestoreSignalWide33(const int32_t residual[], uint32_t count, const int32_t qlpCoeff[], uint32_t order,
    int shift, int64_t data[])
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const int64_t prediction = wideSum(data, i, qlpCoeff, order) >> shift;
        data[i] = static_cast<int64_t>(u64(residual[i]) + u64(prediction));
    }
}

uint32_t bvacLpcMaxPredictionBeforeShiftBps(uint32_t subframeBps, const int32_t qlpCoeff[], uint32_t order)
{
    uint64_t sum = 0;
    for (uint32_t j = 0; j < order; ++j)
    {
        const int64_t c = qlpCoeff[j];
        sum += static_cast<uint64_t>(c < 0 ? -c : c);
    }
    if (sum == 0)
        sum = 1;
    return subframeBps + bvacFloorLog2Wide(sum) + 2;
}

uint32_t bvacLpcMaxResidualBps(uint32_t subframeBps, const int32_t qlpCoeff[], uint32_t order, int shift)
{
    const int64_t predictionBps = bvacLpcMaxPredictionBeforeShiftBps(subframeBps, qlpCoeff, order);
    if (static_cast<int64_t>(subframeBps) > predictionBps - shift)
        return subframeBps + 1;
    return static_cast<uint32_t>(predictionBps - shift + 1);
}
