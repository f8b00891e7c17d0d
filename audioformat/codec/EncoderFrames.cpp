// One frame: MD5 of the input, wasted bits, the stereo decorrelation choice, the frame header
// with the codes of RFC 9639, the subframes and the frame CRC.

#include <bit>
#include <type_traits>

#include "audioformat/codec/FormatChecks.h"
#include "audioformat/codec/StreamEncoderPrivate.h"

namespace
{
// Codes 1 to 5 and 8 to 15 name a size outright. Codes 6 and 7 announce that writeFrameHeader
// appends the size less one in 8 or 16 bits: 200 gives code 6 and a stored 199, 1000 gives code 7
// and 999.
uint32_t blockSizeCode(uint32_t blockSize)
{
    switch (blockSize)
    {
        case 192: return 1;
        case 576: return 2;
        case 1152: return 3;
        case 2304: return 4;
        case 4608: return 5;
        case 256: return 8;
        case 512: return 9;
        case 1024: return 10;
        case 2048: return 11;
        case 4096: return 12;
        case 8192: return 13;
        case 16384: return 14;
        case 32768: return 15;
        default: return blockSize <= 256 ? 6 : 7;
    }
}

// Picks a rate code, preferring the table and then the shortest extra field that holds the rate
// exactly. The tests must agree with the fields written in writeFrameHeader.
uint32_t sampleRateCode(uint32_t rate)
{
    switch (rate)
    {
        case 88200: return 1;
        case 176400: return 2;
        case 192000: return 3;
        case 8000: return 4;
        case 16000: return 5;
        case 22050: return 6;
        case 24000: return 7;
        case 32000: return 8;
        case 44100: return 9;
        case 48000: return 10;
        case 96000: return 11;
        default: break;
    }
    // One byte in kHz: 12000 is stored as 12.
    if (rate <= 255000 && rate % 1000 == 0)
        return 12;
    // 16 bits in tens of Hz: 96010 is stored as 9601, though it would be too large for a field in
    // Hz.
    if (rate <= 655350 && rate % 10 == 0)
        return 14;
    // 16 bits in Hz take the rest: 11025 is not a multiple of ten and lands here.
    if (rate <= 65535)
        return 13;
    // Code 0 refers the decoder to the stream info for the rate, as with 65537, which fits none of
    // the fields.
    return 0;
}

uint32_t sampleSizeCode(uint32_t bitsPerSample)
{
    switch (bitsPerSample)
    {
        case 8: return 1;
        case 12: return 2;
        case 16: return 4;
        case 20: return 5;
        case 24: return 6;
        case 32: return 7;
        // Sizes without a code of their own, such as 18 bits, also refer the decoder to the stream
        // info.
        default: return 0;
    }
}

bool writeFrameHeader(BvacBitWriter* w, uint32_t blockSize, uint32_t sampleRate, uint32_t channels,
    uint32_t bitsPerSample, BvacChannelAssignment assignment, uint32_t frameNumber)
{
    const uint32_t sizeCode = blockSizeCode(blockSize);
    const uint32_t rateCode = sampleRateCode(sampleRate);
    // Independent channels are coded as their count less one, so plain stereo is 1. Left/side,
    // right/side and mid/side have the enum values 1 to 3 and become 8, 9 and 10.
    const uint32_t channelCode = assignment == BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT ? channels - 1 : 7u + assignment;
    // Sync code, reserved bit and the fixed blocking strategy.
    if (! w->writeRawUInt32(0xFFF8, 16) || ! w->writeRawUInt32(sizeCode, 4) || ! w->writeRawUInt32(rateCode, 4)
        || ! w->writeRawUInt32(channelCode, 4) || ! w->writeRawUInt32(sampleSizeCode(bitsPerSample), 3)
        || ! w->writeRawUInt32(0, 1) || ! w->writeCodedNumber32(frameNumber))
        return false;
    // The extra fields follow the coded number in a fixed order, block size before sample rate,
    // and are present only if their code announces them.
    if (sizeCode == 6 && ! w->writeRawUInt32(blockSize - 1, 8))
        return false;
    if (sizeCode == 7 && ! w->writeRawUInt32(blockSize - 1, 16))
        return false;
    if (rateCode == 12 && ! w->writeRawUInt32(sampleRate / 1000, 8))
        return false;
    if (rateCode == 13 && ! w->writeRawUInt32(sampleRate, 16))
        return false;
    if (rateCode == 14 && ! w->writeRawUInt32(sampleRate / 10, 16))
        return false;
    // The checksum covers all header bytes before it, so it must be taken after the last optional
    // field.
    uint8_t crc = 0;
    return w->getWriteCrc8(&crc) && w->writeRawUInt32(crc, 8);
}

// Shared trailing zero bits of the block's samples (32-bit, or 64-bit for the 33-bit side),
// shifted out in place.
template <typename Sample>
uint32_t removeWastedBits(Sample* signal, uint32_t count, uint32_t limit)
{
    using Bits = std::make_unsigned_t<Sample>;
    // Combining the samples by OR keeps a low bit at zero only if it is zero in all of them. The
    // loop stops at the first odd sample, since nothing can be shifted out then.
    Bits shared = 0;
    for (uint32_t i = 0; i < count && (shared & 1u) == 0; ++i)
        shared |= static_cast<Bits>(signal[i]);
    // A silent block has no lowest set bit to count, so it is left as it is with no wasted bits.
    if (shared == 0)
        return 0;
    // The samples 12, 20 and -8 share two trailing zeros and become 3, 5 and -2.
    uint32_t wasted = static_cast<uint32_t>(std::countr_zero(shared));
    if (wasted > limit)
        wasted = limit;
    if (wasted > 0)
        for (uint32_t i = 0; i < count; ++i)
            signal[i] >>= wasted;
    return wasted;
}

// Holds what stays fixed for one frame, while the results of the analysis go into the encoder's
// private part. Analysis must come before writing, because writeSubframe only emits the candidate
// already marked as best.
struct FrameCoder
{
    BvacStreamEncoder* encoder;
    BvacStreamEncoderPrivate* p;
    const BvacStreamEncoderPublic* settings;
    uint32_t blockSize;
    uint32_t minPartitionOrder;
    uint32_t maxPartitionOrder;

    // Expects bps with the wasted bits already taken off. The samples come in either signal or
    // signal33, and the other pointer is null.
    void analyse(BvacEncoderCandidates* candidates, uint32_t bps, uint32_t wasted, const int32_t* signal,
        const int64_t* signal33, bool allowConstant)
    {
        BvacChannelAnalysis analysis {};
        analysis.blockSize = blockSize;
        analysis.subframeBps = bps;
        analysis.wastedBits = wasted;
        analysis.signal = signal;
        analysis.signal33 = signal33;
        analysis.minPartitionOrder = minPartitionOrder;
        analysis.maxPartitionOrder = maxPartitionOrder;
        analysis.allowConstant = allowConstant;
        bvacEncoderAnalyseChannel(encoder, analysis, candidates);
    }

    bool isConstant(const BvacEncoderCandidates& c) const
    {
        return c.subframe[c.best].type == BVAC_SUBFRAME_TYPE_CONSTANT;
    }

    void analyseIndependent()
    {
        const uint32_t bps = settings->bitsPerSample;
        // Starts as true, so that in a mono stream the only channel also counts as the last chance
        // and is refused CONSTANT.
        bool earlierConstant = true;
        for (uint32_t ch = 0; ch < settings->channels; ++ch)
        {
            const uint32_t wasted = removeWastedBits(p->signal[ch], blockSize, bps);
            // With the minimum bit rate limited, not every channel of a frame may be CONSTANT.
            const bool allowConstant
                = ! (p->disableConstantSubframes && earlierConstant && ch + 1 == settings->channels);
            analyse(&p->channel[ch], bps - wasted, wasted, p->signal[ch], nullptr, allowConstant);
            earlierConstant = earlierConstant && isConstant(p->channel[ch]);
        }
    }

    // Works on mid and side samples that must already be in their buffers. Shifting the left and
    // right samples in analyseIndependent does not affect them.
    void analyseMidSide()
    {
        const uint32_t bps = settings->bitsPerSample;
        const uint32_t midWasted = removeWastedBits(p->midSideSignal[0], blockSize, bps);
        analyse(&p->midSide[0], bps - midWasted, midWasted, p->midSideSignal[0], nullptr, true);
        const bool allowConstant = ! (p->disableConstantSubframes && isConstant(p->midSide[0]));
        if (bps < 32)
        {
            const uint32_t wasted = removeWastedBits(p->midSideSignal[1], blockSize, bps);
            // The side is a difference of two samples and needs one bit more than they do: 17 bits
            // for 16-bit input.
            analyse(&p->midSide[1], bps + 1 - wasted, wasted, p->midSideSignal[1], nullptr, allowConstant);
            return;
        }
        // The 33-bit side: once a wasted bit is gone it fits the 32-bit kernels.
        const uint32_t wasted = removeWastedBits(p->side33, blockSize, bps);
        if (wasted == 0)
        {
            analyse(&p->midSide[1], 33, 0, nullptr, p->side33, allowConstant);
            return;
        }
        // With at least one bit shifted out, at most 32 significant bits remain, so the narrowing
        // loses nothing.
        for (uint32_t i = 0; i < blockSize; ++i)
            p->midSideSignal[1][i] = static_cast<int32_t>(p->side33[i]);
        analyse(&p->midSide[1], 33 - wasted, wasted, p->midSideSignal[1], nullptr, allowConstant);
    }

    bool writeSubframe(const BvacEncoderCandidates& c)
    {
        return bvacEncoderWriteSubframe(encoder, blockSize, c.subframeBps, &c.subframe[c.best]);
    }

    // Analyses the stereo forms worth trying, picks the smallest, then writes header and
    // subframes.
    bool run()
    {
        const uint32_t period = p->looseMidSideFrames;
        const bool firstOfPeriod = p->looseMidSideFrameCount == 0;
        bool tryIndependent = true;
        bool tryMidSide = false;
        if (p->useMidSide)
        {
            if (! settings->looseMidSideStereo || firstOfPeriod)
                tryMidSide = true;
            else
            {
                // Within a loose period the later frames repeat the kind chosen by the first one,
                // which saves the second analysis.
                tryIndependent = p->lastChannelAssignment == BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT;
                tryMidSide = ! tryIndependent;
            }
        }

        if (tryIndependent)
            analyseIndependent();
        if (tryMidSide)
            analyseMidSide();

        BvacChannelAssignment assignment
            = tryIndependent ? BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT : BVAC_CHANNEL_ASSIGNMENT_MID_SIDE;
        if (tryIndependent && tryMidSide)
        {
            const uint64_t left = p->channel[0].bestBits, right = p->channel[1].bestBits;
            const uint64_t mid = p->midSide[0].bestBits, side = p->midSide[1].bestBits;
            // The order matches the enum values, which lets the index be cast to an assignment.
            // With left 1000, right 900, mid 950 and side 200 the sums are 1900, 1200, 1100 and
            // 1150, so right/side wins.
            const uint64_t sizes[4] = { left + right, left + side, right + side, mid + side };
            uint64_t smallest = sizes[0];
            if (settings->looseMidSideStereo)
            {
                // Loose mode weighs only independent against mid/side, because later frames of the
                // period analyse just one of these pairs and a mixed form needs channels from
                // both. The sums above would give mid/side.
                if (sizes[3] < smallest)
                    assignment = BVAC_CHANNEL_ASSIGNMENT_MID_SIDE;
            }
            else
                for (uint32_t a = 1; a < 4; ++a)
                    if (sizes[a] < smallest)
                    {
                        smallest = sizes[a];
                        assignment = static_cast<BvacChannelAssignment>(a);
                    }
        }
        p->lastChannelAssignment = assignment;

        if (! writeFrameHeader(p->frame, blockSize, settings->sampleRate, settings->channels, settings->bitsPerSample,
                assignment, p->frameNumber))
        {
            bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_FRAMING_ERROR);
            return false;
        }
        bool written = true;
        switch (assignment)
        {
            case BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT:
                for (uint32_t ch = 0; ch < settings->channels && written; ++ch)
                    written = writeSubframe(p->channel[ch]);
                break;
            case BVAC_CHANNEL_ASSIGNMENT_LEFT_SIDE:
                written = writeSubframe(p->channel[0]) && writeSubframe(p->midSide[1]);
                break;
            case BVAC_CHANNEL_ASSIGNMENT_RIGHT_SIDE:
                // The side goes first here: the decoder tells by position which subframe has the
                // extra bit.
                written = writeSubframe(p->midSide[1]) && writeSubframe(p->channel[1]);
                break;
            case BVAC_CHANNEL_ASSIGNMENT_MID_SIDE:
                written = writeSubframe(p->midSide[0]) && writeSubframe(p->midSide[1]);
                break;
        }
        if (! written)
            return false;

        if (settings->looseMidSideStereo && p->useMidSide)
        {
            ++p->looseMidSideFrameCount;
            // With a period of 4 the counter runs 0, 1, 2, 3 and returns to 0, where both forms
            // are tried again.
            if (p->looseMidSideFrameCount >= period)
                p->looseMidSideFrameCount = 0;
        }
        return true;
    }
};
} // namespace

// Encodes one full block from the signal buffers and hands the finished frame to the output. The
// sample count comes from settings->blockSize, so a shorter block needs that value set beforehand.
bool bvacEncoderEncodeFrame(BvacStreamEncoder* encoder)
{
    BvacStreamEncoderPrivate* p = encoder->privatePart;
    const BvacStreamEncoderPublic* settings = encoder->publicPart;
    const uint32_t blockSize = settings->blockSize;

    // Has to run before the coder, which shifts wasted bits out of these same buffers. Sample
    // sizes are rounded up to whole bytes, so 12 bits count as 2 and 20 bits as 3.
    if (settings->doMd5
        && ! bvacMd5Accumulate(&p->md5, p->signal, settings->channels, blockSize, (settings->bitsPerSample + 7) / 8))
    {
        bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_MEMORY_ALLOCATION_ERROR);
        return false;
    }

    uint32_t maxPartitionOrder = bvacFormatMaxRicePartitionOrderFromBlockSize(blockSize);
    if (maxPartitionOrder > settings->maxResidualPartitionOrder)
        maxPartitionOrder = settings->maxResidualPartitionOrder;
    uint32_t minPartitionOrder = settings->minResidualPartitionOrder;
    // The block size may allow less than the configured minimum: if it allows 4 and the settings
    // ask for 5 to 6, both orders become 4.
    if (minPartitionOrder > maxPartitionOrder)
        minPartitionOrder = maxPartitionOrder;

    // The braces fill the fields by position, so this list must follow their order in the struct.
    FrameCoder coder { encoder, p, settings, blockSize, minPartitionOrder, maxPartitionOrder };
    if (! coder.run())
        return false;

    uint16_t crc = 0;
    // Subframes can end inside a byte, so padding comes first. The CRC-16 then covers the frame
    // from its sync code through the padding, and is appended last.
    if (! p->frame->zeroPadToByteBoundary() || ! p->frame->getWriteCrc16(&crc) || ! p->frame->writeRawUInt32(crc, 16))
    {
        bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_MEMORY_ALLOCATION_ERROR);
        return false;
    }
    if (! bvacEncoderOutput(encoder, BVAC_ENCODER_OUTPUT_FRAME, 0, blockSize))
        return false;

    // Counters advance only after the frame has been delivered, and position 0 lets the next block
    // fill the buffers from the start.
    p->position = 0;
    ++p->frameNumber;
    p->streamInfo.totalSamples += blockSize;
    return true;
}
