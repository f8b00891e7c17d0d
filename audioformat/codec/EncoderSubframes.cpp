// Per channel and frame: the cheapest of VERBATIM, CONSTANT, FIXED and LPC coding, chosen by
// estimates (no bits are written while searching), and the writing of the chosen subframe.

#include <cstring>

#include "audioformat/codec/BitMath.h"
#include "audioformat/codec/FixedPredictor.h"
#include "audioformat/codec/StreamEncoderPrivate.h"

namespace
{
// Sizes are added in 64 bits and clamped here, so a huge candidate compares as large instead of
// wrapping round to a small number and winning.
uint32_t saturatedSize(uint64_t bits)
{
    return bits > kBvacRiceSizeLimit ? kBvacRiceSizeLimit : static_cast<uint32_t>(bits);
}

// The search for one channel of one frame. The output has two slots, each with a subframe, a
// residual buffer and partition contents: one holds the best candidate so far, the other is
// scratch for the next trial. A winner is kept by switching the slot index, so no residual is ever
// copied.
struct Search
{
    BvacStreamEncoder* encoder;
    // Held by reference, so the analysis must outlive the search. Samples are in signal, or in
    // signal33 when signal is null.
    const BvacChannelAnalysis& in;
    BvacEncoderCandidates* out;
    uint32_t parameterLimit;

    BvacStreamEncoderPrivate* p() const { return encoder->privatePart; }
    const BvacStreamEncoderPublic* settings() const { return encoder->publicPart; }
    // The slot that is not the best: 1 when best is 0, and 0 when best is 1. The answer changes
    // after a successful keepIfSmaller, so it must be asked again for each candidate.
    uint32_t trial() const { return 1 - out->best; }

    // A size of 0 marks a candidate that could not be built. The comparison is strict, so on a tie
    // the earlier candidate stays.
    void keepIfSmaller(uint32_t bits)
    {
        if (bits != 0 && bits < out->bestBits)
        {
            out->best = trial();
            out->bestBits = bits;
        }
    }

    // Ties the partition parameters to the trial slot before they are chosen, so they stay with
    // their subframe if it wins. Returns the estimated bits of the coded residual.
    uint32_t residualCoding(const int32_t* residual, uint32_t order, BvacEntropyCodingMethod* method)
    {
        method->contents = &out->contents[trial()];
        return bvacChooseResidualCoding(&p()->residualWork, residual, in.blockSize, order, in.minPartitionOrder,
            in.maxPartitionOrder, in.subframeBps, parameterLimit, method);
    }

    // Stores a pointer to the caller's samples, not a copy, so they must stay unchanged until the
    // subframe is written. is64Bit records the element type that the untyped pointer loses.
    void setVerbatim(BvacSubframe* s)
    {
        s->type = BVAC_SUBFRAME_TYPE_VERBATIM;
        s->wastedBits = in.wastedBits;
        s->data.verbatim.is64Bit = in.signal == nullptr;
        s->data.verbatim.data = in.signal != nullptr ? static_cast<const void*>(in.signal) : in.signal33;
    }

    int64_t sample(uint32_t i) const { return in.signal != nullptr ? in.signal[i] : in.signal33[i]; }

    // Reads the first sample unconditionally, so the block must not be empty; run has already left
    // for blocks of 4 samples or fewer.
    bool allSamplesEqual() const
    {
        if (in.signal != nullptr)
        {
            const int32_t first = in.signal[0];
            for (uint32_t i = 1; i < in.blockSize; ++i)
                if (in.signal[i] != first)
                    return false;
            return true;
        }
        const int64_t first = in.signal33[0];
        for (uint32_t i = 1; i < in.blockSize; ++i)
            if (in.signal33[i] != first)
                return false;
        return true;
    }

    // Fills bits with the estimated bits per sample for orders 0 to 4 and returns the order judged
    // best. The block must have more than 4 samples, because the kernels start at sample 4 and
    // look back over the four before it.
    uint32_t estimateFixedOrder(float bits[5]) const
    {
        const uint32_t w = in.subframeBps;
        const uint32_t L = in.blockSize;
        // A fourth-order error is at most 16 times the largest sample, 2^30 at 27 bits, so the
        // errors fit 32 bits here and just the sums may need more. With 4096 samples, 4092 * 17 =
        // 69564 has a floor log of 16: at 15 bits the test sees 31 and takes the narrow sums, at
        // 16 bits it sees 32 and takes the wide ones.
        if (w < 28)
        {
            // 32-bit error sums cannot overflow while this bound holds.
            if (w + bvacFloorLog2((L - 4) * 17u) < 32)
                return p()->kernels.fixedBestPredictor(in.signal + 4, L - 4, bits);
            return p()->kernels.fixedBestPredictorWide(in.signal + 4, L - 4, bits);
        }
        // From 28 bits up, the errors themselves may outgrow 32 bits, so these forms are used;
        // they take the block from its first sample.
        if (w <= 32)
            return bvacFixedComputeBestPredictorLimitResidual(in.signal, L, bits);
        return bvacFixedComputeBestPredictorLimitResidual33(in.signal33, L, bits);
    }

    // Builds a FIXED candidate in the trial slot and returns its size in bits. The first samples,
    // as many as the order, are kept as warm-up, and the residual starts after them.
    uint32_t evaluateFixed(uint32_t order)
    {
        const uint32_t L = in.blockSize;
        const uint32_t w = in.subframeBps;
        BvacSubframe* s = &out->subframe[trial()];
        int32_t* residual = out->residual[trial()];
        // Orders whose residual would not fit 32 bits were excluded by the estimate, so 32-bit
        // wrap-around arithmetic gives the exact residual for every width up to 32.
        if (w <= 32)
            bvacFixedComputeResidual(in.signal + order, L - order, order, residual);
        else
            bvacFixedComputeResidualWide33(in.signal33 + order, L - order, order, residual);
        s->type = BVAC_SUBFRAME_TYPE_FIXED;
        s->wastedBits = in.wastedBits;
        s->data.fixed.order = order;
        s->data.fixed.residual = residual;
        for (uint32_t i = 0; i < order; ++i)
            s->data.fixed.warmup[i] = sample(i);
        const uint32_t residualBits = residualCoding(residual, order, &s->data.fixed.entropyCodingMethod);
        // The unary count of wasted bits takes as many bits as it counts, so adding wastedBits is
        // exact. Order 2 at 16 bits with none wasted costs 8 + 32 bits plus the residual.
        return saturatedSize(8 + uint64_t { in.wastedBits } + uint64_t { order } * w + residualBits);
    }

    // 0 when the coefficients cannot be quantised or a residual leaves 32 bits.
    uint32_t evaluateLpc(uint32_t order, uint32_t precision)
    {
        const uint32_t L = in.blockSize;
        const uint32_t w = in.subframeBps;
        BvacStreamEncoderPrivate* priv = p();
        // Narrows the coefficients so that the sum of products fits 32 bits and the faster kernels
        // can be used. At 16 bits and order 8 the limit is 32 - 16 - 3 = 13, so a precision of 15
        // becomes 13.
        if (w <= 17)
        {
            const uint32_t limit = 32 - w - bvacFloorLog2(order);
            if (precision > limit)
                precision = limit;
        }
        BvacSubframe* s = &out->subframe[trial()];
        BvacSubframeLpc& lpc = s->data.lpc;
        int shift = 0;
        // Row order - 1 holds the coefficients for this order. Quantising also yields the shift
        // that scales the prediction back.
        if (bvacLpcQuantizeCoefficients(priv->lpCoeff[order - 1], order, precision, lpc.qlpCoeff, &shift)
            != BVAC_LPC_QUANTIZE_OK)
            return 0;
        int32_t* residual = out->residual[trial()];
        // These bounds come from the quantised coefficients and pick the cheapest exact
        // arithmetic: a checked loop if the residual might pass 32 bits, 64-bit sums if just the
        // prediction might, and otherwise 16-bit or 32-bit kernels by sample width and precision.
        const uint32_t predictionBps = bvacLpcMaxPredictionBeforeShiftBps(w, lpc.qlpCoeff, order);
        const uint32_t residualBps = bvacLpcMaxResidualBps(w, lpc.qlpCoeff, order, shift);
        if (residualBps > 32)
        {
            const bool fits = w <= 32 ? bvacLpcComputeResidualLimit(
                                  in.signal + order, L - order, lpc.qlpCoeff, order, shift, residual)
                                      : bvacLpcComputeResidualLimit33(
                                          in.signal33 + order, L - order, lpc.qlpCoeff, order, shift, residual);
            // The residual may be partly written by now, but the slot is not kept and the next
            // trial overwrites it.
            if (! fits)
                return 0;
        }
        else if (predictionBps > 32)
            priv->kernels.residual.residual64(in.signal + order, L - order, lpc.qlpCoeff, order, shift, residual);
        else if (w <= 16 && precision <= 16)
            priv->kernels.residual.residual16(in.signal + order, L - order, lpc.qlpCoeff, order, shift, residual);
        else
            priv->kernels.residual.residual32(in.signal + order, L - order, lpc.qlpCoeff, order, shift, residual);

        // From here on the candidate is complete enough to be written if it wins.
        s->type = BVAC_SUBFRAME_TYPE_LPC;
        s->wastedBits = in.wastedBits;
        lpc.order = order;
        lpc.qlpCoeffPrecision = precision;
        lpc.quantizationLevel = shift;
        lpc.residual = residual;
        for (uint32_t i = 0; i < order; ++i)
            lpc.warmup[i] = sample(i);
        const uint32_t residualBits = residualCoding(residual, order, &lpc.entropyCodingMethod);
        // Besides the header there are 4 bits for the precision and 5 for the shift. Order 8 at
        // precision 13 and 16-bit samples costs 8 + 9 + 8 * 29 = 249 bits plus the residual.
        return saturatedSize(
            8 + uint64_t { in.wastedBits } + 4 + 5 + uint64_t { order } * (precision + w) + residualBits);
    }

    // One autocorrelation: coefficients of every order, then the orders and precisions tried.
    void tryAutocorrelation(const double* autoc, uint32_t maxOrder)
    {
        // Lag 0 is the energy of the windowed signal; with none there is nothing to predict.
        if (autoc[0] == 0.0)
            return;
        BvacStreamEncoderPrivate* priv = p();
        const uint32_t L = in.blockSize;
        const uint32_t w = in.subframeBps;
        uint32_t usableOrder = maxOrder;
        // The order is passed by pointer because the computation may end at a lower one, so the
        // code below relies on usableOrder, not maxOrder.
        bvacLpcComputeLpCoefficients(autoc, &usableOrder, priv->lpCoeff, priv->lpError);
        uint32_t minOrder = 1;
        uint32_t lastOrder = usableOrder;
        if (! settings()->doExhaustiveModelSearch)
        {
            // Each further order costs one warm-up sample and one coefficient: 16 + 14 = 30 bits
            // at 16-bit samples and precision 14. When precisions are searched, the lowest one
            // tried, 5, stands in.
            const uint32_t overhead = settings()->doQlpCoeffPrecSearch ? 5 : settings()->qlpCoeffPrecision;
            uint32_t chosen = bvacLpcComputeBestOrder(priv->lpError, usableOrder, L, w + overhead);
            if (chosen > L - 1)
                chosen = L - 1;
            minOrder = lastOrder = chosen;
        }
        for (uint32_t order = minOrder; order <= lastOrder; ++order)
        {
            // An order expected to need at least the raw sample width cannot beat VERBATIM, so the
            // costly evaluation is skipped.
            if (bvacLpcExpectedBitsPerResidualSample(priv->lpError[order - 1], L - order) >= w)
                continue;
            uint32_t minPrecision = settings()->qlpCoeffPrecision;
            uint32_t maxPrecision = minPrecision;
            if (settings()->doQlpCoeffPrecSearch)
            {
                // The upper end follows the same limit as evaluateLpc, which would otherwise cut
                // several precisions to one value and evaluate it repeatedly. At 16 bits and order
                // 8 the range is 5 to 13.
                minPrecision = 5;
                maxPrecision = 15;
                if (w <= 17)
                {
                    const int32_t limit = 32 - static_cast<int32_t>(w) - static_cast<int32_t>(bvacFloorLog2(order));
                    maxPrecision = limit < 5 ? 5u : (limit > 15 ? 15u : static_cast<uint32_t>(limit));
                }
            }
            // Each evaluation must be followed by keepIfSmaller before the next, since the next
            // one overwrites the trial slot.
            for (uint32_t precision = minPrecision; precision <= maxPrecision; ++precision)
                keepIfSmaller(evaluateLpc(order, precision));
        }
    }

    // Leaves the product in the shared windowedSignal buffer, where the next autocorrelation reads
    // it; another window call replaces it.
    void windowWhole(const float* window)
    {
        if (in.signal != nullptr)
            bvacLpcWindowData(in.signal, window, p()->windowedSignal, in.blockSize);
        else
            bvacLpcWindowDataWide(in.signal33, window, p()->windowedSignal, in.blockSize);
    }

    void windowPart(const float* window, uint32_t partSize, uint32_t start)
    {
        if (in.signal != nullptr)
            bvacLpcWindowDataPartial(in.signal, window, p()->windowedSignal, in.blockSize, partSize, start);
        else
            bvacLpcWindowDataPartialWide(in.signal33, window, p()->windowedSignal, in.blockSize, partSize, start);
    }

    // Every apodization gives the autocorrelation of the windowed block; a subdivided window
    // also gives those of its parts and, by subtracting a part from the whole, of the rest.
    void searchLpc()
    {
        BvacStreamEncoderPrivate* priv = p();
        const uint32_t L = in.blockSize;
        uint32_t maxOrder = settings()->maxLpcOrder;
        // At least one sample must remain after the warm-up.
        if (maxOrder > L - 1)
            maxOrder = L - 1;
        // Order n needs lags 0 to n, hence one more than the order.
        const uint32_t lags = maxOrder + 1;
        for (uint32_t a = 0; a < settings()->numApodizations; ++a)
        {
            const BvacApodizationSpec& spec = priv->apodizations[a];
            // The windows lie end to end, L values each, so the third one starts at 2 * L.
            const float* window = priv->windows + size_t { a } * L;
            windowWhole(window);
            priv->kernels.autocorrelation(priv->windowedSignal, L, lags, priv->autoc);
            if (spec.type != BVAC_APODIZATION_SUBDIVIDE_TUKEY)
            {
                tryAutocorrelation(priv->autoc, maxOrder);
                continue;
            }
            // Saved because autoc is reused for each part, while the odd steps still need the
            // whole block's values.
            std::memcpy(priv->rootAutoc, priv->autoc, sizeof(double) * lags);
            tryAutocorrelation(priv->autoc, maxOrder);
            BvacSubdivisionStep step { 1, 0 };
            while (bvacSubdivisionNext(spec.parts, L, &step))
            {
                const uint32_t partLength = L / step.depth;
                // An even step measures a part; an odd step reuses that result and takes the rest
                // as whole minus part, without another pass over the samples. An odd step
                // therefore depends on its even step having run before it.
                if ((step.part & 1u) == 0)
                {
                    // The multiplication comes before the division so that starts stay evenly
                    // spread when L does not divide: for L = 4096, depth 4 and part 6 the start is
                    // 3 * 4096 / 4 = 3072.
                    windowPart(window, partLength / 2, (step.part / 2) * L / step.depth);
                    priv->kernels.autocorrelation(priv->windowedSignal, partLength, lags, priv->autoc);
                    std::memcpy(priv->evenPartAutoc, priv->autoc, sizeof(double) * lags);
                }
                else
                    for (uint32_t k = 0; k < lags; ++k)
                        priv->autoc[k] = priv->rootAutoc[k] - priv->evenPartAutoc[k];
                tryAutocorrelation(priv->autoc, maxOrder);
            }
        }
    }

    void run()
    {
        const uint32_t L = in.blockSize;
        const uint32_t w = in.subframeBps;
        // VERBATIM goes into slot 0 first, so a writable result exists even if every other
        // candidate fails. For 4096 samples of 16 bits the size to beat is 8 + 65536 = 65544 bits.
        out->best = 0;
        setVerbatim(&out->subframe[0]);
        out->bestBits = saturatedSize(8 + uint64_t { in.wastedBits } + uint64_t { L } * w);
        if (L <= 4)
            return;

        float fixedBits[5];
        const uint32_t guess = estimateFixedOrder(fixedBits);
        // A zero first-order estimate is a cheap hint, but it can miss differences among the first
        // samples, so the full comparison decides.
        if (fixedBits[1] == 0.0f && in.allowConstant && allSamplesEqual())
        {
            // One header and a single sample, whatever the block length. No prediction can
            // usefully improve on that, so the search ends here.
            const uint32_t bits = 8 + in.wastedBits + w;
            if (bits < out->bestBits)
            {
                BvacSubframe* s = &out->subframe[trial()];
                s->type = BVAC_SUBFRAME_TYPE_CONSTANT;
                s->wastedBits = in.wastedBits;
                s->data.constant.value = sample(0);
                keepIfSmaller(bits);
            }
            return;
        }

        // Normally just the estimated order is built; an exhaustive search tries each one up to
        // kBvacMaxFixedOrder.
        uint32_t minFixed = guess;
        uint32_t maxFixed = guess;
        if (settings()->doExhaustiveModelSearch)
        {
            minFixed = 0;
            maxFixed = kBvacMaxFixedOrder;
        }
        if (maxFixed > L - 1)
            maxFixed = L - 1;
        for (uint32_t order = minFixed; order <= maxFixed; ++order)
        {
            // Skips orders that would not beat raw samples. It must run before evaluateFixed,
            // which relies on orders with oversized residuals having been dropped.
            if (fixedBits[order] >= static_cast<float>(w))
                continue;
            keepIfSmaller(evaluateFixed(order));
        }

        if (settings()->maxLpcOrder > 0)
            searchLpc();
    }
};

// Writes the coding method, the partition order and then the partitions one after another. The
// layout must match the one used when the parameters were chosen.
bool writeResidual(BvacBitWriter* w, const int32_t* residual, uint32_t blockSize, uint32_t order,
    const BvacEntropyCodingMethod& method)
{
    // The second Rice method has 5-bit parameters instead of 4-bit ones. In both, the all-ones
    // value, 31 or 15, is the escape that announces raw samples.
    const bool wideParameters = method.type == BVAC_ENTROPY_CODING_METHOD_PARTITIONED_RICE2;
    const uint32_t parameterBits = wideParameters ? 5 : 4;
    const uint32_t escape = wideParameters ? 31 : 15;
    if (! w->writeRawUInt32(static_cast<uint32_t>(method.type), 2) || ! w->writeRawUInt32(method.partitionOrder, 4))
        return false;
    const uint32_t partitions = 1u << method.partitionOrder;
    const uint32_t partitionSize = blockSize >> method.partitionOrder;
    const BvacPartitionedRiceContents* contents = method.contents;
    const int32_t* r = residual;
    for (uint32_t p = 0; p < partitions; ++p)
    {
        // The warm-up samples belong to the first partition but are stored elsewhere, so it is
        // shorter. With 4096 samples, partition order 3 and predictor order 8 it has 504 residuals
        // and the others 512.
        const uint32_t count = p == 0 ? partitionSize - order : partitionSize;
        const uint32_t rawBits = contents->rawBits[p];
        if (rawBits == 0)
        {
            const uint32_t parameter = contents->parameters[p];
            // A parameter equal to the escape value would make a decoder read raw samples, so it
            // is refused.
            if (parameter >= escape || ! w->writeRawUInt32(parameter, parameterBits)
                || ! w->writeRiceSignedBlock(r, count, parameter))
                return false;
        }
        else
        {
            // The width field has 5 bits, so 31 is the widest raw sample it can state.
            if (rawBits > 31 || ! w->writeRawUInt32(escape, parameterBits) || ! w->writeRawUInt32(rawBits, 5))
                return false;
            for (uint32_t i = 0; i < count; ++i)
                if (! w->writeRawInt32(r[i], rawBits))
                    return false;
        }
        r += count;
    }
    return true;
}

bool writeSubframe(BvacBitWriter* w, uint32_t blockSize, uint32_t bps, const BvacSubframe* s)
{
    const uint32_t wasted = s->wastedBits != 0 ? 1u : 0u;
    // The header byte is a zero bit, six type bits and the wasted-bits flag, so the type codes
    // appear shifted left by one. FIXED of order 2 gives 0x14, and LPC of order 8 gives 0x40 | 14
    // = 0x4E.
    uint32_t header = 0;
    switch (s->type)
    {
        case BVAC_SUBFRAME_TYPE_CONSTANT: header = 0x00; break;
        case BVAC_SUBFRAME_TYPE_VERBATIM: header = 0x02; break;
        case BVAC_SUBFRAME_TYPE_FIXED: header = 0x10 | (s->data.fixed.order << 1); break;
        case BVAC_SUBFRAME_TYPE_LPC: header = 0x40 | ((s->data.lpc.order - 1) << 1); break;
    }
    if (! w->writeRawUInt32(header | wasted, 8))
        return false;
    // The count is stored less one, as the flag already says it is not zero: 3 wasted bits are
    // written as unary 2.
    if (wasted != 0 && ! w->writeUnaryUnsigned(s->wastedBits - 1))
        return false;

    switch (s->type)
    {
        case BVAC_SUBFRAME_TYPE_CONSTANT: return w->writeRawInt64(s->data.constant.value, bps);
        case BVAC_SUBFRAME_TYPE_VERBATIM:
        {
            // The cast must follow is64Bit, which setVerbatim set from the buffer it used.
            const BvacSubframeVerbatim& v = s->data.verbatim;
            if (v.is64Bit)
            {
                const auto* samples = static_cast<const int64_t*>(v.data);
                for (uint32_t i = 0; i < blockSize; ++i)
                    if (! w->writeRawInt64(samples[i], bps))
                        return false;
            }
            else
            {
                const auto* samples = static_cast<const int32_t*>(v.data);
                for (uint32_t i = 0; i < blockSize; ++i)
                    if (! w->writeRawInt64(samples[i], bps))
                        return false;
            }
            return true;
        }
        case BVAC_SUBFRAME_TYPE_FIXED:
        {
            const BvacSubframeFixed& f = s->data.fixed;
            for (uint32_t i = 0; i < f.order; ++i)
                if (! w->writeRawInt64(f.warmup[i], bps))
                    return false;
            return writeResidual(w, f.residual, blockSize, f.order, f.entropyCodingMethod);
        }
        case BVAC_SUBFRAME_TYPE_LPC:
        {
            const BvacSubframeLpc& l = s->data.lpc;
            for (uint32_t i = 0; i < l.order; ++i)
                if (! w->writeRawInt64(l.warmup[i], bps))
                    return false;
            // Precision code 15 is not a valid code, so 15 bits is the most that can be written.
            if (l.qlpCoeffPrecision < 1 || l.qlpCoeffPrecision > 15)
                return false;
            // The shift is written as a signed 5-bit number, before the coefficients, each of
            // which takes the precision just stated.
            if (! w->writeRawUInt32(l.qlpCoeffPrecision - 1, 4) || ! w->writeRawInt32(l.quantizationLevel, 5))
                return false;
            for (uint32_t i = 0; i < l.order; ++i)
                if (! w->writeRawInt32(l.qlpCoeff[i], l.qlpCoeffPrecision))
                    return false;
            return writeResidual(w, l.residual, blockSize, l.order, l.entropyCodingMethod);
        }
    }
    // Reached when the type is none of the four.
    return false;
}
} // namespace

void bvacEncoderAnalyseChannel(
    BvacStreamEncoder* encoder, const BvacChannelAnalysis& analysis, BvacEncoderCandidates* candidates)
{
    // The limit depends on the stream's sample width, not the subframe's, so every channel uses
    // the same one. Its values equal the escape codes in writeResidual.
    Search search { encoder, analysis, candidates, encoder->publicPart->bitsPerSample > 16 ? 31u : 15u };
    candidates->subframeBps = analysis.subframeBps;
    search.run();
}

// A failed write also puts the encoder into the framing error state, so the cause remains visible
// after the false result has been passed up.
bool bvacEncoderWriteSubframe(
    BvacStreamEncoder* encoder, uint32_t blockSize, uint32_t subframeBps, const BvacSubframe* subframe)
{
    if (! writeSubframe(encoder->privatePart->frame, blockSize, subframeBps, subframe))
    {
        bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_FRAMING_ERROR);
        return false;
    }
    return true;
}
