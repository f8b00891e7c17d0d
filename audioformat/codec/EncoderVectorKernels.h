/*
 * Estimates how many bits per sample the fixed predictors of orders 0 to 4 would need, and sums
 * absolute residuals per partition, four values at a time. The predictor estimators split the
 * block into four quarters and run one in each vector lane, so every lane can carry its own chain
 * of differences. Each lane starts from the errors just before its quarter, which makes the totals
 * equal to those of a single pass. Samples left over by the vector loops are added one by one with
 * the same wrapping arithmetic. The caller chooses between 32-bit and 64-bit totals and supplies
 * the absolute-value operation.
 */
#pragma once

// Bodies of the encoder's vector estimators, shared by the SSE2 and SSSE3 files, which differ
// only in how they take absolute values. Included only by those files, each compiled with its
// own instruction set, so everything here has internal linkage.

#include <emmintrin.h>

#include <cstdint>

#include "audioformat/codec/FixedPredictor.h"

namespace
{
// Works on unsigned values so that the most negative input is defined: 0x80000000 stays
// 0x80000000, read as 2^31.
inline uint32_t absWrapped(uint32_t e)
{
    return static_cast<int32_t>(e) < 0 ? 0u - e : e;
}

// The sum wraps at 32 bits like the lanes. The aligned store needs the 16-byte alignment of the
// array.
inline uint32_t laneSum(__m128i v)
{
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

inline uint64_t laneSum64(__m128i v)
{
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return lanes[0] + lanes[1];
}

// Errors of orders 0 to 3 at the sample before x, from the 4 samples before it.
struct FixedErrors
{
    // Unsigned, because differences may wrap and signed overflow would be undefined.
    uint32_t e0, e1, e2, e3;

    // Reads x[-4] to x[-1], so four samples must exist before x. After 1, 4, 9, 16 the errors are
    // e0 = 16, e1 = 7, e2 = 7 - 5 = 2 and e3 = 2 - 2 = 0.
    static FixedErrors before(const int32_t* x)
    {
        const uint32_t x1 = static_cast<uint32_t>(x[-1]), x2 = static_cast<uint32_t>(x[-2]);
        const uint32_t x3 = static_cast<uint32_t>(x[-3]), x4 = static_cast<uint32_t>(x[-4]);
        FixedErrors e;
        e.e0 = x1;
        e.e1 = x1 - x2;
        e.e2 = e.e1 - (x2 - x3);
        e.e3 = e.e2 - (x2 - 2u * x3 + x4);
        return e;
    }
};

// Turns rows into columns in place: a ends as the first elements of a, b, c and d, and d as the
// last ones.
inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    const __m128i t0 = _mm_unpacklo_epi32(a, b);
    const __m128i t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b);
    const __m128i t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

// Walks the four quarters of data side by side: step gets, in time order, one vector per
// sample index t < quarter whose lane q holds data[q * quarter + t].
template <typename Step>
inline void forEachQuarterColumn(const int32_t* data, uint32_t quarter, Step& step)
{
    const int32_t* q0 = data;
    const int32_t* q1 = data + quarter;
    const int32_t* q2 = data + 2 * quarter;
    const int32_t* q3 = data + 3 * quarter;
    uint32_t t = 0;
    // Four samples are loaded from each quarter and transposed, which gives four successive time
    // steps. The loads are unaligned because a quarter may start at any sample.
    for (; t + 4 <= quarter; t += 4)
    {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0 + t));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q1 + t));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q2 + t));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q3 + t));
        transpose4(a, b, c, d);
        step(a);
        step(b);
        step(c);
        step(d);
    }
    // The intrinsic lists the highest lane first, so q0 comes last to land in lane 0. A quarter of
    // 1023 samples leaves three for this loop.
    for (; t < quarter; ++t)
        step(_mm_set_epi32(q3[t], q2[t], q1[t], q0[t]));
}

// 32-bit totals that wrap like the plain form's: lane q runs quarter q of the block, the
// count mod 4 samples after the last quarter follow one at a time.
template <typename Abs>
uint32_t bestPredictorQuarters(const int32_t* data, uint32_t count, float bitsPerSample[5], Abs absolute)
{
    // With fewer than 4 samples the quarter is empty and the scalar loop below does all the work.
    const uint32_t quarter = count / 4;
    uint32_t totals[5] = {};
    if (quarter > 0)
    {
        alignas(16) uint32_t start[4][4];
        // The table has a row per order and a column per quarter, so each row loads as one vector.
        // For quarter 0 the history lies before data, so the caller must pass a pointer with four
        // valid samples ahead of it.
        for (uint32_t q = 0; q < 4; ++q)
        {
            const FixedErrors e = FixedErrors::before(data + q * quarter);
            start[0][q] = e.e0;
            start[1][q] = e.e1;
            start[2][q] = e.e2;
            start[3][q] = e.e3;
        }
        __m128i last0 = _mm_load_si128(reinterpret_cast<const __m128i*>(start[0]));
        __m128i last1 = _mm_load_si128(reinterpret_cast<const __m128i*>(start[1]));
        __m128i last2 = _mm_load_si128(reinterpret_cast<const __m128i*>(start[2]));
        __m128i last3 = _mm_load_si128(reinterpret_cast<const __m128i*>(start[3]));
        __m128i t0 = _mm_setzero_si128(), t1 = t0, t2 = t0, t3 = t0, t4 = t0;
        // An error of order k is the error of order k - 1 minus that same error one sample
        // earlier. The last values are replaced after all four differences are taken; replacing
        // one sooner would corrupt the next order. The calls must come in time order for the same
        // reason.
        auto step = [&](__m128i x) {
            const __m128i e1 = _mm_sub_epi32(x, last0);
            const __m128i e2 = _mm_sub_epi32(e1, last1);
            const __m128i e3 = _mm_sub_epi32(e2, last2);
            const __m128i e4 = _mm_sub_epi32(e3, last3);
            t0 = _mm_add_epi32(t0, absolute(x));
            t1 = _mm_add_epi32(t1, absolute(e1));
            t2 = _mm_add_epi32(t2, absolute(e2));
            t3 = _mm_add_epi32(t3, absolute(e3));
            t4 = _mm_add_epi32(t4, absolute(e4));
            last0 = x;
            last1 = e1;
            last2 = e2;
            last3 = e3;
        };
        forEachQuarterColumn(data, quarter, step);
        totals[0] = laneSum(t0);
        totals[1] = laneSum(t1);
        totals[2] = laneSum(t2);
        totals[3] = laneSum(t3);
        totals[4] = laneSum(t4);
    }
    // At most three samples remain. Their history is reloaded from the data, as the lanes hold the
    // state at the end of four different quarters.
    if (4 * quarter < count)
    {
        FixedErrors last = FixedErrors::before(data + 4 * quarter);
        for (uint32_t i = 4 * quarter; i < count; ++i)
        {
            const uint32_t e0 = static_cast<uint32_t>(data[i]);
            const uint32_t e1 = e0 - last.e0;
            const uint32_t e2 = e1 - last.e1;
            const uint32_t e3 = e2 - last.e2;
            const uint32_t e4 = e3 - last.e3;
            totals[0] += absWrapped(e0);
            totals[1] += absWrapped(e1);
            totals[2] += absWrapped(e2);
            totals[3] += absWrapped(e3);
            totals[4] += absWrapped(e4);
            last = { e0, e1, e2, e3 };
        }
    }
    // Widened so that both estimators share the same bit estimate and order choice.
    const uint64_t wideTotals[5] = { totals[0], totals[1], totals[2], totals[3], totals[4] };
    for (int k = 0; k < 5; ++k)
        bitsPerSample[k] = bvacFixedBitsPerSample(wideTotals[k], count);
    return bvacFixedChooseOrder(wideTotals);
}

// 64-bit totals: the same four quarters side by side, each lane's absolute errors widened to
// 64 bits before they are added; order 0 takes its own pass.
template <typename Abs>
uint32_t bestPredictorWide(const int32_t* data, uint32_t count, float bitsPerSample[5], Abs absolute)
{
    // Interleaving with zero extends magnitudes to 64 bits without a sign, so a magnitude of 2^31
    // stays positive.
    const __m128i zero = _mm_setzero_si128();
    uint64_t totals[5] = {};
    {
        // Order 0 needs no earlier samples, so this pass runs straight through the block and
        // covers its tail as well.
        __m128i sum = zero;
        uint32_t i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const __m128i m = absolute(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
            sum = _mm_add_epi64(sum, _mm_add_epi64(_mm_unpacklo_epi32(m, zero), _mm_unpackhi_epi32(m, zero)));
        }
        totals[0] = laneSum64(sum);
        for (; i < count; ++i)
            totals[0] += absWrapped(static_cast<uint32_t>(data[i]));
    }
    const uint32_t quarter = count / 4;
    if (quarter > 0)
    {
        alignas(16) uint32_t start[4][4];
        for (uint32_t q = 0; q < 4; ++q)
        {
            const FixedErrors e = FixedErrors::before(data + q * quarter);
            start[0][q] = e.e0;
            start[1][q] = e.e1;
            start[2][q] = e.e2;
            start[3][q] = e.e3;
        }
        __m128i last0 = _mm_load_si128(reinterpret_cast<const __m128i*>(start[0]));
        __m128i last1 = _mm_load_si128(reinterpret_cast<const __m128i*>(start[1]));
        __m128i last2 = _mm_load_si128(reinterpret_cast<const __m128i*>(start[2]));
        __m128i last3 = _mm_load_si128(reinterpret_cast<const __m128i*>(start[3]));
        // Four 32-bit magnitudes widen into two vectors, so each order has two totals: a for the
        // low lanes and b for the high ones.
        __m128i t1a = zero, t1b = zero, t2a = zero, t2b = zero, t3a = zero, t3b = zero, t4a = zero, t4b = zero;
        // Just the totals are 64 bits wide; the differences are still 32-bit, so the samples must
        // be narrow enough for a fourth-order error to fit.
        auto step = [&](__m128i x) {
            const __m128i e1 = _mm_sub_epi32(x, last0);
            const __m128i e2 = _mm_sub_epi32(e1, last1);
            const __m128i e3 = _mm_sub_epi32(e2, last2);
            const __m128i e4 = _mm_sub_epi32(e3, last3);
            __m128i m = absolute(e1);
            t1a = _mm_add_epi64(t1a, _mm_unpacklo_epi32(m, zero));
            t1b = _mm_add_epi64(t1b, _mm_unpackhi_epi32(m, zero));
            m = absolute(e2);
            t2a = _mm_add_epi64(t2a, _mm_unpacklo_epi32(m, zero));
            t2b = _mm_add_epi64(t2b, _mm_unpackhi_epi32(m, zero));
            m = absolute(e3);
            t3a = _mm_add_epi64(t3a, _mm_unpacklo_epi32(m, zero));
            t3b = _mm_add_epi64(t3b, _mm_unpackhi_epi32(m, zero));
            m = absolute(e4);
            t4a = _mm_add_epi64(t4a, _mm_unpacklo_epi32(m, zero));
            t4b = _mm_add_epi64(t4b, _mm_unpackhi_epi32(m, zero));
            last0 = x;
            last1 = e1;
            last2 = e2;
            last3 = e3;
        };
        forEachQuarterColumn(data, quarter, step);
        totals[1] = laneSum64(_mm_add_epi64(t1a, t1b));
        totals[2] = laneSum64(_mm_add_epi64(t2a, t2b));
        totals[3] = laneSum64(_mm_add_epi64(t3a, t3b));
        totals[4] = laneSum64(_mm_add_epi64(t4a, t4b));
    }
    // totals[0] is left alone here because the first pass already counted these samples.
    if (4 * quarter < count)
    {
        FixedErrors last = FixedErrors::before(data + 4 * quarter);
        for (uint32_t i = 4 * quarter; i < count; ++i)
        {
            const uint32_t e0 = static_cast<uint32_t>(data[i]);
            const uint32_t e1 = e0 - last.e0;
            const uint32_t e2 = e1 - last.e1;
            const uint32_t e3 = e2 - last.e2;
            const uint32_t e4 = e3 - last.e3;
            totals[1] += absWrapped(e1);
            totals[2] += absWrapped(e2);
            totals[3] += absWrapped(e3);
            totals[4] += absWrapped(e4);
            last = { e0, e1, e2, e3 };
        }
    }
    // The average is taken over count samples, the same number that went into each total.
    for (int k = 0; k < 5; ++k)
        bitsPerSample[k] = bvacFixedBitsPerSample(totals[k], count);
    return bvacFixedChooseOrder(totals);
}

// Sums of absolute residuals per partition, in 32-bit lanes that wrap like the plain form's, or
// in 64 bits.
template <typename Abs>
void partitionSums(const int32_t* residual, uint32_t blockSize, uint32_t predictorOrder, uint32_t partitionOrder,
    bool wideSums, uint64_t* sums, Abs absolute)
{
    const uint32_t partitions = 1u << partitionOrder;
    const uint32_t partitionSize = blockSize >> partitionOrder;
    const __m128i zero = _mm_setzero_si128();
    const int32_t* r = residual;
    for (uint32_t p = 0; p < partitions; ++p)
    {
        // residual starts after the warm-up samples, so the first partition is shorter by the
        // predictor order. That order must not exceed partitionSize, or the unsigned difference
        // would wrap.
        const uint32_t count = p == 0 ? partitionSize - predictorOrder : partitionSize;
        uint32_t i = 0;
        // The caller decides the width: without wideSums, a partition whose total passes 32 bits
        // wraps.
        if (! wideSums)
        {
            // Two running sums take eight residuals per round, and up to seven are left for the
            // scalar loop.
            __m128i a = zero, b = zero;
            for (; i + 8 <= count; i += 8)
            {
                a = _mm_add_epi32(a, absolute(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i))));
                b = _mm_add_epi32(b, absolute(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i + 4))));
            }
            uint32_t sum = laneSum(_mm_add_epi32(a, b));
            for (; i < count; ++i)
                sum += absWrapped(static_cast<uint32_t>(r[i]));
            sums[p] = sum;
        }
        else
        {
            // Each round folds the low and high halves into two 64-bit lanes, so four magnitudes
            // need just one running sum.
            __m128i a = zero;
            for (; i + 4 <= count; i += 4)
            {
                const __m128i m = absolute(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i)));
                a = _mm_add_epi64(a, _mm_add_epi64(_mm_unpacklo_epi32(m, zero), _mm_unpackhi_epi32(m, zero)));
            }
            uint64_t sum = laneSum64(a);
            for (; i < count; ++i)
                sum += absWrapped(static_cast<uint32_t>(r[i]));
            sums[p] = sum;
        }
        // Advancing by the actual count, not partitionSize, keeps later partitions aligned after
        // the shorter first one.
        r += count;
    }
}
} // namespace
