/*
 * Turns the bits that follow a frame sync code into PCM samples and hands them to the client's
 * write callback. bvacDecoderFrameSync hunts for the sync code and bvacDecoderReadFrame then
 * parses the header, rebuilds each channel from its subframe, checks the frame CRC, undoes the
 * stereo transform, fills gaps with silence and delivers. The steps share the decoder's private
 * part and report in two ways: false ends the read, while true with the state moved to
 * SEARCH_FOR_FRAME_SYNC means the frame was dropped. Callers therefore have to test both the
 * result and the state after a step.
 */
#include "audioformat/codec/DecoderFrames.h"

#include <cstring>

#include "audioformat/codec/CodecMemory.h"
#include "audioformat/codec/Crc.h"
#include "audioformat/codec/FixedPredictor.h"
#include "audioformat/codec/LpcKernels.h"
#include "audioformat/codec/StreamDecoderPrivate.h"

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Lets the fuzz target reach the sample arithmetic with arbitrary data, as a crafted stream with
// correct checksums would; absent from every other build.
bool bvacFuzzingSkipChecksums = false;
#endif

namespace
{
// Both checksums are widened to 32 bits, so the CRC-8 of the header and the CRC-16 of the frame
// share this one comparison.
inline bool checksumsMatch(uint32_t computed, uint32_t stored)
{
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    if (bvacFuzzingSkipChecksums)
        return true;
#endif
    return computed == stored;
}

// Indexed by the header's sample rate code. readFrameHeader handles code 0 and codes 12 to 15
// itself, so only entries 1 to 11 are read.
constexpr uint32_t kSampleRates[12]
    = { 0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000 };
// Indexed by the three-bit sample size code. Entry 0 is replaced by the stream info's width and
// entry 3 is a reserved code, so neither 0 reaches a frame that is decoded.
constexpr uint32_t kSampleSizes[8] = { 0, 8, 12, 0, 16, 20, 24, 32 };

// Marks the frame as lost and returns the step's success: damaged data never stops decoding.
bool dropFrame(BvacStreamDecoder* decoder, BvacStreamDecoderErrorStatus status)
{
    // The true result says only that decoding can go on; the changed state is what tells the
    // caller to abandon the frame.
    bvacDecoderSendError(decoder, status);
    bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC);
    return true;
}

// Unlike dropFrame this returns false, which passes up through the callers and ends the read,
// since no later frame can be expected to fare better without memory.
bool failAllocation(BvacStreamDecoder* decoder)
{
    bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_MEMORY_ALLOCATION_ERROR);
    return false;
}

// Makes sure the sample, residual and, for 32-bit streams, 64-bit side buffers can hold the frame.
// Existing buffers are kept when they are large enough in both dimensions; otherwise all are
// replaced at exactly the new size. Going from 4096 samples in 2 channels to 1024 in 6 therefore
// lowers the capacity to 1024.
bool prepareOutput(BvacStreamDecoder* decoder, uint32_t blockSize, uint32_t channels, uint32_t bitsPerSample)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    if (blockSize <= p->outputCapacity && channels <= p->outputChannels
        && (bitsPerSample < 32 || p->sideSubframe != nullptr))
        return true;
    // This also zeroes the recorded capacity, so if an allocation below fails, a later call cannot
    // mistake a half-built set of buffers for a usable one.
    bvacDecoderFreeOutput(decoder);
    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        int32_t* allocation = bvacMallocSampleBuffer(blockSize);
        if (allocation == nullptr)
            return failAllocation(decoder);
        // The channel's samples start four entries into the allocation, behind four zeros. Only
        // outputAllocation may be freed; output points into its middle.
        std::memset(allocation, 0, 4 * sizeof(int32_t));
        p->outputAllocation[ch] = allocation;
        p->output[ch] = allocation + 4;
        p->residual[ch] = bvacMallocInt32Array(blockSize);
        if (p->residual[ch] == nullptr)
            return failAllocation(decoder);
    }
    // The difference of two 32-bit channels needs 33 bits, which the 32-bit output buffers cannot
    // hold.
    if (bitsPerSample == 32)
    {
        p->sideSubframe = bvacMallocInt64Array(blockSize);
        if (p->sideSubframe == nullptr)
            return failAllocation(decoder);
    }
    p->outputCapacity = blockSize;
    p->outputChannels = channels;
    return true;
}

// Reads the rest of a frame header after the two sync bytes. Leaves SEARCH_FOR_FRAME_SYNC when
// the header is not usable; false only when the input failed.
bool readFrameHeader(BvacStreamDecoder* decoder)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    BvacBitReader* in = p->input;
    BvacFrameHeader& header = p->frame.header;
    const BvacStreamInfo& info = p->streamInfo.data.streamInfo;
    uint8_t raw[16];
    // raw collects every header byte, starting with the two sync bytes already consumed, because
    // the CRC-8 covers them all. The longest header has 4 fixed bytes, 7 of coded number, 2 of
    // block size and 2 of sample rate, 15 in total.
    uint32_t rawLength = 2;
    raw[0] = p->headerWarmup[0];
    raw[1] = p->headerWarmup[1];
    const bool variableBlockSize = (raw[1] & 1u) != 0;

    // Neither of these bytes can be 0xFF in a valid header: the first would carry the forbidden
    // rate code 15 and the second a reserved channel code.
    for (int i = 0; i < 2; ++i)
    {
        uint32_t byte = 0;
        if (! in->readRawUInt32(&byte, 8))
            return false;
        if (byte == 0xFF)
        {
            // A false sync: this byte may start the real one.
            p->lookahead = 0xFF;
            p->cachedLookahead = true;
            return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_BAD_HEADER);
        }
        raw[rawLength++] = static_cast<uint8_t>(byte);
    }

    // Reserved or unresolvable values are only noted here. The rest of the header is still read
    // and its CRC tested, so damage is reported as BAD_HEADER and an intact but unsupported header
    // as UNPARSEABLE_STREAM.
    bool unparseable = false;
    uint32_t blockSizeCode = raw[2] >> 4;
    uint32_t sampleRateCode = raw[2] & 0x0Fu;
    // Codes 2 to 5 give 576 to 4608 and codes 8 to 15 give 256 to 32768; code 12, for example, is
    // 256 << 4 = 4096. Codes 6 and 7 leave 0 here until the explicit size is read after the coded
    // number.
    header.blockSize = 0;
    if (blockSizeCode == 0)
        unparseable = true;
    else if (blockSizeCode == 1)
        header.blockSize = 192;
    else if (blockSizeCode <= 5)
        header.blockSize = 576u << (blockSizeCode - 2);
    else if (blockSizeCode >= 8)
        header.blockSize = 256u << (blockSizeCode - 8);

    // Code 0 defers to the stream info, which a decoder that joined midstream may not have. Codes
    // 12 to 14 leave 0 here until the explicit rate is read further down.
    header.sampleRate = 0;
    if (sampleRateCode == 0)
    {
        if (p->hasStreamInfo)
            header.sampleRate = info.sampleRate;
        else
            unparseable = true;
    }
    else if (sampleRateCode <= 11)
        header.sampleRate = kSampleRates[sampleRateCode];
    else if (sampleRateCode == 15)
        return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_BAD_HEADER);

    // Codes 0 to 7 mean one to eight independent channels. Codes 8 to 10 are stereo with one
    // channel replaced by a difference, and higher codes are reserved.
    const uint32_t channelCode = raw[3] >> 4;
    header.channels = 2;
    header.channelAssignment = BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT;
    if (channelCode < 8)
        header.channels = channelCode + 1;
    else if (channelCode == 8)
        header.channelAssignment = BVAC_CHANNEL_ASSIGNMENT_LEFT_SIDE;
    else if (channelCode == 9)
        header.channelAssignment = BVAC_CHANNEL_ASSIGNMENT_RIGHT_SIDE;
    else if (channelCode == 10)
        header.channelAssignment = BVAC_CHANNEL_ASSIGNMENT_MID_SIDE;
    else
        unparseable = true;

    const uint32_t sampleSizeCode = (raw[3] & 0x0Eu) >> 1;
    header.bitsPerSample = kSampleSizes[sampleSizeCode];
    if (sampleSizeCode == 0)
    {
        if (p->hasStreamInfo)
            header.bitsPerSample = info.bitsPerSample;
        else
            unparseable = true;
    }
    else if (sampleSizeCode == 3)
        unparseable = true;
    // The lowest bit of this byte is reserved and has to be 0.
    if ((raw[3] & 1u) != 0)
        unparseable = true;

    // The coded number is a sample position in variable block size streams and a frame index
    // otherwise. Stream info with differing minimum and maximum sizes also selects the sample
    // position, even when the header bit is clear.
    const bool readsSampleNumber = variableBlockSize || (p->hasStreamInfo && info.minBlockSize != info.maxBlockSize);
    uint64_t number = 0;
    if (readsSampleNumber)
    {
        if (! in->readCodedNumber64(&number, raw, &rawLength))
            return false;
        // All ones marks an invalid coded number. The last byte stored in raw goes back as
        // lookahead, because it may be the start of a real sync code.
        if (number == 0xFFFFFFFFFFFFFFFFull)
        {
            p->lookahead = raw[rawLength - 1];
            p->cachedLookahead = true;
            return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_BAD_HEADER);
        }
    }
    else
    {
        uint32_t frameNumber = 0;
        if (! in->readCodedNumber32(&frameNumber, raw, &rawLength))
            return false;
        if (frameNumber == 0xFFFFFFFFu)
        {
            p->lookahead = raw[rawLength - 1];
            p->cachedLookahead = true;
            return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_BAD_HEADER);
        }
        number = frameNumber;
    }

    // The explicit block size comes after the coded number and before any explicit sample rate, so
    // these two reads cannot be swapped. Its bytes join raw for the CRC.
    if (blockSizeCode == 6 || blockSizeCode == 7)
    {
        uint32_t value = 0;
        const uint32_t bits = blockSizeCode == 6 ? 8 : 16;
        if (! in->readRawUInt32(&value, bits))
            return false;
        if (bits == 16)
            raw[rawLength++] = static_cast<uint8_t>(value >> 8);
        raw[rawLength++] = static_cast<uint8_t>(value);
        // The stored value is the size minus one, so 4095 means 4096 samples. 0xFFFF would mean
        // 65536, one more than the format allows, and its low byte 0xFF may begin a sync code.
        if (value == 0xFFFF)
        {
            p->lookahead = raw[rawLength - 1];
            p->cachedLookahead = true;
            return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_BAD_HEADER);
        }
        header.blockSize = value + 1;
    }

    // Code 12 holds kilohertz in one byte, code 13 hertz and code 14 tens of hertz in two. A value
    // of 44 under code 12 gives 44000, and 4410 under code 14 gives 44100.
    if (sampleRateCode >= 12)
    {
        uint32_t value = 0;
        const uint32_t bits = sampleRateCode == 12 ? 8 : 16;
        if (! in->readRawUInt32(&value, bits))
            return false;
        if (bits == 16)
            raw[rawLength++] = static_cast<uint8_t>(value >> 8);
        raw[rawLength++] = static_cast<uint8_t>(value);
        header.sampleRate = sampleRateCode == 12 ? value * 1000u : sampleRateCode == 13 ? value : value * 10u;
    }

    uint32_t crc = 0;
    if (! in->readRawUInt32(&crc, 8))
        return false;
    header.crc = static_cast<uint8_t>(crc);
    // raw holds everything from the sync bytes up to, but not including, the CRC byte itself.
    if (! checksumsMatch(bvacCrc8(raw, rawLength), crc))
        return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_BAD_HEADER);

    // Holds a block size learned from this header. bvacDecoderReadFrame adopts it only once the
    // whole frame has decoded, so a damaged frame cannot set the scale for later positions.
    p->nextFixedBlockSize = 0;
    // Turns a frame index into a sample position. With a fixed size of 4096, frame 10 starts at
    // sample 40960. The known fixed size is preferred over the frame's own because the last frame
    // may be shorter. Without either source, frame 0 supplies the size for later frames, and a
    // stream joined midway falls back on the current frame's size.
    if (! readsSampleNumber)
    {
        if (p->fixedBlockSize != 0)
            number *= p->fixedBlockSize;
        else if (p->hasStreamInfo)
        {
            if (info.minBlockSize == info.maxBlockSize)
            {
                number *= info.minBlockSize;
                p->nextFixedBlockSize = info.maxBlockSize;
            }
            else
                unparseable = true;
        }
        else if (number == 0)
            p->nextFixedBlockSize = header.blockSize;
        else
            number *= header.blockSize;
    }
    // From here on the number is a sample position whichever form the header used; gap filling and
    // seeking depend on that.
    header.numberType = BVAC_FRAME_NUMBER_TYPE_SAMPLE_NUMBER;
    header.number = number;

    if (unparseable)
        return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM);
    return true;
}

// Reads a partitioned Rice residual of blockSize - order values into the channel's buffer.
bool readResidual(BvacStreamDecoder* decoder, uint32_t channel, uint32_t order, BvacEntropyCodingMethod* method)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    BvacBitReader* in = p->input;
    const uint32_t blockSize = p->frame.header.blockSize;
    uint32_t type = 0;
    uint32_t partitionOrder = 0;
    if (! in->readRawUInt32(&type, 2))
        return false;
    // Type 0 uses four-bit Rice parameters and type 1 five-bit ones; the other two values are
    // reserved.
    if (type > 1)
        return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM);
    if (! in->readRawUInt32(&partitionOrder, 4))
        return false;
    // The block has to divide evenly into partitions, and the first must have room for the warm-up
    // samples or its count below would wrap around. A block of 192 with partition order 7 fails,
    // since 192 & 127 is 64.
    if ((blockSize >> partitionOrder) < order || (blockSize & ((1u << partitionOrder) - 1u)) != 0)
        return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC);

    // The contents belong to the decoder and are reused by the channel's next residual. The
    // subframe merely points at them.
    BvacPartitionedRiceContents* contents = &p->riceContents[channel];
    if (! bvacRiceContentsEnsureSize(contents, partitionOrder > 6 ? partitionOrder : 6))
        return failAllocation(decoder);
    method->type = static_cast<BvacEntropyCodingMethodType>(type);
    method->partitionOrder = partitionOrder;
    method->contents = contents;

    // The largest parameter value, all bits set, is not a Rice parameter but announces a partition
    // of plain fixed-width values.
    const uint32_t parameterBits = type == 0 ? 4u : 5u;
    const uint32_t escape = type == 0 ? 15u : 31u;
    const uint32_t partitions = 1u << partitionOrder;
    const uint32_t partitionSamples = blockSize >> partitionOrder;
    int32_t* residual = p->residual[channel];
    uint32_t sample = 0;
    for (uint32_t partition = 0; partition < partitions; ++partition)
    {
        // The warm-up samples have no residual, so the first partition is shorter by the predictor
        // order. With 4096 samples, order 8 and 8 partitions, it holds 504 values and the others
        // 512, 4088 in all.
        const uint32_t count = partition == 0 ? partitionSamples - order : partitionSamples;
        uint32_t parameter = 0;
        if (! in->readRawUInt32(&parameter, parameterBits))
            return false;
        contents->parameters[partition] = parameter;
        if (parameter < escape)
        {
            contents->rawBits[partition] = 0;
            if (! in->readRiceSignedBlock(residual + sample, count, parameter))
            {
                // A value too large for 32 bits is damage, not the end of the input.
                if (bvacDecoderState(decoder) == BVAC_STREAM_DECODER_READ_FRAME)
                    return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
                return false;
            }
        }
        else
        {
            uint32_t rawBits = 0;
            if (! in->readRawUInt32(&rawBits, 5))
                return false;
            contents->rawBits[partition] = rawBits;
            // A width of zero stores no bits at all: the whole partition is zero. The memset is
            // needed because the buffer still holds an earlier frame's residual.
            if (rawBits == 0)
                std::memset(residual + sample, 0, count * sizeof(int32_t));
            else
                for (uint32_t i = 0; i < count; ++i)
                    if (! in->readRawInt32(&residual[sample + i], rawBits))
                        return false;
        }
        sample += count;
    }
    return true;
}

// Reads the first samples of a predicted subframe, which are stored as they are because they have
// no predecessors to predict from. They are 64-bit so that a 33-bit side channel fits.
bool readWarmup(BvacBitReader* in, int64_t warmup[], uint32_t order, uint32_t bps)
{
    for (uint32_t i = 0; i < order; ++i)
        if (! in->readRawInt64(&warmup[i], bps))
            return false;
    return true;
}

// Reads one subframe of sample width bps (33 for the side channel of a 32-bit stream).
bool readSubframe(BvacStreamDecoder* decoder, uint32_t channel, uint32_t bps)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    BvacBitReader* in = p->input;
    BvacSubframe& subframe = p->frame.subframes[channel];
    const uint32_t blockSize = p->frame.header.blockSize;
    int32_t* output = p->output[channel];
    int64_t* side = p->sideSubframe;

    uint32_t header = 0;
    if (! in->readRawUInt32(&header, 8))
        return false;
    uint32_t wastedBits = 0;
    // The flag says that the low bits of every sample are zero and were left out; the unary number
    // plus one is how many. At least one bit has to remain: with 16-bit samples a unary 14 leaves
    // 1 bit and 15 is rejected.
    if ((header & 1u) != 0)
    {
        uint32_t unary = 0;
        if (! in->readUnaryUnsigned(&unary))
            return false;
        if (unary >= bps - 1)
            return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
        wastedBits = unary + 1;
        // From here on bps is the width actually stored. The original width is bps + wastedBits,
        // which the final shift relies on.
        bps -= wastedBits;
    }
    subframe.wastedBits = wastedBits;
    // The flag bit is cleared but the type is not shifted down, so the comparisons below use
    // doubled values: 16 to 24 are fixed predictors of order 0 to 4, and 64 upwards are LPC orders
    // 1 to 32. A header of 0x4E gives type 78 and order (39 & 31) + 1 = 8.
    const uint32_t type = header & 0xFEu;
    if ((type & 0x80u) != 0)
        return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC);

    if (type == 0)
    {
        int64_t value = 0;
        if (! in->readRawInt64(&value, bps))
            return false;
        subframe.type = BVAC_SUBFRAME_TYPE_CONSTANT;
        subframe.data.constant.value = value;
        // Only a 33-bit side channel without wasted bits is wider than 32 here. It goes to the
        // 64-bit buffer, and sideSubframeInUse tells undoDecorrelation to read it there.
        if (bps > 32)
        {
            for (uint32_t i = 0; i < blockSize; ++i)
                side[i] = value;
            p->sideSubframeInUse = true;
        }
        else
            for (uint32_t i = 0; i < blockSize; ++i)
                output[i] = static_cast<int32_t>(value);
    }
    else if (type == 2)
    {
        subframe.type = BVAC_SUBFRAME_TYPE_VERBATIM;
        if (bps > 32)
        {
            for (uint32_t i = 0; i < blockSize; ++i)
                if (! in->readRawInt64(&side[i], bps))
                    return false;
            subframe.data.verbatim.data = side;
            subframe.data.verbatim.is64Bit = true;
            p->sideSubframeInUse = true;
        }
        else
        {
            for (uint32_t i = 0; i < blockSize; ++i)
                if (! in->readRawInt32(&output[i], bps))
                    return false;
            // This points at the output buffer itself, so the later wasted-bits shift and stereo
            // transform also change what the subframe description shows.
            subframe.data.verbatim.data = output;
            subframe.data.verbatim.is64Bit = false;
        }
    }
    else if (type >= 16 && type <= 24)
    {
        BvacSubframeFixed& fixed = subframe.data.fixed;
        const uint32_t order = (type >> 1) & 7u;
        // At least one sample has to follow the warm-up; this also keeps blockSize - order from
        // wrapping.
        if (order >= blockSize)
            return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
        subframe.type = BVAC_SUBFRAME_TYPE_FIXED;
        fixed.order = order;
        if (! readWarmup(in, fixed.warmup, order, bps))
            return false;
        if (! readResidual(decoder, channel, order, &fixed.entropyCodingMethod))
            return false;
        // readResidual also returns true for a dropped frame. The residual is then incomplete and
        // must not be turned into samples.
        if (bvacDecoderState(decoder) != BVAC_STREAM_DECODER_READ_FRAME)
            return true;
        fixed.residual = p->residual[channel];
        if (bps > 32)
        {
            // The warm-up has to be in place before the restore call, which starts at side + order
            // and predicts each sample from those just before it.
            for (uint32_t i = 0; i < order; ++i)
                side[i] = fixed.warmup[i];
            bvacFixedRestoreSignalWide33(p->residual[channel], blockSize - order, order, side + order);
            p->sideSubframeInUse = true;
        }
        else
        {
            for (uint32_t i = 0; i < order; ++i)
                output[i] = static_cast<int32_t>(fixed.warmup[i]);
            bvacFixedRestoreSignal(p->residual[channel], blockSize - order, order, output + order);
        }
    }
    else if (type >= 64)
    {
        BvacSubframeLpc& lpc = subframe.data.lpc;
        const uint32_t order = ((type >> 1) & 31u) + 1;
        if (order >= blockSize)
            return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
        subframe.type = BVAC_SUBFRAME_TYPE_LPC;
        lpc.order = order;
        if (! readWarmup(in, lpc.warmup, order, bps))
            return false;
        uint32_t precisionCode = 0;
        if (! in->readRawUInt32(&precisionCode, 4))
            return false;
        // Precision is stored minus one, giving 1 to 15 bits; code 15 is reserved.
        if (precisionCode == 15)
            return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
        lpc.qlpCoeffPrecision = precisionCode + 1;
        int32_t shift = 0;
        if (! in->readRawInt32(&shift, 5))
            return false;
        // The shift is a signed five-bit field, but a negative value is not allowed, which leaves
        // 0 to 15.
        if (shift < 0)
            return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
        lpc.quantizationLevel = shift;
        for (uint32_t i = 0; i < order; ++i)
            if (! in->readRawInt32(&lpc.qlpCoeff[i], lpc.qlpCoeffPrecision))
                return false;
        if (! readResidual(decoder, channel, order, &lpc.entropyCodingMethod))
            return false;
        if (bvacDecoderState(decoder) != BVAC_STREAM_DECODER_READ_FRAME)
            return true;
        lpc.residual = p->residual[channel];
        if (bps > 32)
        {
            for (uint32_t i = 0; i < order; ++i)
                side[i] = lpc.warmup[i];
            bvacLpcRestoreSignalWide33(
                p->residual[channel], blockSize - order, lpc.qlpCoeff, order, shift, side + order);
            p->sideSubframeInUse = true;
        }
        else
        {
            for (uint32_t i = 0; i < order; ++i)
                output[i] = static_cast<int32_t>(lpc.warmup[i]);
            // The 32-bit kernel is used only if both bounds, for the result and for the prediction
            // sum before the shift, fit in 32 bits. Otherwise the sum could overflow, so the wide
            // kernel takes over. bps excludes wasted bits, matching the values in output at this
            // point.
            if (bvacLpcMaxResidualBps(bps, lpc.qlpCoeff, order, shift) <= 32
                && bvacLpcMaxPredictionBeforeShiftBps(bps, lpc.qlpCoeff, order) <= 32)
                bvacLpcRestoreSignal(
                    p->residual[channel], blockSize - order, lpc.qlpCoeff, order, shift, output + order);
            else
                bvacLpcRestoreSignalWide(
                    p->residual[channel], blockSize - order, lpc.qlpCoeff, order, shift, output + order);
        }
    }
    else
        return dropFrame(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM);

    if (wastedBits != 0)
    {
        // The stored values fit in 32 bits but the restored ones need 33, so they move to the side
        // buffer. With one wasted bit, -5 in output becomes -10 in side. The shifts go through
        // unsigned types because shifting a negative value left is not defined in older C++
        // standards.
        if (bps + wastedBits > 32)
        {
            for (uint32_t i = 0; i < blockSize; ++i)
                side[i] = static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(output[i])) << wastedBits);
            p->sideSubframeInUse = true;
        }
        else
            for (uint32_t i = 0; i < blockSize; ++i)
                output[i] = static_cast<int32_t>(static_cast<uint32_t>(output[i]) << wastedBits);
    }
    return true;
}

// Reverses the stereo transforms. A 33-bit side takes 64-bit modular arithmetic, which keeps
// damaged values defined and gives the exact low 32 bits for valid ones. A 32-bit side gives
// the same low 32 bits in 32-bit arithmetic, which the compiler can take several at a time:
// (2 mid + (side & 1) + side) / 2 = mid + (side >> 1) + (side & 1), and the difference
// likewise mid - (side >> 1).
void undoDecorrelation(BvacStreamDecoderPrivate* p)
{
    const BvacFrameHeader& header = p->frame.header;
    const uint32_t blockSize = header.blockSize;
    int32_t* left = p->output[0];
    int32_t* right = p->output[1];
    if (p->sideSubframeInUse)
    {
        const bool wideSide = p->sideSubframeInUse;
        auto sideAt = [&](const int32_t* narrow, uint32_t i) -> uint64_t {
            return wideSide ? static_cast<uint64_t>(p->sideSubframe[i])
                            : static_cast<uint64_t>(static_cast<int64_t>(narrow[i]));
        };
        switch (header.channelAssignment)
        {
            case BVAC_CHANNEL_ASSIGNMENT_LEFT_SIDE:
                for (uint32_t i = 0; i < blockSize; ++i)
                    right[i] = static_cast<int32_t>(
                        static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(left[i])) - sideAt(right, i)));
                break;
            case BVAC_CHANNEL_ASSIGNMENT_RIGHT_SIDE:
                for (uint32_t i = 0; i < blockSize; ++i)
                    left[i] = static_cast<int32_t>(
                        static_cast<uint32_t>(sideAt(left, i) + static_cast<uint64_t>(static_cast<int64_t>(right[i]))));
                break;
            case BVAC_CHANNEL_ASSIGNMENT_MID_SIDE:
                for (uint32_t i = 0; i < blockSize; ++i)
                {
                    // Both values are taken before either channel is overwritten. The halving in
                    // the encoder dropped the lowest bit of left + right; it equals the lowest bit
                    // of the side, which puts it back.
                    const uint64_t side = sideAt(right, i);
                    const uint64_t mid = (static_cast<uint64_t>(static_cast<int64_t>(left[i])) << 1) | (side & 1u);
                    left[i] = static_cast<int32_t>(static_cast<int64_t>(mid + side) >> 1);
                    right[i] = static_cast<int32_t>(static_cast<int64_t>(mid - side) >> 1);
                }
                break;
            case BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT: break;
        }
        return;
    }
    switch (header.channelAssignment)
    {
        case BVAC_CHANNEL_ASSIGNMENT_LEFT_SIDE:
            for (uint32_t i = 0; i < blockSize; ++i)
                right[i] = static_cast<int32_t>(static_cast<uint32_t>(left[i]) - static_cast<uint32_t>(right[i]));
            break;
        case BVAC_CHANNEL_ASSIGNMENT_RIGHT_SIDE:
            for (uint32_t i = 0; i < blockSize; ++i)
                left[i] = static_cast<int32_t>(static_cast<uint32_t>(left[i]) + static_cast<uint32_t>(right[i]));
            break;
        case BVAC_CHANNEL_ASSIGNMENT_MID_SIDE:
            for (uint32_t i = 0; i < blockSize; ++i)
            {
                // For left 7 and right 4 the stream holds mid 5 and side 3: 5 + 1 + 1 restores 7
                // and 5 - 1 restores 4. A negative side works too, because -3 >> 1 rounds down to
                // -2: 5 - 2 + 1 = 4 and 5 + 2 = 7.
                const uint32_t mid = static_cast<uint32_t>(left[i]);
                const uint32_t halfSide = static_cast<uint32_t>(right[i] >> 1);
                left[i] = static_cast<int32_t>(mid + halfSide + (static_cast<uint32_t>(right[i]) & 1u));
                right[i] = static_cast<int32_t>(mid - halfSide);
            }
            break;
        case BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT: break;
    }
}

// Drops a frame whose samples exceed the declared width, such as -32768 to 32767 for 16 bits. A
// matching CRC does not rule this out, since prediction can produce any value. It has to run after
// undoDecorrelation, as a side channel may rightly be one bit wider.
void checkSampleRange(BvacStreamDecoder* decoder)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    const BvacFrameHeader& header = p->frame.header;
    // Every int32_t value is valid at this width, and the limit below could not be tested against
    // anything wider.
    if (header.bitsPerSample >= 32)
        return;
    const int32_t highest = static_cast<int32_t>((1u << (header.bitsPerSample - 1)) - 1u);
    const int32_t lowest = -highest - 1;
    for (uint32_t ch = 0; ch < header.channels; ++ch)
    {
        // A branch-free pass over the block; the rare fault is reported afterwards.
        const int32_t* samples = p->output[ch];
        // Starting from 0 is harmless because 0 lies within every range tested here.
        int32_t smallest = 0;
        int32_t largest = 0;
        for (uint32_t i = 0; i < header.blockSize; ++i)
        {
            smallest = samples[i] < smallest ? samples[i] : smallest;
            largest = samples[i] > largest ? samples[i] : largest;
        }
        if (smallest < lowest || largest > highest)
        {
            // The CRC status is reused for this fault. The loop goes on, so several bad channels
            // send several errors.
            bvacDecoderSendError(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH);
            bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC);
        }
    }
}

// The one way to the client's write callback, for decoded frames and for silence from fillGap. It
// records the frame as the last one even when a seek discards it.
BvacStreamDecoderWriteStatus writeAudioFrame(
    BvacStreamDecoder* decoder, const BvacFrame* frame, const int32_t* const buffer[])
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    // Only a delivery that starts inside the frame needs its subframe descriptions as well.
    p->lastFrame.header = frame->header;
    p->lastFrame.footer = frame->footer;
    p->lastFrameIsSet = true;
    if (p->isSeeking)
    {
        // While seeking, frames that do not contain the target are swallowed and decoding
        // continues. Frames handled in this branch do not enter the MD5.
        const uint64_t first = frame->header.number;
        const uint64_t target = p->targetSample;
        if (target >= first && target < first + frame->header.blockSize)
        {
            p->isSeeking = false;
            // For target 10000 in a frame of 4096 samples starting at 8192, delta is 1808, and the
            // client gets 2288 samples numbered from 10000.
            const uint32_t delta = static_cast<uint32_t>(target - first);
            if (delta == 0)
                return p->writeCallback(decoder, frame, buffer, p->clientData);
            // The full copy brings the subframe descriptions along, but they still describe the
            // untrimmed block; only the header and the buffer pointers are moved.
            p->lastFrame = *frame;
            p->lastFrame.header.blockSize -= delta;
            p->lastFrame.header.number += delta;
            const int32_t* shifted[kBvacMaxChannels] = {};
            for (uint32_t ch = 0; ch < frame->header.channels; ++ch)
                shifted[ch] = buffer[ch] + delta;
            return p->writeCallback(decoder, &p->lastFrame, shifted, p->clientData);
        }
        return BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // Without stream info there is no stored digest to compare with.
    if (! p->hasStreamInfo)
        p->doMd5Checking = false;
    // The width is rounded up to whole bytes, so 12-bit samples are hashed as 2 bytes and 20-bit
    // ones as 3. A failure aborts before the client sees the frame.
    if (p->doMd5Checking
        && ! bvacMd5Accumulate(&p->md5Context, buffer, frame->header.channels, frame->header.blockSize,
            (frame->header.bitsPerSample + 7) / 8))
        return BVAC_STREAM_DECODER_WRITE_STATUS_ABORT;
    return p->writeCallback(decoder, frame, buffer, p->clientData);
}

// Delivers silence for samples missing between the last frame and this one.
bool fillGap(BvacStreamDecoder* decoder)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    const BvacFrameHeader& last = p->lastFrame.header;
    const BvacFrameHeader& current = p->frame.header;
    // For a dropped frame this does nothing. The hole is filled once the next good frame shows how
    // large it is.
    if (! p->lastFrameIsSet || bvacDecoderState(decoder) != BVAC_STREAM_DECODER_READ_FRAME || p->isSeeking)
        return true;
    const uint64_t lastEnd = last.number + last.blockSize;
    // Frames that adjoin or overlap leave no gap, and silence is inserted only between frames of
    // the same format. If the last frame covers 4096 to 8191 and this one starts at 16384, 8192
    // samples are missing.
    if (lastEnd >= current.number || last.sampleRate != current.sampleRate || last.channels != current.channels
        || last.bitsPerSample != current.bitsPerSample || last.blockSize < 16)
        return true;
    uint64_t remaining = current.number - lastEnd;
    // Caps the silence at five seconds or 50 blocks, whichever is less, so that a wild sample
    // number cannot produce endless output. At 44100 Hz with blocks of 4096 the limits are 220500
    // and 204800, and the second applies.
    const uint64_t rateLimit = uint64_t { 5 } * last.sampleRate;
    const uint64_t blockLimit = uint64_t { 50 } * last.blockSize;
    if (remaining > rateLimit)
        remaining = rateLimit;
    if (remaining > blockLimit)
        remaining = blockLimit;
    // Reached when the last frame's sample rate is 0, which makes the limit 0.
    if (remaining == 0)
        return true;

    // These are copied because writeAudioFrame overwrites lastFrame, which last refers to, while
    // the loop below runs.
    const uint32_t blockSize = last.blockSize;
    const uint32_t channels = last.channels;
    int32_t* silence[kBvacMaxChannels] = {};
    bool ok = true;
    for (uint32_t ch = 0; ch < channels && ok; ++ch)
    {
        silence[ch] = static_cast<int32_t*>(bvacCalloc(blockSize, sizeof(int32_t)));
        ok = silence[ch] != nullptr;
    }
    if (ok)
    {
        BvacFrame silent = p->lastFrame;
        silent.footer.crc = 0;
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            // The copied descriptions would otherwise still describe the last real frame, with
            // pointers into decoder buffers that may since have been reused.
            silent.subframes[ch].type = BVAC_SUBFRAME_TYPE_CONSTANT;
            silent.subframes[ch].data.constant.value = 0;
            silent.subframes[ch].wastedBits = 0;
        }
        silent.header.numberType = BVAC_FRAME_NUMBER_TYPE_SAMPLE_NUMBER;
        uint64_t first = lastEnd;
        while (remaining > 0)
        {
            const uint32_t n = remaining < blockSize ? static_cast<uint32_t>(remaining) : blockSize;
            silent.header.number = first;
            silent.header.blockSize = n;
            // The public block size and the sample count are set before the callback runs, so a
            // client that reads them there sees this block's values.
            decoder->publicPart->blockSize = n;
            p->samplesDecoded = first + n;
            if (writeAudioFrame(decoder, &silent, silence) != BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE)
            {
                bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_ABORTED);
                ok = false;
                break;
            }
            first += n;
            remaining -= n;
        }
    }
    else
        bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_MEMORY_ALLOCATION_ERROR);
    for (uint32_t ch = 0; ch < channels; ++ch)
        bvacFree(silence[ch]);
    return ok;
}

// The side channel is a difference and needs one extra bit: two 16-bit samples can differ by up to
// 65535, which takes 17 bits with the sign. The side is channel 1 except in right/side, where it
// comes first.
uint32_t subframeBitsPerSample(const BvacFrameHeader& header, uint32_t channel)
{
    switch (header.channelAssignment)
    {
        case BVAC_CHANNEL_ASSIGNMENT_LEFT_SIDE:
        case BVAC_CHANNEL_ASSIGNMENT_MID_SIDE: return header.bitsPerSample + (channel == 1 ? 1u : 0u);
        case BVAC_CHANNEL_ASSIGNMENT_RIGHT_SIDE: return header.bitsPerSample + (channel == 0 ? 1u : 0u);
        case BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT: break;
    }
    return header.bitsPerSample;
}
} // namespace

// Frees the sample buffers and leaves null pointers and zero capacity, which prepareOutput takes
// as a need to allocate. Subframe descriptions that point into these buffers are stale afterwards.
// The Rice contents are not touched.
void bvacDecoderFreeOutput(BvacStreamDecoder* decoder)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    for (uint32_t ch = 0; ch < kBvacMaxChannels; ++ch)
    {
        bvacFree(p->outputAllocation[ch]);
        bvacFree(p->residual[ch]);
        p->outputAllocation[ch] = nullptr;
        p->output[ch] = nullptr;
        p->residual[ch] = nullptr;
    }
    bvacFree(p->sideSubframe);
    p->sideSubframe = nullptr;
    p->outputCapacity = 0;
    p->outputChannels = 0;
}

// Expects that a byte 0xFF has just been consumed and tests whether the next one completes the
// sync code. False means the input failed; otherwise found tells whether the state is now
// READ_FRAME.
bool bvacDecoderSyncAfterFirstByte(BvacStreamDecoder* decoder, bool* found)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    BvacBitReader* in = p->input;
    *found = false;
    p->headerWarmup[0] = 0xFF;
    uint32_t byte = 0;
    if (! in->readRawUInt32(&byte, 8))
        return false;
    // In the sequence FF FF F8 the second byte is the real start, so it is kept for the next
    // search step.
    if (byte == 0xFF)
    {
        p->lookahead = 0xFF;
        p->cachedLookahead = true;
    }
    else if ((byte >> 1) == 0x7C)
    {
        // Accepts 0xF8 and 0xF9. The lowest bit, the block size strategy, is read later from
        // headerWarmup by readFrameHeader.
        p->headerWarmup[1] = static_cast<uint8_t>(byte);
        bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_READ_FRAME);
        // Two ways back to this spot are kept for a frame that proves damaged: a mark in the bit
        // reader and a stream position for seeking. Position 0 stands for unknown.
        in->setFramesyncLocation();
        uint64_t position = 0;
        p->lastSeenFramesync = decoder->getDecodePosition(&position) ? position : 0;
        *found = true;
    }
    return true;
}

// Scans byte by byte until a sync code is found or the input fails. However many bytes are
// skipped, one call reports LOST_SYNC at most once.
bool bvacDecoderFrameSync(BvacStreamDecoder* decoder)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    BvacBitReader* in = p->input;
    bool firstLoss = true;
    // Sync codes start on byte boundaries, and a frame abandoned midway can leave the reader
    // inside a byte.
    if (! in->isConsumedByteAligned())
    {
        uint32_t padding = 0;
        if (! in->readRawUInt32(&padding, in->bitsLeftForByteAlignment()))
            return false;
    }
    for (;;)
    {
        uint32_t byte = 0;
        if (! bvacDecoderNextByte(p, &byte))
            return false;
        if (byte == 0xFF)
        {
            bool found = false;
            if (! bvacDecoderSyncAfterFirstByte(decoder, &found))
                return false;
            if (found)
                return true;
        }
        if (firstLoss)
        {
            bvacDecoderSendError(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
            firstLoss = false;
        }
    }
}

// Expects the state READ_FRAME and headerWarmup as left by bvacDecoderSyncAfterFirstByte. True
// with delivered unset means the frame was dropped and the search can go on; false means the
// input, an allocation, a seek or the client stopped decoding.
bool bvacDecoderReadFrame(BvacStreamDecoder* decoder, bool* delivered)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    BvacBitReader* in = p->input;
    *delivered = false;

    // Left over from an earlier frame, this flag would make undoDecorrelation use an old side
    // channel.
    p->sideSubframeInUse = false;
    // The frame CRC covers the sync bytes too, but they were consumed before the running CRC was
    // restarted, so they are fed in as its starting value.
    uint16_t seed = bvacCrc16UpdateByte(p->headerWarmup[0], 0);
    seed = bvacCrc16UpdateByte(p->headerWarmup[1], seed);
    in->resetReadCrc16(seed);

    if (! readFrameHeader(decoder))
        return false;
    // A rejected header returns without rewinding, so any byte that readFrameHeader saved as
    // lookahead stays available to the search.
    if (bvacDecoderState(decoder) == BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC)
        return true;
    const BvacFrameHeader& header = p->frame.header;
    if (! prepareOutput(decoder, header.blockSize, header.channels, header.bitsPerSample))
        return false;

    for (uint32_t ch = 0; ch < header.channels; ++ch)
    {
        if (! readSubframe(decoder, ch, subframeBitsPerSample(header, ch)))
        {
            // A frame cut off by the end of the input is treated like a damaged one: the code
            // below goes back to just after its sync code and looks for another frame within it.
            if (bvacDecoderState(decoder) == BVAC_STREAM_DECODER_END_OF_STREAM)
                break;
            return false;
        }
        if (bvacDecoderState(decoder) != BVAC_STREAM_DECODER_READ_FRAME)
            break;
    }

    // Subframes may end inside a byte, while the CRC starts on a byte boundary. The filler bits
    // have to be zero.
    if (bvacDecoderState(decoder) == BVAC_STREAM_DECODER_READ_FRAME && ! in->isConsumedByteAligned())
    {
        uint32_t padding = 0;
        if (! in->readRawUInt32(&padding, in->bitsLeftForByteAlignment()))
        {
            if (bvacDecoderState(decoder) != BVAC_STREAM_DECODER_END_OF_STREAM)
                return false;
        }
        else if (padding != 0)
        {
            bvacDecoderSendError(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
            bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC);
        }
    }

    if (bvacDecoderState(decoder) == BVAC_STREAM_DECODER_READ_FRAME)
    {
        // Taken before the footer is read, because the reader's running CRC would otherwise
        // include the stored checksum itself.
        const uint16_t computed = in->getReadCrc16();
        uint32_t footer = 0;
        if (! in->readRawUInt32(&footer, 16))
        {
            if (bvacDecoderState(decoder) != BVAC_STREAM_DECODER_END_OF_STREAM)
                return false;
        }
        else
        {
            p->frame.footer.crc = static_cast<uint16_t>(footer);
            if (checksumsMatch(computed, footer))
            {
                // Samples are finished only for a frame with a matching CRC. The range check may
                // still move the state to the search, and the frame is then not delivered.
                undoDecorrelation(p);
                checkSampleRange(decoder);
            }
            else
            {
                bvacDecoderSendError(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH);
                bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC);
            }
        }
    }

    // Has to come before this frame's own delivery, while lastFrame still describes the previous
    // one, so that the silence reaches the client in order.
    if (! fillGap(decoder))
        return false;

    if (bvacDecoderState(decoder) == BVAC_STREAM_DECODER_READ_FRAME)
    {
        // Only now, with the frame intact, does the block size from its header become the scale
        // for later frame numbers.
        if (p->nextFixedBlockSize != 0)
            p->fixedBlockSize = p->nextFixedBlockSize;
        BvacStreamDecoderPublic* pub = decoder->publicPart;
        pub->channels = header.channels;
        pub->channelAssignment = header.channelAssignment;
        pub->bitsPerSample = header.bitsPerSample;
        pub->sampleRate = header.sampleRate;
        pub->blockSize = header.blockSize;
        p->samplesDecoded = header.number + header.blockSize;
        if (writeAudioFrame(decoder, &p->frame, p->output) != BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE)
        {
            bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_ABORTED);
            return false;
        }
        *delivered = true;
    }
    else if (bvacDecoderState(decoder) == BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC
             || bvacDecoderState(decoder) == BVAC_STREAM_DECODER_END_OF_STREAM)
    {
        // Resume right after this frame's sync code, so a real frame hidden inside it is found.
        p->cachedLookahead = false;
        // Going back within the buffer is tried first. If the sync code is no longer buffered, the
        // client is asked to seek there, and clear then discards the bytes read from the old
        // position. Without a callback or a known position, the search goes on from where reading
        // stopped.
        if (! in->rewindToAfterLastSeenFramesync() && p->seekCallback != nullptr && p->lastSeenFramesync != 0)
        {
            if (p->seekCallback(decoder, p->lastSeenFramesync, p->clientData) == BVAC_STREAM_DECODER_SEEK_STATUS_ERROR)
            {
                bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_SEEK_ERROR);
                return false;
            }
            in->clear();
        }
    }
    // This also replaces END_OF_STREAM, since the rewound bytes still have to be searched, and it
    // sets up the hunt for the next frame after a delivery.
    bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC);
    return true;
}
