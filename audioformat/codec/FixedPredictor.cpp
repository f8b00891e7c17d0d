/*
 * Predicts each sample from up to four earlier ones with fixed integer weights, turns samples into
 * residuals and back, and estimates which order costs the fewest bits. Computing a residual and
 * restoring the signal are inverse steps, so both need the same order and the same history
 * samples. The plain and wide estimators read four samples before the block and share one chooser.
 * The limited estimators start inside the block, reject orders with oversized residuals and choose
 * for themselves.
 */
#include "audioformat/codec/FixedPredictor.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace
{
// Wrap-around 32-bit arithmetic through unsigned values (signed overflow is undefined).
inline uint32_t u32(int32_t v)
{
    return static_cast<uint32_t>(v);
}
inline uint64_t u64(int64_t v)
{
    return static_cast<uint64_t>(v);
}

// The prediction of orders 0 to 4 for the sample at x, from 64-bit history, in unsigned 64-bit
// wrap-around: damaged streams can drive the values anywhere.
inline uint64_t prediction64(const int64_t* x, uint32_t order)
{
    // Each order extends a polynomial through the last samples: with x[-2] = 10 and x[-1] = 13,
    // order 2 continues the line to 2 * 13 - 10 = 16. The default covers order 0, so callers must
    // reject orders above 4 themselves.
    switch (order)
    {
        case 1: return u64(x[-1]);
        case 2: return 2u * u64(x[-1]) - u64(x[-2]);
        case 3: return 3u * u64(x[-1]) - 3u * u64(x[-2]) + u64(x[-3]);
        case 4: return 4u * u64(x[-1]) - 6u * u64(x[-2]) + 4u * u64(x[-3]) - u64(x[-4]);
        default: return 0;
    }
}

inline uint32_t absWrapped(uint32_t e)
{
    // The sign bit is read through a signed cast, but the negation stays unsigned: 0xFFFFFFFD
    // becomes 3, and 0x80000000 stays 2147483648, which a signed negation could not hold.
    return static_cast<int32_t>(e) < 0 ? 0u - e : e;
}

template <typename Total>
uint32_t bestPredictor(const int32_t data[], uint32_t count, float bitsPerSample[5])
{
    // Seeds the running differences from history, where lastK is the order K residual of data[-1].
    // With data[-4..-1] = 7, 7, 8, 10 they are 10, 2, 1 and 0.
    uint32_t last0 = u32(data[-1]);
    uint32_t last1 = last0 - u32(data[-2]);
    uint32_t last2 = last1 - (u32(data[-2]) - u32(data[-3]));
    uint32_t last3 = last2 - (u32(data[-2]) - 2u * u32(data[-3]) + u32(data[-4]));
    Total t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Each order's residual is the difference between the previous order's residual now and
        // one sample ago, so five orders cost four subtractions. Continuing the seed example, a
        // sample of 13 gives 13, 3, 1, 0, 0.
        const uint32_t e0 = u32(data[i]);
        const uint32_t e1 = e0 - last0;
        const uint32_t e2 = e1 - last1;
        const uint32_t e3 = e2 - last2;
        const uint32_t e4 = e3 - last3;
        t0 += absWrapped(e0);
        t1 += absWrapped(e1);
        t2 += absWrapped(e2);
        t3 += absWrapped(e3);
        t4 += absWrapped(e4);
        // Saved only after e1 to e4 are computed, since those need the values of the preceding
        // sample.
        last0 = e0;
        last1 = e1;
        last2 = e2;
        last3 = e3;
    }
    // Widening happens after the summing, so 32-bit totals that wrapped stay wrapped, while both
    // forms use the same chooser.
    const uint64_t totals[5] = { t0, t1, t2, t3, t4 };
    for (int k = 0; k < 5; ++k)
        bitsPerSample[k] = bvacFixedBitsPerSample(totals[k], count);
    return bvacFixedChooseOrder(totals);
}

template <typename Sample>
uint32_t bestPredictorLimited(const Sample data[], uint32_t count, float bitsPerSample[5])
{
    // The bound is symmetric, so a residual of exactly -2147483648 is rejected too, although it
    // would fit in an int32_t.
    constexpr uint64_t kLimit = 0x7FFFFFFF;
    uint64_t totals[5] = {};
    bool valid[5] = { true, true, true, true, true };
    // Per order, in 64 bits (exact for 33-bit input); the warm-up of order k is its first k samples.
    for (uint32_t k = 0; k <= 4; ++k)
        for (uint32_t i = k; i < count; ++i)
        {
            const int64_t x0 = static_cast<int64_t>(data[i]);
            int64_t prediction = 0;
            switch (k)
            {
                case 0: prediction = 0; break;
                case 1: prediction = data[i - 1]; break;
                case 2: prediction = 2 * static_cast<int64_t>(data[i - 1]) - data[i - 2]; break;
                case 3:
                    prediction
                        = 3 * static_cast<int64_t>(data[i - 1]) - 3 * static_cast<int64_t>(data[i - 2]) + data[i - 3];
                    break;
                default:
                    prediction = 4 * static_cast<int64_t>(data[i - 1]) - 6 * static_cast<int64_t>(data[i - 2])
                                 + 4 * static_cast<int64_t>(data[i - 3]) - data[i - 4];
                    break;
            }
            const int64_t error = x0 - prediction;
            // The magnitude is formed in unsigned arithmetic; 0u widens to 64 bits before the
            // subtraction.
            const uint64_t magnitude = error < 0 ? 0u - static_cast<uint64_t>(error) : static_cast<uint64_t>(error);
            // One oversized residual rules out the whole order. The break leaves only the sample
            // loop, so the next order is still tried, and the partial total is ignored because
            // valid[k] is false.
            if (magnitude > kLimit)
            {
                valid[k] = false;
                break;
            }
            totals[k] += magnitude;
        }
    uint64_t smallest = std::numeric_limits<uint64_t>::max();
    uint32_t chosen = 0;
    for (uint32_t k = 0; k <= 4; ++k)
    {
        // The strict comparison keeps the lower order on a tie. An order gets 34 bits when it is
        // invalid and also when it does not beat the lower orders, so these entries are not
        // estimates. If no order is valid, the result is 0.
        if (valid[k] && totals[k] < smallest)
        {
            chosen = k;
            smallest = totals[k];
            bitsPerSample[k] = bvacFixedBitsPerSample(totals[k], count);
        }
        else
            bitsPerSample[k] = 34.0f;
    }
    return chosen;
}
} // namespace

uint32_t bvacFixedChooseOrder(const uint64_t t[5])
{
    // Ties go to the lower order: totals 9, 5, 5, 7, 8 fail the first test and give order 1,
    // because 5 <= 5 is enough.
    if (t[0] <= t[1] && t[0] <= t[2] && t[0] <= t[3] && t[0] <= t[4])
        return 0;
    if (t[1] <= t[2] && t[1] <= t[3] && t[1] <= t[4])
        return 1;
    if (t[2] <= t[3] && t[2] <= t[4])
        return 2;
    if (t[3] <= t[4])
        return 3;
    return 4;
}

float bvacFixedBitsPerSample(uint64_t total, uint32_t count)
{
    // Zero is handled apart because the logarithm of zero is minus infinity and an empty block
    // would divide by zero.
    if (total == 0 || count == 0)
        return 0.0f;
    // Depends on the mean magnitude only: a total of 4096 over 1024 samples gives log2(0.693 * 4),
    // about 1.47. Means below about 1.44 give a negative result.
    return static_cast<float>(std::log2(M_LN2 * static_cast<double>(total) / static_cast<double>(count)));
}

void bvacFixedRestoreSignal(const int32_t residual[], uint32_t count, uint32_t order, int32_t data[])
{
    // 64-bit evaluation truncated to 32 bits equals 32-bit wrap-around and cannot overflow.
    switch (order)
    {
        case 0:
            for (uint32_t i = 0; i < count; ++i)
                data[i] = residual[i];
            break;
        case 1:
        {
            // Every restored sample becomes history for the next one, so the loop must run in
            // order. The narrowed x is carried on, not the 64-bit sum, to match the samples the
            // residual was computed from.
            int64_t x1 = data[-1];
            for (uint32_t i = 0; i < count; ++i)
            {
                const int32_t x = static_cast<int32_t>(residual[i] + x1);
                data[i] = x;
                x1 = x;
            }
            break;
        }
        case 2:
        {
            int64_t x1 = data[-1], x2 = data[-2];
            for (uint32_t i = 0; i < count; ++i)
            {
                // With x2 = 10, x1 = 13 and a residual of 1, the sample is 1 + 26 - 10 = 17.
                const int32_t x = static_cast<int32_t>(residual[i] + 2 * x1 - x2);
                data[i] = x;
                x2 = x1;
                x1 = x;
            }
            break;
        }
        case 3:
        {
            int64_t x1 = data[-1], x2 = data[-2], x3 = data[-3];
            for (uint32_t i = 0; i < count; ++i)
            {
                const int32_t x = static_cast<int32_t>(residual[i] + 3 * x1 - 3 * x2 + x3);
                data[i] = x;
                x3 = x2;
                x2 = x1;
                x1 = x;
            }
            break;
        }
        case 4:
        {
            int64_t x1 = data[-1], x2 = data[-2], x3 = data[-3], x4 = data[-4];
            for (uint32_t i = 0; i < count; ++i)
            {
                const int32_t x = static_cast<int32_t>(residual[i] + 4 * x1 - 6 * x2 + 4 * x3 - x4);
                data[i] = x;
                // The history shifts from the oldest value to the newest; the reverse order would
                // copy x into all four.
                x4 = x3;
                x3 = x2;
                x2 = x1;
                x1 = x;
            }
            break;
        }
        default: break;
    }
}

void bvacFixedRestoreSignalWide33(const int32_t residual[], uint32_t count, uint32_t order, int64_t data[])
{
    // Without this test an unknown order would be predicted as 0 and the residual copied out;
    // instead data stays untouched, as in the 32-bit routine.
    if (order > 4)
        return;
    for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(count); ++i)
        data[i] = static_cast<int64_t>(u64(residual[i]) + prediction64(data + i, order));
}

void bvacFixedComputeResidual(const int32_t data[], uint32_t count, uint32_t order, int32_t residual[])
{
    // One loop per order, free of branches, so that the compiler can take several samples a step.
    const auto n = static_cast<ptrdiff_t>(count);
    switch (order)
    {
        case 0:
            for (ptrdiff_t i = 0; i < n; ++i)
                residual[i] = data[i];
            break;
        case 1:
            // The signed index matters here: with a uint32_t, i - 1 at i = 0 would be 4294967295
            // instead of reaching data[-1]. A difference that wraps is still restored exactly,
            // because restoring wraps back.
            for (ptrdiff_t i = 0; i < n; ++i)
                residual[i] = static_cast<int32_t>(u32(data[i]) - u32(data[i - 1]));
            break;
        case 2:
            for (ptrdiff_t i = 0; i < n; ++i)
                residual[i] = static_cast<int32_t>(u32(data[i]) - 2u * u32(data[i - 1]) + u32(data[i - 2]));
            break;
        case 3:
            for (ptrdiff_t i = 0; i < n; ++i)
                residual[i] = static_cast<int32_t>(
                    u32(data[i]) - 3u * u32(data[i - 1]) + 3u * u32(data[i - 2]) - u32(data[i - 3]));
            break;
        case 4:
            for (ptrdiff_t i = 0; i < n; ++i)
                residual[i] = static_cast<int32_t>(u32(data[i]) - 4u * u32(data[i - 1]) + 6u * u32(data[i - 2])
                                                   - 4u * u32(data[i - 3]) + u32(data[i - 4]));
            break;
        default: break;
    }
}

void bvacFixedComputeResidualWide33(const int64_t data[], uint32_t count, uint32_t order, int32_t residual[])
{
    if (order > 4)
        return;
    // Keeps the low 32 bits of the difference. The wide restore sign-extends them, so the round
    // trip is exact only for residuals within the signed 32-bit range.
    for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(count); ++i)
        residual[i] = static_cast<int32_t>(static_cast<uint32_t>(u64(data[i]) - prediction64(data + i, order)));
}

uint32_t bvacFixedComputeBestPredictor(const int32_t data[], uint32_t count, float bitsPerSample[5])
{
    // The totals must stay below 2^32 to be meaningful: 4096 samples with a mean magnitude of 2^20
    // already wrap to 0. Louder or longer blocks need the wide form.
    return bestPredictor<uint32_t>(data, count, bitsPerSample);
}

uint32_t bvacFixedComputeBestPredictorWide(const int32_t data[], uint32_t count, float bitsPerSample[5])
{
    return bestPredictor<uint64_t>(data, count, bitsPerSample);
}

uint32_t bvacFixedComputeBestPredictorLimitResidual(const int32_t data[], uint32_t count, float bitsPerSample[5])
{
    return bestPredictorLimited(data, count, bitsPerSample);
}

uint32_t bvacFixedComputeBestPredictorLimitResidual33(const int64_t data[], uint32_t count, float bitsPerSample[5])
{
    return bestPredictorLimited(data, count, bitsPerSample);
}
