/*
 * Decides how a block's residual is split into partitions and which Rice parameter each partition
 * gets. bvacChooseResidualCoding fills the finest order's sums through the kernel in the work
 * struct, adds neighbours to get the coarser orders, and has bvacEstimateRiceParameters price each
 * order in turn. The sums and both scratch parameter sets belong to that struct and are
 * overwritten on every call, so two calls must not use one struct at the same time.
 */
#include "audioformat/codec/ResidualCoding.h"

#include <cstring>

#include "audioformat/codec/BitMath.h"
#include "audioformat/codec/FormatChecks.h"

namespace
{
inline uint32_t absWrapped(int32_t v)
{
    // Negating as unsigned keeps INT32_MIN defined: 0 - 0x80000000 gives 2147483648, where a
    // signed negation would overflow.
    const uint32_t u = static_cast<uint32_t>(v);
    return v < 0 ? 0u - u : u;
}
} // namespace

void bvacComputePartitionSums(const int32_t residual[], uint32_t blockSize, uint32_t predictorOrder,
    uint32_t partitionOrder, bool wideSums, uint64_t sums[])
{
    const uint32_t partitions = 1u << partitionOrder;
    const uint32_t partitionSize = blockSize >> partitionOrder;
    const int32_t* r = residual;
    for (uint32_t p = 0; p < partitions; ++p)
    {
        // With block size 4096, partition order 3 and predictor order 8, partition 0 has 504
        // values and the others 512. The partition size must not be below the predictor order, or
        // this unsigned count wraps.
        const uint32_t count = p == 0 ? partitionSize - predictorOrder : partitionSize;
        if (wideSums)
        {
            uint64_t sum = 0;
            for (uint32_t i = 0; i < count; ++i)
                sum += absWrapped(r[i]);
            sums[p] = sum;
        }
        else
        {
            uint32_t sum = 0;
            for (uint32_t i = 0; i < count; ++i)
                sum += absWrapped(r[i]);
            sums[p] = sum;
        }
        r += count;
    }
}

// Scales count up until it reaches the sum, so count must not be zero unless the sum is. For sum
// 100000 and count 1000, one step of four gives t = 16000, then three doublings give 128000 and r
// = 7.
uint32_t bvacRiceParameterForSum(uint64_t sum, uint32_t count)
{
    uint32_t r = 0;
    if (sum <= (uint64_t { 1 } << 22))
    {
        const uint32_t target = static_cast<uint32_t>(sum);
        uint32_t t = count;
        // While 8 * t is below the target, three doublings are not enough, so taking four at once
        // cannot overshoot the smallest r.
        while (8u * t < target)
        {
            r += 4;
            t *= 16;
        }
        while (t < target)
        {
            ++r;
            t *= 2;
        }
        return r;
    }
    uint64_t t = count;
    if (sum <= (uint64_t { 1 } << 56))
        while (128u * t < sum)
        {
            r += 8;
            t *= 256;
        }
    while (t < sum)
    {
        ++r;
        t *= 2;
    }
    return r;
}

bool bvacEstimateRiceParameters(const uint64_t sums[], uint32_t blockSize, uint32_t predictorOrder,
    uint32_t partitionOrder, uint32_t parameterLimit, uint32_t parameters[], uint32_t* bits)
{
    const uint32_t partitions = 1u << partitionOrder;
    const uint32_t partitionSize = blockSize >> partitionOrder;
    if (partitionSize <= predictorOrder)
        return false;
    uint64_t total = 6; // method and partition order fields
    uint32_t previous = 0;
    for (uint32_t p = 0; p < partitions; ++p)
    {
        const uint32_t count = p == 0 ? partitionSize - predictorOrder : partitionSize;
        const uint64_t sum = sums[p];
        uint32_t r = bvacRiceParameterForSum(sum, count);
        if (r >= parameterLimit)
            r = parameterLimit - 1;
        // Each sample costs r + 1 bits plus its quotient; the shift is r - 1 because folding the
        // sign in doubles the magnitude. For r = 7, count 1000 and sum 100000: 4 + 8000 + 1562 -
        // 500 = 9066.
        uint64_t partitionBits = 4 + uint64_t { r + 1 } * count + (r > 0 ? sum >> (r - 1) : 2 * sum) - count / 2;
        if (partitionBits > kBvacRiceSizeLimit)
            partitionBits = kBvacRiceSizeLimit;
        // A partition whose estimate saturated repeats the last usable parameter, or 0 if there
        // was none.
        if (partitionBits < kBvacRiceSizeLimit)
            previous = r;
        parameters[p] = previous;
        total += partitionBits;
        if (total > kBvacRiceSizeLimit)
            total = kBvacRiceSizeLimit;
    }
    *bits = static_cast<uint32_t>(total);
    return true;
}

uint32_t bvacChooseResidualCoding(BvacResidualCodingWork* work, const int32_t residual[], uint32_t blockSize,
    uint32_t predictorOrder, uint32_t minPartitionOrder, uint32_t maxPartitionOrder, uint32_t subframeBps,
    uint32_t parameterLimit, BvacEntropyCodingMethod* method)
{
    const uint32_t maxOrder
        = bvacFormatMaxRicePartitionOrderFromBlockSizeLimited(maxPartitionOrder, blockSize, predictorOrder);
    const uint32_t minOrder = minPartitionOrder < maxOrder ? minPartitionOrder : maxOrder;

    // 32-bit sums cannot overflow while the widest residual times the partition size fits.
    const bool wideSums = ! (subframeBps + 4 < 32 - bvacFloorLog2(blockSize >> maxOrder));
    uint64_t* sums = work->partitionSums;
    // 16-bit subframes in partitions of 64 samples give 20 < 26, so 32-bit sums do; 24 bits give
    // 28 and need 64-bit ones.
    work->sumsKernel(residual, blockSize, predictorOrder, maxOrder, wideSums, sums);
    {
        // Orders lie one after another, finest first: for maximum order 3, entries 0 to 7, then 8
        // to 11, 12 to 13 and 14.
        uint32_t from = 0;
        uint32_t to = 1u << maxOrder;
        for (uint32_t order = maxOrder; order > minOrder; --order)
        {
            const uint32_t parts = 1u << (order - 1);
            for (uint32_t i = 0; i < parts; ++i)
                sums[to + i] = sums[from + 2 * i] + sums[from + 2 * i + 1];
            from = to;
            to += parts;
        }
    }

    uint32_t best = 0;
    uint32_t bestBits = kBvacRiceSizeLimit;
    uint32_t bestOrder = maxOrder;
    bool found = false;
    uint32_t offset = 0;
    for (uint32_t order = maxOrder;; --order)
    {
        // Writing to the set that is not the best so far keeps the winner without copying it.
        const uint32_t trial = 1 - best;
        uint32_t bits = 0;
        if (! bvacEstimateRiceParameters(sums + offset, blockSize, predictorOrder, order, parameterLimit,
                work->scratch[trial].parameters, &bits))
            break;
        // The strict comparison leaves ties with the finer order, which was tried first.
        if (! found || bits < bestBits)
        {
            best = trial;
            bestBits = bits;
            bestOrder = order;
            found = true;
        }
        offset += 1u << order;
        if (order == minOrder)
            break;
    }

    const uint32_t partitions = 1u << bestOrder;
    BvacPartitionedRiceContents* contents = method->contents;
    bool needsWideParameters = false;
    if (found)
        std::memcpy(contents->parameters, work->scratch[best].parameters, partitions * sizeof(uint32_t));
    else
        std::memset(contents->parameters, 0, partitions * sizeof(uint32_t));
    for (uint32_t p = 0; p < partitions; ++p)
    {
        contents->rawBits[p] = 0;
        // One parameter of 15 or more switches the whole residual to the RICE2 method, as the type
        // covers all partitions.
        needsWideParameters |= contents->parameters[p] >= 15;
    }
    method->type = needsWideParameters ? BVAC_ENTROPY_CODING_METHOD_PARTITIONED_RICE2
                                       : BVAC_ENTROPY_CODING_METHOD_PARTITIONED_RICE;
    method->partitionOrder = bestOrder;
    return bestBits;
}
