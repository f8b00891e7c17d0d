/*
 * Runs encoding from settings to finished stream. initStream checks the settings, sizes the
 * buffers and sends the marker and metadata; process gathers samples into blocks; finish encodes
 * the rest, corrects the header and restores the defaults. Output passes through
 * bvacEncoderOutput, which verifies a block, notes its offset and then writes it. The public state
 * ties the steps together: setters need it uninitialised, process needs it OK, and failures such
 * as a refused write are recorded in it. After such a failure finish is still needed to release
 * the buffers.
 */
#include "audioformat/codec/StreamEncoder.h"

#include <cstring>

#include "audioformat/codec/CodecMemory.h"
#include "audioformat/codec/FormatChecks.h"
#include "audioformat/codec/StreamEncoderPrivate.h"

namespace
{
// Starting value for the smallest frame size: the largest number that fits the 3-byte header
// field, so the first smaller frame replaces it in bvacEncoderOutput.
constexpr uint32_t kUnknownMinFrameSize = 0xFFFFFF;

// One preset for setCompressionLevel. The initialisers in kLevels rely on the order of these
// fields, so both must change together.
struct CompressionLevel
{
    bool midSide;
    bool looseMidSide;
    const char* apodization;
    // 0 turns linear prediction off: resizeBuffers then computes no windows and initStream
    // defaults to the shorter block of 1152 samples.
    uint32_t maxLpcOrder;
    // 0 leaves the choice to chooseQlpCoeffPrecision at initStream.
    uint32_t qlpCoeffPrecision;
    bool precisionSearch;
    bool exhaustiveSearch;
    uint32_t minPartitionOrder;
    uint32_t maxPartitionOrder;
};

// Indexed by level, 0 to 8. Level 5, the default, has mid-side without the loose mode, prediction
// order up to 8 and partition order up to 5.
constexpr CompressionLevel kLevels[9] = {
    { false, false, "tukey(5e-1)", 0, 0, false, false, 0, 3 },
    { true, true, "tukey(5e-1)", 0, 0, false, false, 0, 3 },
    { true, false, "tukey(5e-1)", 0, 0, false, false, 0, 3 },
    { false, false, "tukey(5e-1)", 6, 0, false, false, 0, 4 },
    { true, true, "tukey(5e-1)", 8, 0, false, false, 0, 4 },
    { true, false, "tukey(5e-1)", 8, 0, false, false, 0, 5 },
    { true, false, "subdivide_tukey(2)", 8, 0, false, false, 0, 6 },
    { true, false, "subdivide_tukey(2)", 12, 0, false, false, 0, 6 },
    { true, false, "subdivide_tukey(3)", 12, 0, false, false, 0, 6 },
};

// Guards the setters: once initStream has sized the buffers from the settings, a changed setting
// would no longer match them.
bool isUninitialized(const BvacStreamEncoder* encoder)
{
    return encoder->publicPart->state == BVAC_STREAM_ENCODER_UNINITIALIZED;
}

// Needs the uninitialised state, because setCompressionLevel at the end goes through the guarded
// setters and would otherwise change nothing. create and finish both set that state first.
void setDefaults(BvacStreamEncoder* encoder)
{
    BvacStreamEncoderPublic* s = encoder->publicPart;
    s->verify = false;
    s->streamableSubsetOnly = true;
    s->doMd5 = true;
    s->channels = 2;
    s->bitsPerSample = 16;
    s->sampleRate = 44100;
    // 0 means not chosen yet; initStream picks 4096 or 1152 from the prediction order.
    s->blockSize = 0;
    s->numApodizations = bvacParseApodization("tukey(5e-1)", encoder->privatePart->apodizations);
    s->totalSamplesEstimate = 0;
    s->limitMinBitrate = false;
    s->metadata = nullptr;
    s->numMetadataBlocks = 0;
    encoder->setCompressionLevel(5);
}

// Stores the new pointer only on success, so a failure leaves *array as it was. Elements that
// still fit are kept, which finish needs for the samples already collected.
template <typename T>
bool resizeArray(T** array, size_t count)
{
    auto* resized = static_cast<T*>(bvacReallocArray(*array, count, sizeof(T)));
    if (resized == nullptr)
        return false;
    *array = resized;
    return true;
}

void freeCandidates(BvacEncoderCandidates* c)
{
    for (int i = 0; i < 2; ++i)
    {
        bvacFree(c->residual[i]);
        c->residual[i] = nullptr;
        bvacRiceContentsClear(&c->contents[i]);
    }
}

// Pointers are set to null because this can run twice, from finish and again from destroy, and
// because resizeArray starts from whatever they hold.
void freeBuffers(BvacStreamEncoder* encoder)
{
    BvacStreamEncoderPrivate* p = encoder->privatePart;
    for (uint32_t ch = 0; ch < kBvacMaxChannels; ++ch)
    {
        bvacFree(p->signal[ch]);
        p->signal[ch] = nullptr;
        freeCandidates(&p->channel[ch]);
        bvacFree(p->verify.fifo[ch]);
        p->verify.fifo[ch] = nullptr;
    }
    for (int i = 0; i < 2; ++i)
    {
        bvacFree(p->midSideSignal[i]);
        p->midSideSignal[i] = nullptr;
        freeCandidates(&p->midSide[i]);
        bvacRiceContentsClear(&p->residualWork.scratch[i]);
    }
    bvacFree(p->side33);
    p->side33 = nullptr;
    bvacFree(p->windows);
    p->windows = nullptr;
    bvacFree(p->windowedSignal);
    p->windowedSignal = nullptr;
    bvacFree(p->residualWork.partitionSums);
    p->residualWork.partitionSums = nullptr;
    p->capacity = 0;
}

// Residuals get no extra place, since the sample held beyond a block belongs to the next one.
bool resizeCandidates(BvacEncoderCandidates* c, uint32_t blockSize, uint32_t partitionOrder)
{
    for (int i = 0; i < 2; ++i)
        if (! resizeArray(&c->residual[i], blockSize) || ! bvacRiceContentsEnsureSize(&c->contents[i], partitionOrder))
            return false;
    return true;
}

// Sizes every buffer for a block size (keeping the held input) and computes the windows.
bool resizeBuffers(BvacStreamEncoder* encoder, uint32_t blockSize)
{
    // Sample arrays get blockSize + 1 places because process holds one sample beyond the block.
    // finish calls this again with the length of the last block, so a resize can also shrink.
    BvacStreamEncoderPrivate* p = encoder->privatePart;
    const BvacStreamEncoderPublic* s = encoder->publicPart;
    const uint32_t partitionOrder = s->maxResidualPartitionOrder;
    bool ok = true;
    for (uint32_t ch = 0; ch < s->channels && ok; ++ch)
        ok = resizeArray(&p->signal[ch], size_t { blockSize } + 1)
             && resizeCandidates(&p->channel[ch], blockSize, partitionOrder)
             && (! s->verify || resizeArray(&p->verify.fifo[ch], size_t { blockSize } + 1));
    if (ok && p->useMidSide)
    {
        for (int i = 0; i < 2 && ok; ++i)
            ok = resizeArray(&p->midSideSignal[i], size_t { blockSize } + 1)
                 && resizeCandidates(&p->midSide[i], blockSize, partitionOrder);
        // At 32 bits the side signal can need 33 bits, so process puts it in this 64-bit array
        // instead of midSideSignal[1].
        if (ok && s->bitsPerSample == 32)
            ok = resizeArray(&p->side33, size_t { blockSize } + 1);
    }
    // 2 << partitionOrder places are enough for one sum per partition at every order down to 0:
    // order 5 gives 64 places for 32 + 16 + 8 + 4 + 2 + 1 = 63 sums.
    ok = ok && resizeArray(&p->windows, size_t { blockSize } * s->numApodizations)
         && resizeArray(&p->windowedSignal, size_t { blockSize } + 1)
         && resizeArray(&p->residualWork.partitionSums, size_t { 2 } << partitionOrder)
         && bvacRiceContentsEnsureSize(&p->residualWork.scratch[0], partitionOrder)
         && bvacRiceContentsEnsureSize(&p->residualWork.scratch[1], partitionOrder);
    // Nothing is freed here: the state records the failure, and finish releases whatever was
    // already resized.
    if (! ok)
    {
        bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_MEMORY_ALLOCATION_ERROR);
        return false;
    }
    p->capacity = blockSize;
    // A window depends on the block length, so all are computed again at each resize. Window a
    // starts at a * blockSize.
    if (s->maxLpcOrder > 0)
        for (uint32_t a = 0; a < s->numApodizations; ++a)
            bvacComputeWindow(p->apodizations[a], p->windows + size_t { a } * blockSize, blockSize);
    return true;
}

// Longer blocks and wider samples get more bits. 12-bit input gives 2 + 6 = 8, 4-bit input gives 4
// and is raised to 5, and 16-bit input in blocks of 4096 gives 12. Results stay within the 5 to 15
// that initStream demands of a client's own value.
uint32_t chooseQlpCoeffPrecision(uint32_t bitsPerSample, uint32_t blockSize)
{
    if (bitsPerSample < 16)
        return 2 + bitsPerSample / 2 > 5 ? 2 + bitsPerSample / 2 : 5;
    if (bitsPerSample == 16)
    {
        if (blockSize <= 192)
            return 7;
        if (blockSize <= 384)
            return 8;
        if (blockSize <= 576)
            return 9;
        if (blockSize <= 1152)
            return 10;
        if (blockSize <= 2304)
            return 11;
        if (blockSize <= 4608)
            return 12;
        return 13;
    }
    if (blockSize <= 384)
        return 13;
    if (blockSize <= 1152)
        return 14;
    return 15;
}

// Must run after initStream has filled in the block size. Rates up to 48000 have tighter limits: a
// block of 8192 is refused at 44100 but passes the block test at 96000.
bool isStreamable(const BvacStreamEncoderPublic* s)
{
    const uint32_t bps = s->bitsPerSample;
    if (s->blockSize > 16384 || (s->sampleRate <= 48000 && s->blockSize > 4608))
        return false;
    if (! bvacFormatSampleRateIsSubset(s->sampleRate))
        return false;
    if (bps != 8 && bps != 12 && bps != 16 && bps != 20 && bps != 24 && bps != 32)
        return false;
    if (s->maxResidualPartitionOrder > 8)
        return false;
    return ! (s->sampleRate <= 48000 && s->maxLpcOrder > 12);
}

// ----- verification: a private decoder reads back every block the encoder sends ----------------

BvacStreamDecoderReadStatus verifyRead(const BvacStreamDecoder*, uint8_t buffer[], size_t* bytes, void* client)
{
    // Serves the decoder from the block that verifyBlock has placed in v.data, so it works only
    // during a verifyBlock call.
    auto* encoder = static_cast<BvacStreamEncoder*>(client);
    BvacEncoderVerify& v = encoder->privatePart->verify;
    size_t delivered = 0;
    // The marker was merely noted when it was sent, because it is not a block of its own for the
    // decoder; here it goes ahead of the first metadata block.
    if (v.markerPending && *bytes >= sizeof(kBvacStreamMarker))
    {
        std::memcpy(buffer, kBvacStreamMarker, sizeof(kBvacStreamMarker));
        delivered = sizeof(kBvacStreamMarker);
        v.markerPending = false;
    }
    size_t take = *bytes - delivered;
    if (take > v.bytes)
        take = v.bytes;
    if (take > 0)
        std::memcpy(buffer + delivered, v.data, take);
    // The pointer moves with the count, so a second call continues where the first stopped and
    // verifyBlock can see from v.bytes whether everything was taken.
    v.data += take;
    v.bytes -= take;
    delivered += take;
    *bytes = delivered;
    // Delivering nothing is an abort, since no further data can arrive while the decoder is still
    // inside this step.
    return delivered == 0 ? BVAC_STREAM_DECODER_READ_STATUS_ABORT : BVAC_STREAM_DECODER_READ_STATUS_CONTINUE;
}

// Compares a decoded block with the oldest samples in the fifo, which process filled from the
// client's input, and then drops them.
BvacStreamDecoderWriteStatus verifyWrite(
    const BvacStreamDecoder*, const BvacFrame* frame, const int32_t* const buffer[], void* client)
{
    auto* encoder = static_cast<BvacStreamEncoder*>(client);
    BvacStreamEncoderPrivate* p = encoder->privatePart;
    BvacEncoderVerify& v = p->verify;
    const uint32_t channels = frame->header.channels;
    const uint32_t blockSize = frame->header.blockSize;
    // A block longer than the stored input would make the comparison read beyond it, so it is
    // rejected before any sample is touched.
    if (channels != encoder->publicPart->channels || blockSize > v.fifoCount)
    {
        bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_VERIFY_DECODER_ERROR);
        return BVAC_STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    for (uint32_t ch = 0; ch < channels; ++ch)
        if (std::memcmp(buffer[ch], v.fifo[ch], sizeof(int32_t) * blockSize) != 0)
        {
            uint32_t i = 0;
            // Needs no bound, because memcmp has just found a difference in this channel.
            while (buffer[ch][i] == v.fifo[ch][i])
                ++i;
            v.mismatch.absoluteSample = frame->header.number + i;
            v.mismatch.frameNumber = static_cast<uint32_t>(frame->header.number / encoder->publicPart->blockSize);
            v.mismatch.channel = ch;
            v.mismatch.sample = i;
            v.mismatch.expected = v.fifo[ch][i];
            v.mismatch.got = buffer[ch][i];
            bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA);
            return BVAC_STREAM_DECODER_WRITE_STATUS_ABORT;
        }
    // After a full block of 4096 the fifo held 4097 samples; the one held back for the next frame
    // moves to the front.
    const uint32_t rest = v.fifoCount - blockSize;
    for (uint32_t ch = 0; ch < channels; ++ch)
        std::memmove(v.fifo[ch], v.fifo[ch] + blockSize, sizeof(int32_t) * rest);
    v.fifoCount = rest;
    return BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Nothing is compared here: a metadata block passes once the decoder has read it without an error.
void verifyMetadata(const BvacStreamDecoder*, const BvacStreamMetadata*, void*)
{}

// Cannot return a failure, so it leaves one in the encoder's state, where verifyBlock looks after
// the decoder returns.
void verifyError(const BvacStreamDecoder*, BvacStreamDecoderErrorStatus, void* client)
{
    bvacEncoderSetState(static_cast<BvacStreamEncoder*>(client), BVAC_STREAM_ENCODER_VERIFY_DECODER_ERROR);
}

// One block sent has to be exactly one decoder step: processSingle runs once and must use up all
// the bytes. The decoder reads data during the call, so the buffer must not change until it
// returns.
bool verifyBlock(BvacStreamEncoder* encoder, const uint8_t* data, size_t bytes)
{
    BvacEncoderVerify& v = encoder->privatePart->verify;
    v.data = data;
    v.bytes = bytes;
    const bool processed = v.decoder->processSingle();
    const BvacStreamDecoderState decoderState = v.decoder->getState();
    const bool decoderFailed = ! processed || decoderState == BVAC_STREAM_DECODER_END_OF_STREAM
                               || decoderState == BVAC_STREAM_DECODER_ABORTED
                               || decoderState > BVAC_STREAM_DECODER_END_OF_STREAM;
    if (decoderFailed || encoder->publicPart->state != BVAC_STREAM_ENCODER_OK || v.bytes != 0)
    {
        // A mismatch found by verifyWrite keeps its own state, because verify.mismatch holds its
        // details; other failures become a decoder error.
        if (encoder->publicPart->state != BVAC_STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA)
            bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_VERIFY_DECODER_ERROR);
        return false;
    }
    return true;
}

// ----- the final header, rewritten in place when the client can seek -----------------------------

bool writeRaw(BvacStreamEncoder* encoder, const uint8_t* bytes, size_t count)
{
    // Goes straight to the client, past bvacEncoderOutput, so corrections are neither verified nor
    // counted as frames. The 0 says that no samples are included.
    BvacStreamEncoderPrivate* p = encoder->privatePart;
    if (p->writeCallback(encoder, bytes, count, 0, p->frameNumber, p->clientData)
        != BVAC_STREAM_ENCODER_WRITE_STATUS_OK)
    {
        bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_CLIENT_ERROR);
        return false;
    }
    return true;
}

// 0 when the client cannot seek (the update ends quietly), -1 on an error, 1 when positioned.
int seekTo(BvacStreamEncoder* encoder, uint64_t offset)
{
    BvacStreamEncoderPrivate* p = encoder->privatePart;
    const BvacStreamEncoderSeekStatus status = p->seekCallback(encoder, offset, p->clientData);
    if (status == BVAC_STREAM_ENCODER_SEEK_STATUS_OK)
        return 1;
    if (status == BVAC_STREAM_ENCODER_SEEK_STATUS_ERROR)
    {
        bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_CLIENT_ERROR);
        return -1;
    }
    return 0;
}

// Writes the low bytes of value, highest first, and drops anything above: with bytes = 3, 4096
// becomes 00 10 00. The sample total relies on this for its low 32 bits.
void putBigEndian(uint8_t* out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// Called when checksum, totals and frame sizes are final. Each part is reached by its own seek,
// and the first seek that does not succeed ends the update. An unsupported seek leaves the state
// OK, so finish can still succeed.
void updateHeaderInPlace(BvacStreamEncoder* encoder)
{
    BvacStreamEncoderPrivate* p = encoder->privatePart;
    const BvacStreamInfo& info = p->streamInfo;
    // Start of the block's contents, past its 4-byte header; the field offsets below count from
    // here.
    const uint64_t body = p->streamInfoOffset + 4;

    int positioned = seekTo(encoder, body + 18);
    if (positioned <= 0 || ! writeRaw(encoder, info.md5sum, 16))
        return;

    uint8_t totals[5];
    // The field has 36 bits, so a larger total is written as 0 instead of being cut to a wrong
    // number.
    const uint64_t total = info.totalSamples < (uint64_t { 1 } << 36) ? info.totalSamples : 0;
    // Two fields share this byte: the low four bits of bitsPerSample - 1, then the top four bits
    // of the total. 16-bit audio gives 15, hence F0 for totals below 2^32. The remaining bit of
    // the sample size lies in the byte before, which is not rewritten.
    totals[0] = static_cast<uint8_t>(((info.bitsPerSample - 1) & 0x0Fu) << 4 | ((total >> 32) & 0x0Fu));
    putBigEndian(totals + 1, total, 4);
    positioned = seekTo(encoder, body + 13);
    if (positioned <= 0 || ! writeRaw(encoder, totals, 5))
        return;

    uint8_t frameSizes[6];
    putBigEndian(frameSizes, info.minFrameSize, 3);
    putBigEndian(frameSizes + 3, info.maxFrameSize, 3);
    positioned = seekTo(encoder, body + 4);
    if (positioned <= 0 || ! writeRaw(encoder, frameSizes, 6))
        return;

    BvacSeekTable* table = p->seekTable;
    // An offset of 0 means that no position was noted when the table was sent, so there is nowhere
    // to write it.
    if (table == nullptr || table->numPoints == 0 || p->seekTableOffset == 0)
        return;
    // fillSeekPoints may have moved several targets to the same frame start, so the table is
    // sorted before it goes out.
    bvacFormatSeekTableSort(table);
    positioned = seekTo(encoder, p->seekTableOffset + 4);
    if (positioned <= 0)
        return;
    // The points follow one another in the stream, so the single seek above serves them all.
    for (uint32_t i = 0; i < table->numPoints; ++i)
    {
        uint8_t point[kBvacSeekPointLength];
        putBigEndian(point, table->points[i].sampleNumber, 8);
        putBigEndian(point + 8, table->points[i].streamOffset, 8);
        putBigEndian(point + 16, table->points[i].frameSamples, 2);
        if (! writeRaw(encoder, point, sizeof(point)))
            return;
    }
}

// Turns seek targets into real positions as a frame goes out. totalSamples must still count only
// the samples before this frame. With 4096 samples before it and 4096 in it, last is 8191, and a
// target of 5000 becomes sample 4096 at this frame's offset.
void fillSeekPoints(BvacStreamEncoderPrivate* p, uint64_t position, uint32_t samples)
{
    BvacSeekTable* table = p->seekTable;
    const uint64_t first = p->streamInfo.totalSamples;
    const uint64_t last = first + samples - 1;
    for (uint32_t i = p->firstSeekPointToCheck; i < table->numPoints; ++i)
    {
        BvacSeekPoint& point = table->points[i];
        // Targets are expected in rising order, so the first one past this frame waits for a later
        // frame and ends the search.
        if (point.sampleNumber > last)
            break;
        if (point.sampleNumber >= first)
        {
            point.sampleNumber = first;
            // Offsets count from the first audio frame, not from the start of the stream.
            point.streamOffset = position - p->audioOffset;
            point.frameSamples = samples;
        }
        // A settled point is not visited again, so later frames neither move it nor search through
        // it.
        p->firstSeekPointToCheck = i + 1;
    }
}

// Takes the bit writer's result as an argument so that filling and sending fit one expression. A
// failed fill becomes a framing error and nothing is sent. The sample count is 0 because only
// headers come through here.
bool sendBlock(BvacStreamEncoder* encoder, BvacEncoderOutputKind kind, uint32_t metadataType, bool written)
{
    if (! written)
    {
        bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_FRAMING_ERROR);
        return false;
    }
    return bvacEncoderOutput(encoder, kind, metadataType, 0);
}

// Sends each header as a separate output, so that bvacEncoderOutput can note the offset of the
// blocks to be corrected later.
BvacStreamEncoderInitStatus writeStreamHeader(BvacStreamEncoder* encoder)
{
    BvacStreamEncoderPrivate* p = encoder->privatePart;
    const BvacStreamEncoderPublic* s = encoder->publicPart;
    BvacBitWriter* w = p->frame;

    if (! sendBlock(encoder, BVAC_ENCODER_OUTPUT_MARKER, 0, w->writeByteBlock(kBvacStreamMarker, 4)))
        return BVAC_STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;

    BvacStreamInfo& info = p->streamInfo;
    std::memset(&info, 0, sizeof(info));
    info.minBlockSize = info.maxBlockSize = s->blockSize;
    info.sampleRate = s->sampleRate;
    info.channels = s->channels;
    info.bitsPerSample = s->bitsPerSample;
    // Only the estimate is known at this point, and it is what remains in the stream if the client
    // cannot seek.
    info.totalSamples = s->totalSamplesEstimate;
    if (! sendBlock(encoder, BVAC_ENCODER_OUTPUT_METADATA, BVAC_METADATA_TYPE_STREAMINFO,
            bvacEncoderWriteStreamInfoBlock(w, &info, false)))
        return BVAC_STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
    bvacMd5Init(&p->md5);
    // From here the record holds running values. This waits until the block is out, so the stream
    // got a frame size of 0 rather than the starting value, and the total restarts at 0, as
    // fillSeekPoints needs.
    info.minFrameSize = kUnknownMinFrameSize;
    info.totalSamples = 0;

    bool haveVorbisComment = false;
    for (uint32_t i = 0; i < s->numMetadataBlocks; ++i)
        haveVorbisComment |= s->metadata[i]->type == BVAC_METADATA_TYPE_VORBIS_COMMENT;
    // A client's own comment block replaces the empty one. Exactly one block may be marked as
    // last: the empty comment only when no client blocks follow it.
    if (! haveVorbisComment
        && ! sendBlock(encoder, BVAC_ENCODER_OUTPUT_METADATA, BVAC_METADATA_TYPE_VORBIS_COMMENT,
            bvacEncoderWriteEmptyVorbisComment(w, s->numMetadataBlocks == 0)))
        return BVAC_STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
    for (uint32_t i = 0; i < s->numMetadataBlocks; ++i)
    {
        const BvacStreamMetadata* block = s->metadata[i];
        if (! sendBlock(encoder, BVAC_ENCODER_OUTPUT_METADATA, block->type,
                bvacEncoderWriteMetadataBlock(w, block, i + 1 == s->numMetadataBlocks)))
            return BVAC_STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
    }

    // With all headers out, the position told now is where the audio begins. If it stays 0,
    // bvacEncoderOutput fills no seek points.
    if (p->tellCallback != nullptr)
    {
        const BvacStreamEncoderTellStatus status = p->tellCallback(encoder, &p->audioOffset, p->clientData);
        if (status == BVAC_STREAM_ENCODER_TELL_STATUS_ERROR)
        {
            bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_CLIENT_ERROR);
            return BVAC_STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
        }
        if (status != BVAC_STREAM_ENCODER_TELL_STATUS_OK)
            p->audioOffset = 0;
    }
    return BVAC_STREAM_ENCODER_INIT_STATUS_OK;
}
} // namespace

// Passes on whatever stands in the bit writer as one block. Verification comes before writing, so
// a block that fails it does not reach the client.
bool bvacEncoderOutput(BvacStreamEncoder* encoder, BvacEncoderOutputKind kind, uint32_t metadataType, uint32_t samples)
{
    BvacStreamEncoderPrivate* p = encoder->privatePart;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    if (! p->frame->getBuffer(&bytes, &count))
    {
        bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_MEMORY_ALLOCATION_ERROR);
        return false;
    }

    if (encoder->publicPart->verify)
    {
        if (kind == BVAC_ENCODER_OUTPUT_MARKER)
            p->verify.markerPending = true;
        else if (! verifyBlock(encoder, bytes, count))
            return false;
    }

    // Asked before the write, so the answer is where this block starts. A client that cannot tell
    // just leaves the offsets unset.
    if (p->tellCallback != nullptr)
    {
        uint64_t position = 0;
        const BvacStreamEncoderTellStatus status = p->tellCallback(encoder, &position, p->clientData);
        if (status == BVAC_STREAM_ENCODER_TELL_STATUS_ERROR)
        {
            bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_CLIENT_ERROR);
            return false;
        }
        if (status == BVAC_STREAM_ENCODER_TELL_STATUS_OK)
        {
            // Only the first seek table has its offset kept. Frames need a known audioOffset,
            // because seek points are relative to it.
            if (kind == BVAC_ENCODER_OUTPUT_METADATA && metadataType == BVAC_METADATA_TYPE_STREAMINFO)
                p->streamInfoOffset = position;
            else if (kind == BVAC_ENCODER_OUTPUT_METADATA && metadataType == BVAC_METADATA_TYPE_SEEKTABLE
                     && p->seekTableOffset == 0)
                p->seekTableOffset = position;
            else if (kind == BVAC_ENCODER_OUTPUT_FRAME && p->audioOffset != 0 && p->seekTable != nullptr)
                fillSeekPoints(p, position, samples);
        }
    }

    if (p->writeCallback(encoder, bytes, count, samples, p->frameNumber, p->clientData)
        != BVAC_STREAM_ENCODER_WRITE_STATUS_OK)
    {
        bvacEncoderSetState(encoder, BVAC_STREAM_ENCODER_CLIENT_ERROR);
        return false;
    }
    // The bytes came from this writer, so it is emptied only after the client has received them.
    p->frame->clear();
    // Headers are left out, since the recorded sizes describe audio frames alone.
    if (kind == BVAC_ENCODER_OUTPUT_FRAME)
    {
        const auto frameBytes = static_cast<uint32_t>(count);
        if (frameBytes < p->streamInfo.minFrameSize)
            p->streamInfo.minFrameSize = frameBytes;
        if (frameBytes > p->streamInfo.maxFrameSize)
            p->streamInfo.maxFrameSize = frameBytes;
    }
    return true;
}

// The zeroed memory gives null pointers and zero counts, which resizeArray and freeBuffers rely on
// before the first stream.
BvacStreamEncoder* BvacStreamEncoder::create()
{
    auto* encoder = static_cast<BvacStreamEncoder*>(bvacCalloc(1, sizeof(BvacStreamEncoder)));
    if (encoder == nullptr)
        return nullptr;
    encoder->publicPart = static_cast<BvacStreamEncoderPublic*>(bvacCalloc(1, sizeof(BvacStreamEncoderPublic)));
    encoder->privatePart = static_cast<BvacStreamEncoderPrivate*>(bvacCalloc(1, sizeof(BvacStreamEncoderPrivate)));
    if (encoder->publicPart != nullptr && encoder->privatePart != nullptr)
        encoder->privatePart->frame = BvacBitWriter::create();
    // Either record may be the allocation that failed, so privatePart is tested before its frame
    // is read, here and in the clean-up.
    if (encoder->publicPart == nullptr || encoder->privatePart == nullptr || encoder->privatePart->frame == nullptr)
    {
        if (encoder->privatePart != nullptr)
            BvacBitWriter::destroy(encoder->privatePart->frame);
        bvacFree(encoder->publicPart);
        bvacFree(encoder->privatePart);
        bvacFree(encoder);
        return nullptr;
    }
    BvacStreamEncoderPrivate* p = encoder->privatePart;
    for (auto& c : p->channel)
        for (auto& contents : c.contents)
            bvacRiceContentsInit(&contents);
    for (auto& c : p->midSide)
        for (auto& contents : c.contents)
            bvacRiceContentsInit(&contents);
    for (auto& contents : p->residualWork.scratch)
        bvacRiceContentsInit(&contents);
    encoder->publicPart->state = BVAC_STREAM_ENCODER_UNINITIALIZED;
    setDefaults(encoder);
    return encoder;
}

// Accepts null. A stream still open is dropped, not completed, so call finish first to keep the
// last samples.
void BvacStreamEncoder::destroy(BvacStreamEncoder* encoder)
{
    if (encoder == nullptr)
        return;
    BvacStreamEncoderPrivate* p = encoder->privatePart;
    // Makes finish encode nothing more and leave the client's callbacks alone.
    p->isBeingDeleted = true;
    encoder->finish();
    // The decoder survives finish so that it can serve further streams, and is therefore released
    // only here, after finish has used it.
    BvacStreamDecoder::destroy(p->verify.decoder);
    freeBuffers(encoder);
    BvacBitWriter::destroy(p->frame);
    bvacFree(encoder->privatePart);
    bvacFree(encoder->publicPart);
    bvacFree(encoder);
}

// Values are stored without a check. initStream judges them together, because limits depend on one
// another, such as the block size on the prediction order.
#define BVAC_ENCODER_SETTER(name, type, field)                                                                         \
    bool BvacStreamEncoder::name(type value)                                                                           \
    {                                                                                                                  \
        if (! isUninitialized(this))                                                                                   \
            return false;                                                                                              \
        publicPart->field = value;                                                                                     \
        return true;                                                                                                   \
    }

BVAC_ENCODER_SETTER(setVerify, bool, verify)
BVAC_ENCODER_SETTER(setStreamableSubset, bool, streamableSubsetOnly)
BVAC_ENCODER_SETTER(setDoMd5, bool, doMd5)
BVAC_ENCODER_SETTER(setChannels, uint32_t, channels)
BVAC_ENCODER_SETTER(setBitsPerSample, uint32_t, bitsPerSample)
BVAC_ENCODER_SETTER(setSampleRate, uint32_t, sampleRate)
BVAC_ENCODER_SETTER(setBlockSize, uint32_t, blockSize)
BVAC_ENCODER_SETTER(setDoMidSideStereo, bool, doMidSideStereo)
BVAC_ENCODER_SETTER(setLooseMidSideStereo, bool, looseMidSideStereo)
BVAC_ENCODER_SETTER(setMaxLpcOrder, uint32_t, maxLpcOrder)
BVAC_ENCODER_SETTER(setQlpCoeffPrecision, uint32_t, qlpCoeffPrecision)
BVAC_ENCODER_SETTER(setDoQlpCoeffPrecSearch, bool, doQlpCoeffPrecSearch)
BVAC_ENCODER_SETTER(setDoExhaustiveModelSearch, bool, doExhaustiveModelSearch)
BVAC_ENCODER_SETTER(setMinResidualPartitionOrder, uint32_t, minResidualPartitionOrder)
BVAC_ENCODER_SETTER(setMaxResidualPartitionOrder, uint32_t, maxResidualPartitionOrder)
BVAC_ENCODER_SETTER(setTotalSamplesEstimate, uint64_t, totalSamplesEstimate)
BVAC_ENCODER_SETTER(setLimitMinBitrate, bool, limitMinBitrate)

#undef BVAC_ENCODER_SETTER

bool BvacStreamEncoder::setApodization(const char* windows)
{
    // Replaces the former set of windows. The parsed windows go to the private record and their
    // count to the public one, so the two must change together.
    if (! isUninitialized(this))
        return false;
    publicPart->numApodizations = bvacParseApodization(windows, privatePart->apodizations);
    return true;
}

// Overwrites several settings at once, so individual choices have to be made after this call.
// Levels above 8 count as 8.
bool BvacStreamEncoder::setCompressionLevel(uint32_t level)
{
    if (! isUninitialized(this))
        return false;
    const CompressionLevel& l = kLevels[level > 8 ? 8 : level];
    bool ok = setDoMidSideStereo(l.midSide);
    ok &= setLooseMidSideStereo(l.looseMidSide);
    ok &= setApodization(l.apodization);
    ok &= setMaxLpcOrder(l.maxLpcOrder);
    ok &= setQlpCoeffPrecision(l.qlpCoeffPrecision);
    ok &= setDoQlpCoeffPrecSearch(l.precisionSearch);
    ok &= setDoExhaustiveModelSearch(l.exhaustiveSearch);
    ok &= setMinResidualPartitionOrder(l.minPartitionOrder);
    ok &= setMaxResidualPartitionOrder(l.maxPartitionOrder);
    return ok;
}

// Keeps the client's array, not a copy, so the blocks must stay valid through the stream. finish
// clears the pointer, and metadata has to be given again for the next stream.
bool BvacStreamEncoder::setMetadata(BvacStreamMetadata** blocks, uint32_t count)
{
    if (! isUninitialized(this))
        return false;
    publicPart->metadata = blocks;
    publicPart->numMetadataBlocks = count;
    return true;
}

BvacStreamEncoderState BvacStreamEncoder::getState() const
{
    return publicPart->state;
}
uint32_t BvacStreamEncoder::getChannels() const
{
    return publicPart->channels;
}
uint32_t BvacStreamEncoder::getBitsPerSample() const
{
    return publicPart->bitsPerSample;
}
uint32_t BvacStreamEncoder::getSampleRate() const
{
    return publicPart->sampleRate;
}
// 0 before initStream means that the size is still to be chosen.
uint32_t BvacStreamEncoder::getBlockSize() const
{
    return publicPart->blockSize;
}
uint32_t BvacStreamEncoder::getMaxLpcOrder() const
{
    return publicPart->maxLpcOrder;
}
uint32_t BvacStreamEncoder::getQlpCoeffPrecision() const
{
    return publicPart->qlpCoeffPrecision;
}
bool BvacStreamEncoder::getDoMidSideStereo() const
{
    return publicPart->doMidSideStereo;
}
bool BvacStreamEncoder::getLooseMidSideStereo() const
{
    return publicPart->looseMidSideStereo;
}

// The result points to the encoder's own array, whose contents change with setApodization,
// setCompressionLevel and finish.
const BvacApodizationSpec* BvacStreamEncoder::getApodizations(uint32_t* count) const
{
    *count = publicPart->numApodizations;
    return privatePart->apodizations;
}

// Also answers uninitialised when verification is off or no decoder has been made yet.
BvacStreamDecoderState BvacStreamEncoder::getVerifyDecoderState() const
{
    if (publicPart->verify && privatePart->verify.decoder != nullptr)
        return privatePart->verify.decoder->getState();
    return BVAC_STREAM_DECODER_UNINITIALIZED;
}

// finish does not clear these details, so they can be read after it; initStream does.
BvacStreamEncoderVerifyMismatch BvacStreamEncoder::getVerifyMismatch() const
{
    return privatePart->verify.mismatch;
}

// Works in stages: check and complete the settings, reset the running values, then prepare buffers
// and verification and send the headers. A refused setting returns with the state still
// uninitialised, so it can be corrected and tried again. Once the state has moved to OK, a failure
// needs finish to clean up.
BvacStreamEncoderInitStatus BvacStreamEncoder::initStream(BvacStreamEncoderWriteCallback writeCallback,
    BvacStreamEncoderSeekCallback seekCallback, BvacStreamEncoderTellCallback tellCallback,
    BvacStreamEncoderMetadataCallback metadataCallback, void* clientData)
{
    BvacStreamEncoderPublic* s = publicPart;
    BvacStreamEncoderPrivate* p = privatePart;
    if (s->state != BVAC_STREAM_ENCODER_UNINITIALIZED)
        return BVAC_STREAM_ENCODER_INIT_STATUS_ALREADY_INITIALIZED;
    if (writeCallback == nullptr)
        return BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_CALLBACKS;

    if (s->channels == 0 || s->channels > kBvacMaxChannels)
        return BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS;
    // Mid-side needs exactly two channels, and the loose mode needs mid-side, so both are switched
    // off here instead of being refused.
    if (s->channels != 2)
        s->doMidSideStereo = false;
    if (! s->doMidSideStereo)
        s->looseMidSideStereo = false;
    if (s->bitsPerSample < 4 || s->bitsPerSample > 32)
        return BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_BITS_PER_SAMPLE;
    if (! bvacFormatSampleRateIsValid(s->sampleRate))
        return BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE;
    // Has to come before the limit checks and the coefficient precision, which both depend on the
    // block size.
    if (s->blockSize == 0)
        s->blockSize = s->maxLpcOrder > 0 ? 4096 : 1152;
    if (s->blockSize < 16 || s->blockSize > kBvacMaxBlockSize)
        return BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_BLOCK_SIZE;
    if (s->maxLpcOrder > kBvacMaxLpcOrder)
        return BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_MAX_LPC_ORDER;
    if (s->blockSize < s->maxLpcOrder)
        return BVAC_STREAM_ENCODER_INIT_STATUS_BLOCK_SIZE_TOO_SMALL_FOR_LPC_ORDER;
    if (s->qlpCoeffPrecision == 0)
        s->qlpCoeffPrecision = chooseQlpCoeffPrecision(s->bitsPerSample, s->blockSize);
    else if (s->qlpCoeffPrecision < 5 || s->qlpCoeffPrecision > 15)
        return BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_QLP_COEFF_PRECISION;
    if (s->streamableSubsetOnly && ! isStreamable(s))
        return BVAC_STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE;
    // Partition orders that are too high are lowered, not refused: a minimum of 6 with a maximum
    // of 4 becomes 4.
    if (s->maxResidualPartitionOrder > kBvacMaxRicePartitionOrder)
        s->maxResidualPartitionOrder = kBvacMaxRicePartitionOrder;
    if (s->minResidualPartitionOrder > s->maxResidualPartitionOrder)
        s->minResidualPartitionOrder = s->maxResidualPartitionOrder;
    // Also sets p->seekTable, which is filled as frames go out and written again by
    // updateHeaderInPlace.
    if (! bvacEncoderMetadataIsValid(s, &p->seekTable))
        return BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_METADATA;

    p->position = 0;
    p->frameNumber = 0;
    p->useMidSide = s->doMidSideStereo;
    p->disableConstantSubframes = s->limitMinBitrate;
    p->lastChannelAssignment = BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT;
    p->looseMidSideFrameCount = 0;
    // The number of frames in about 0.4 seconds, rounded: 44100 Hz in blocks of 4096 gives 4.31 +
    // 0.5, cut to 4. Long blocks at low rates would give 0, so at least one frame is used.
    p->looseMidSideFrames = static_cast<uint32_t>(static_cast<double>(s->sampleRate) * 0.4 / s->blockSize + 0.5);
    if (p->looseMidSideFrames == 0)
        p->looseMidSideFrames = 1;

    bvacCpuInfo(&p->cpu);
    bvacChooseEncoderKernels(&p->cpu, s->maxLpcOrder, &p->kernels);
    p->residualWork.sumsKernel = p->kernels.partitionSums;

    // Must be set before the headers go out, because verifyBlock treats any other state as a
    // failure. From here the setters refuse changes.
    s->state = BVAC_STREAM_ENCODER_OK;
    p->writeCallback = writeCallback;
    p->seekCallback = seekCallback;
    p->tellCallback = tellCallback;
    p->metadataCallback = metadataCallback;
    p->clientData = clientData;

    if (! resizeBuffers(this, s->blockSize))
        return BVAC_STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
    if (! p->frame->init())
    {
        s->state = BVAC_STREAM_ENCODER_MEMORY_ALLOCATION_ERROR;
        return BVAC_STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
    }

    if (s->verify)
    {
        BvacEncoderVerify& v = p->verify;
        v.fifoCount = 0;
        v.markerPending = false;
        // A decoder left from an earlier stream is used again.
        if (v.decoder == nullptr)
            v.decoder = BvacStreamDecoder::create();
        // The encoder passes itself as client data, which is how the verify callbacks reach its
        // fifo and state.
        if (v.decoder == nullptr
            || v.decoder->initStream(
                   verifyRead, nullptr, nullptr, nullptr, nullptr, verifyWrite, verifyMetadata, verifyError, this)
                   != BVAC_STREAM_DECODER_INIT_STATUS_OK)
        {
            s->state = BVAC_STREAM_ENCODER_VERIFY_DECODER_ERROR;
            return BVAC_STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
        }
    }
    p->verify.mismatch = {};

    // Reset before the headers are sent, since bvacEncoderOutput notes offsets while they go out
    // and 0 stands for not known.
    p->firstSeekPointToCheck = 0;
    p->streamInfoOffset = 0;
    p->seekTableOffset = 0;
    p->audioOffset = 0;
    return writeStreamHeader(this);
}

// Takes any number of samples and cuts them into blocks. With blocks of 4096, a first call with
// 10000 samples takes 4097, 4096 and 1807, encodes two blocks and leaves 1808 samples waiting.
bool BvacStreamEncoder::process(const int32_t* const buffer[], uint32_t samples)
{
    BvacStreamEncoderPublic* s = publicPart;
    BvacStreamEncoderPrivate* p = privatePart;
    if (s->state != BVAC_STREAM_ENCODER_OK)
        return false;
    const uint32_t channels = s->channels;
    const uint32_t blockSize = s->blockSize;
    // 16 bits give -32768 to 32767. 64-bit arithmetic keeps the shift in range for 32-bit samples
    // too.
    const int64_t highest = (int64_t { 1 } << (s->bitsPerSample - 1)) - 1;
    const int64_t lowest = -highest - 1;
    uint32_t done = 0;
    while (done < samples)
    {
        // position is at most blockSize here, so n is at least 1 and the loop always advances.
        uint32_t n = blockSize + 1 - p->position;
        if (n > samples - done)
            n = samples - done;
        // All channels are checked before any is copied, so a refused part is not half stored.
        // Parts taken earlier in the same call stay.
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            if (buffer[ch] == nullptr)
                return false;
            const int32_t* in = buffer[ch] + done;
            // At 32 bits every int32_t value is in range, so there is nothing to test.
            if (s->bitsPerSample < 32)
                for (uint32_t i = 0; i < n; ++i)
                    if (in[i] < lowest || in[i] > highest)
                    {
                        s->state = BVAC_STREAM_ENCODER_CLIENT_ERROR;
                        return false;
                    }
        }
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            std::memcpy(p->signal[ch] + p->position, buffer[ch] + done, sizeof(int32_t) * n);
            if (s->verify)
                std::memcpy(p->verify.fifo[ch] + p->verify.fifoCount, buffer[ch] + done, sizeof(int32_t) * n);
        }
        // Only verifyWrite lowers this count, as frames are decoded; the code below resets
        // position alone.
        if (s->verify)
            p->verify.fifoCount += n;
        if (p->useMidSide)
        {
            const int32_t* left = buffer[0] + done;
            const int32_t* right = buffer[1] + done;
            int32_t* mid = p->midSideSignal[0] + p->position;
            if (s->bitsPerSample < 32)
            {
                int32_t* side = p->midSideSignal[1] + p->position;
                for (uint32_t i = 0; i < n; ++i)
                {
                    side[i] = left[i] - right[i];
                    // Halving loses nothing, because sum and side share their lowest bit. Left 5
                    // and right 2 give side 3 and mid 3; twice mid plus the low bit of side is 7
                    // again, and sum and side give back both channels.
                    mid[i] = (left[i] + right[i]) >> 1;
                }
            }
            else
            {
                // The difference of two 32-bit samples can need 33 bits. The sum is also formed in
                // 64 bits, but fits 32 again after the shift.
                int64_t* side = p->side33 + p->position;
                for (uint32_t i = 0; i < n; ++i)
                {
                    side[i] = int64_t { left[i] } - right[i];
                    mid[i] = static_cast<int32_t>((int64_t { left[i] } + right[i]) >> 1);
                }
            }
        }
        p->position += n;
        done += n;

        // The sample beyond a full block is held back, so the last block is always encoded by
        // finish even when the input ends on a block boundary.
        if (p->position > blockSize)
        {
            if (! bvacEncoderEncodeFrame(this))
                return false;
            // The sample at index blockSize was not part of the frame and opens the next block.
            // Its mid and side values move along, as they are not computed again.
            for (uint32_t ch = 0; ch < channels; ++ch)
                p->signal[ch][0] = p->signal[ch][blockSize];
            if (p->useMidSide)
            {
                p->midSideSignal[0][0] = p->midSideSignal[0][blockSize];
                if (s->bitsPerSample < 32)
                    p->midSideSignal[1][0] = p->midSideSignal[1][blockSize];
                else
                    p->side33[0] = p->side33[blockSize];
            }
            // The held sample keeps position above 0 for the rest of the stream, which is how
            // finish knows that there is a last block.
            p->position = 1;
        }
    }
    return true;
}

// The order is fixed: last block, checksum, header, metadata callback, verification, release. If
// the state is already an error, nothing more is encoded or corrected, but everything is still
// released.
bool BvacStreamEncoder::finish()
{
    BvacStreamEncoderPublic* s = publicPart;
    BvacStreamEncoderPrivate* p = privatePart;
    if (s->state == BVAC_STREAM_ENCODER_UNINITIALIZED)
    {
        // No stream is open, so only the metadata pointer is dropped and the other settings stay.
        s->metadata = nullptr;
        s->numMetadataBlocks = 0;
        return true;
    }

    bool error = false;
    if (s->state == BVAC_STREAM_ENCODER_OK && ! p->isBeingDeleted && p->position > 0)
    {
        // The last block has 1 to blockSize samples. With blocks of 4096, 8192 samples leave a
        // full 4096 for this point, while 8193 leave just 1.
        s->blockSize = p->position;
        // A failed resize is a failure of the whole stream: the last samples would be lost.
        error = ! resizeBuffers(this, s->blockSize) || ! bvacEncoderEncodeFrame(this);
    }
    // Comes after the last frame and before the header update, which writes this sum into the
    // stream.
    if (s->doMd5)
        bvacMd5Final(&p->md5, p->streamInfo.md5sum);

    if (! p->isBeingDeleted && s->state == BVAC_STREAM_ENCODER_OK)
    {
        if (p->seekCallback != nullptr)
            updateHeaderInPlace(this);
        // The state is tested again because the header update may have recorded a client error. A
        // client that cannot seek gets the final values only through this callback.
        if (s->state == BVAC_STREAM_ENCODER_OK && p->metadataCallback != nullptr)
            p->metadataCallback(this, &p->streamInfo, p->clientData);
    }
    if (s->verify && p->verify.decoder != nullptr)
    {
        // Finished even after an error, because the decoder is kept for the next stream. Its
        // result counts only if nothing failed before, so the first cause is preserved.
        const bool decoderFinished = p->verify.decoder->finish();
        if (! decoderFinished && ! p->isBeingDeleted && s->state == BVAC_STREAM_ENCODER_OK)
            s->state = BVAC_STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA;
    }
    error = error || s->state != BVAC_STREAM_ENCODER_OK;

    // Only the memory for this stream goes; the bit writer and the verification decoder themselves
    // stay until destroy.
    freeBuffers(this);
    p->frame->release();
    p->seekTable = nullptr;
    if (! error)
        s->state = BVAC_STREAM_ENCODER_UNINITIALIZED;
    // Settings return to their defaults; setters need the uninitialised state for that.
    const BvacStreamEncoderState kept = s->state;
    s->state = BVAC_STREAM_ENCODER_UNINITIALIZED;
    setDefaults(this);
    // After a failure this puts the recorded state back, so getState can still tell the cause.
    s->state = kept;
    return ! error;
}
