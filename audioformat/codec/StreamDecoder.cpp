/*
 * Drives decoding as a state machine: the client's callbacks supply bytes, and the state in the
 * public part selects whether metadata, a frame sync or a frame is handled next. The process
 * methods all run the same loop and differ only in where it stops. Seeking reuses that loop,
 * jumping to estimated byte positions and decoding one frame at each until the target is reached.
 * Filters and the MD5 setting can be changed only before initStream, and finish returns the
 * decoder to that state with default settings, ready for another initStream.
 */
#include "audioformat/codec/StreamDecoder.h"

#include <cstring>

#include "audioformat/codec/CodecMemory.h"
#include "audioformat/codec/DecoderFrames.h"
#include "audioformat/codec/DecoderMetadata.h"
#include "audioformat/codec/StreamDecoderPrivate.h"

namespace
{
constexpr uint32_t kInitialApplicationIds = 16;
constexpr uint32_t kMaxUnparseableFramesWhileSeeking = 20;

// Runs at creation and again from finish, so callbacks, filters and the MD5 setting do not carry
// over to the next initStream. Only STREAMINFO passes the filter by default. The id table keeps
// its memory; just its count is cleared.
void setDefaults(BvacStreamDecoder* decoder)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    p->readCallback = nullptr;
    p->seekCallback = nullptr;
    p->tellCallback = nullptr;
    p->lengthCallback = nullptr;
    p->eofCallback = nullptr;
    p->writeCallback = nullptr;
    p->metadataCallback = nullptr;
    p->errorCallback = nullptr;
    p->clientData = nullptr;
    std::memset(p->metadataFilter, 0, sizeof(p->metadataFilter));
    p->metadataFilter[BVAC_METADATA_TYPE_STREAMINFO] = true;
    p->metadataFilterIdsCount = 0;
    decoder->publicPart->md5Checking = false;
}

// The bit reader's refill: the client's read callback, with the end and abort rules.
bool readFromClient(uint8_t buffer[], size_t* bytes, void* client)
{
    auto* decoder = static_cast<BvacStreamDecoder*>(client);
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    // Asking for the end first avoids a read call at the end of the input. Without an eof
    // callback, the end shows only as a read that delivers no bytes.
    if (p->eofCallback != nullptr && p->eofCallback(decoder, p->clientData))
    {
        *bytes = 0;
        bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_END_OF_STREAM);
        return false;
    }
    // On entry *bytes is the room in the buffer; with no room, a read of zero bytes would be
    // mistaken for the end of the stream.
    if (*bytes == 0)
    {
        bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_ABORTED);
        return false;
    }
    // Limits how far one seek attempt can wander through data that does not parse. The count is
    // raised in bvacDecoderSendError and cleared before each attempt; with the limit at 20, the
    // refill after the 21st failure aborts.
    if (p->isSeeking && p->unparseableFrameCount > kMaxUnparseableFramesWhileSeeking)
    {
        bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_ABORTED);
        return false;
    }
    const size_t room = *bytes;
    const BvacStreamDecoderReadStatus status = p->readCallback(decoder, buffer, bytes, p->clientData);
    // Only an abort is taken from the status. Bytes delivered together with an end status are
    // still used, and the end is then noticed on a later refill.
    if (status == BVAC_STREAM_DECODER_READ_STATUS_ABORT)
    {
        bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_ABORTED);
        return false;
    }
    // A count larger than the room offered is cut down, so the reader does not take in bytes
    // beyond its buffer.
    if (*bytes > room)
        *bytes = room;
    // A read that delivers nothing ends the stream: asking again could wait forever.
    if (*bytes == 0)
    {
        bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_END_OF_STREAM);
        return false;
    }
    return true;
}

bool setFilter(BvacStreamDecoder* decoder, BvacMetadataType type, bool respond)
{
    if (decoder->publicPart->state != BVAC_STREAM_DECODER_UNINITIALIZED || static_cast<uint32_t>(type) > 127)
        return false;
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    p->metadataFilter[type] = respond;
    // A new general rule for APPLICATION blocks discards the listed ids, which were exceptions to
    // the old rule. Ids must therefore be added after this call, not before it.
    if (type == BVAC_METADATA_TYPE_APPLICATION)
        p->metadataFilterIdsCount = 0;
    return true;
}

bool addApplicationId(BvacStreamDecoder* decoder, const uint8_t id[4], bool respond)
{
    if (decoder->publicPart->state != BVAC_STREAM_DECODER_UNINITIALIZED)
        return false;
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    // Listed ids invert the filter for APPLICATION blocks.
    if (p->metadataFilter[BVAC_METADATA_TYPE_APPLICATION] == respond)
        return true;
    if (p->metadataFilterIdsCount == p->metadataFilterIdsCapacity)
    {
        // The result goes into a separate variable so that the table pointer and capacity change
        // only once the larger block exists. Capacity doubles from 16 ids of 4 bytes each.
        auto* grown = static_cast<uint8_t*>(
            bvacReallocArray(p->metadataFilterIds, size_t { p->metadataFilterIdsCapacity } * 2, 4));
        if (grown == nullptr)
        {
            decoder->publicPart->state = BVAC_STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
            return false;
        }
        p->metadataFilterIds = grown;
        p->metadataFilterIdsCapacity *= 2;
    }
    std::memcpy(p->metadataFilterIds + 4 * p->metadataFilterIdsCount, id, 4);
    ++p->metadataFilterIdsCount;
    return true;
}

bool isMetadataState(BvacStreamDecoderState state)
{
    return state == BVAC_STREAM_DECODER_SEARCH_FOR_METADATA || state == BVAC_STREAM_DECODER_READ_METADATA;
}

bool failSeek(BvacStreamDecoder* decoder)
{
    bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_SEEK_ERROR);
    return false;
}

// Interpolating search for the frame holding the target, narrowed by the stream position, the
// seek table and every frame decoded on the way.
bool seekToTarget(BvacStreamDecoder* decoder, uint64_t streamLength, uint64_t target)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    const BvacStreamInfo& info = p->streamInfo.data.streamInfo;
    const uint64_t totalSamples = decoder->getTotalSamples();
    const uint64_t channels = decoder->publicPart->channels != 0 ? decoder->publicPart->channels : info.channels;
    const uint64_t bitsPerSample
        = decoder->publicPart->bitsPerSample != 0 ? decoder->publicPart->bitsPerSample : info.bitsPerSample;

    // This guess is how far before the interpolated position to land, so that decoding starts
    // ahead of the target's frame. Known frame sizes are best: 1000 and 3001 give 2001. Otherwise
    // the raw size is used, so 4096 samples of 2 channels at 16 bits give 16448.
    uint64_t approxBytesPerFrame = 0;
    if (p->hasStreamInfo && info.maxFrameSize > 0)
        approxBytesPerFrame = (uint64_t { info.minFrameSize } + info.maxFrameSize) / 2 + 1;
    else if (p->hasStreamInfo && info.minBlockSize == info.maxBlockSize && info.minBlockSize > 0)
        approxBytesPerFrame = uint64_t { info.minBlockSize } * channels * bitsPerSample / 8 + 64;
    else
        approxBytesPerFrame = 4096 * channels * bitsPerSample / 8 + 64;

    uint64_t lowerBound = p->firstFrameOffset;
    uint64_t lowerBoundSample = 0;
    uint64_t upperBound = streamLength;
    // With an unknown total, the target itself serves as the upper sample. It is only an estimate,
    // which is why the first frame decoded is not held against it below.
    uint64_t upperBoundSample = totalSamples > 0 ? totalSamples : target;

    // A decoder already in the middle of the frames knows one exact pair of position and sample
    // number, which narrows the range on the side away from the target.
    if (bvacDecoderState(decoder) == BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC && p->samplesDecoded > 0)
    {
        uint64_t position = 0;
        if (decoder->getDecodePosition(&position))
        {
            if (target < p->samplesDecoded)
            {
                upperBound = position;
                upperBoundSample = p->samplesDecoded;
            }
            else
            {
                lowerBound = position;
                lowerBoundSample = p->samplesDecoded;
            }
        }
    }

    if (p->hasSeekTable && p->seekTable.data.seekTable.numPoints > 0)
    {
        const BvacSeekTable& table = p->seekTable.data.seekTable;
        // Placeholder points, points without samples and points beyond a known total carry no
        // position that could bound the search.
        auto usable = [&](const BvacSeekPoint& point) {
            return point.sampleNumber != kBvacSeekPointPlaceholder && point.frameSamples > 0
                   && (totalSamples == 0 || point.sampleNumber < totalSamples);
        };
        uint64_t newLower = lowerBound, newLowerSample = lowerBoundSample;
        uint64_t newUpper = upperBound, newUpperSample = upperBoundSample;
        // Taken from the end, the first usable point at or before the target is the nearest one if
        // the table is sorted. Offsets in the table count from the first frame, hence the added
        // firstFrameOffset.
        for (uint32_t i = table.numPoints; i-- > 0;)
            if (usable(table.points[i]) && table.points[i].sampleNumber <= target)
            {
                newLower = p->firstFrameOffset + table.points[i].streamOffset;
                newLowerSample = table.points[i].sampleNumber;
                break;
            }
        for (uint32_t i = 0; i < table.numPoints; ++i)
            if (usable(table.points[i]) && table.points[i].sampleNumber > target)
            {
                newUpper = p->firstFrameOffset + table.points[i].streamOffset;
                newUpperSample = table.points[i].sampleNumber;
                break;
            }
        // If the points contradict each other and the range would be reversed, the table is
        // ignored and the earlier bounds stay.
        if (newUpper >= newLower)
        {
            lowerBound = newLower;
            lowerBoundSample = newLowerSample;
            upperBound = newUpper;
            upperBoundSample = newUpperSample;
        }
    }

    // Equal samples would make the interpolation divide by zero and the first range check fail.
    // This happens for target 0 with an unknown total, where both bounds start at 0.
    if (upperBoundSample == lowerBoundSample)
        ++upperBoundSample;
    p->targetSample = target;

    bool firstSeek = true;
    bool fromLowerBound = false;
    for (;;)
    {
        // Ends the search once the bounds have crossed. The last test also keeps positions within
        // what a signed 64-bit offset can hold.
        if (lowerBoundSample >= upperBoundSample || lowerBound > upperBound || upperBound >= 0x7FFFFFFFFFFFFFFFull)
            return failSeek(decoder);
        uint64_t position = lowerBound;
        if (! fromLowerBound)
        {
            // For bytes 1000 to 101000, samples 0 to 100000, target 50000 and a frame guess of
            // 4000, this gives 1000 + 0.5 * 100000 - 4000 = 47000. Doubles avoid overflow in the
            // product and allow a result below the lower bound, which is clamped next.
            double estimate = static_cast<double>(lowerBound)
                              + (static_cast<double>(target) - static_cast<double>(lowerBoundSample))
                                    / static_cast<double>(upperBoundSample - lowerBoundSample)
                                    * static_cast<double>(upperBound - lowerBound)
                              - static_cast<double>(approxBytesPerFrame);
            if (estimate > static_cast<double>(upperBound) - 1.0)
                estimate = static_cast<double>(upperBound) - 1.0;
            // Written as a negated comparison so that a NaN is also replaced by the lower bound.
            if (! (estimate >= static_cast<double>(lowerBound)))
                estimate = static_cast<double>(lowerBound);
            position = static_cast<uint64_t>(estimate);
        }
        if (p->seekCallback(decoder, position, p->clientData) != BVAC_STREAM_DECODER_SEEK_STATUS_OK)
            return failSeek(decoder);
        // The client's position has moved, so buffered input must go before decoding. Flushing
        // also zeroes samplesDecoded, which lets the test below tell whether this attempt produced
        // a frame.
        if (! decoder->flush())
            return false;
        p->unparseableFrameCount = 0;
        if (! decoder->processSingle() || bvacDecoderState(decoder) == BVAC_STREAM_DECODER_ABORTED
            || p->samplesDecoded == 0)
        {
            // Landing too close to the end can leave no whole frame to decode. One retry starts at
            // the lower bound itself; if that fails as well, the seek fails.
            if (bvacDecoderState(decoder) != BVAC_STREAM_DECODER_ABORTED && p->eofCallback != nullptr
                && p->eofCallback(decoder, p->clientData) && ! fromLowerBound)
            {
                fromLowerBound = true;
                continue;
            }
            return failSeek(decoder);
        }
        fromLowerBound = false;
        if (! p->isSeeking)
            return true;

        const uint64_t frameSample = p->lastFrame.header.number;
        const uint64_t frameEnd = frameSample + p->lastFrame.header.blockSize;
        // A frame reaching the upper bound again would not shrink the range. The step back is
        // doubled and the position estimated anew, unless the attempt already began at the lower
        // bound and cannot go back further.
        if (frameEnd >= upperBoundSample && ! firstSeek)
        {
            if (position == lowerBound)
                return failSeek(decoder);
            approxBytesPerFrame = approxBytesPerFrame != 0 ? approxBytesPerFrame * 2 : 16;
            continue;
        }
        firstSeek = false;
        // A frame that starts before the lower bound contradicts what earlier frames or the seek
        // table said, so the search cannot go on.
        if (frameSample < lowerBoundSample)
            return failSeek(decoder);
        uint64_t decodePosition = 0;
        if (! decoder->getDecodePosition(&decodePosition))
            return failSeek(decoder);
        const uint64_t advance = decodePosition > position ? decodePosition - position : 0;
        // The target is either before this frame or after it, so the position just behind the
        // frame becomes the new bound on that side. For the upper side this keeps the frame itself
        // inside the range.
        if (target < frameSample)
        {
            upperBoundSample = frameEnd;
            upperBound = decodePosition;
        }
        else
        {
            lowerBoundSample = frameEnd;
            lowerBound = decodePosition;
        }
        // The next step back is two thirds of the bytes just consumed, plus 16: an advance of 9000
        // gives 6016. The addition keeps it above zero.
        approxBytesPerFrame = 2 * advance / 3 + 16;
    }
}

// How far the process calls take the decoder.
enum class RunUntil
{
    oneStep,       // one metadata block read or one frame delivered
    endOfMetadata, // the search for the first frame
    endOfStream,
};

// Steps the decoder from state to state until `until` is reached or the stream ends or aborts.
// False where the input failed fatally.
bool runStates(BvacStreamDecoder* decoder, RunUntil until)
{
    for (;;)
    {
        switch (bvacDecoderState(decoder))
        {
            case BVAC_STREAM_DECODER_SEARCH_FOR_METADATA:
                if (! bvacDecoderFindMetadata(decoder))
                    return false;
                break;
            case BVAC_STREAM_DECODER_READ_METADATA:
                if (! bvacDecoderReadMetadata(decoder))
                    return false;
                if (until == RunUntil::oneStep)
                    return true;
                break;
            case BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC:
                // For endOfMetadata, arriving here is the goal, and no frame data is touched. A
                // failed sync returns true as well, leaving the reason in the state.
                if (until == RunUntil::endOfMetadata || ! bvacDecoderFrameSync(decoder))
                    return true;
                break;
            case BVAC_STREAM_DECODER_READ_FRAME:
            {
                if (until == RunUntil::endOfMetadata)
                    return true;
                bool delivered = false;
                if (! bvacDecoderReadFrame(decoder, &delivered))
                    return false;
                // A frame that was read but not delivered does not count as a step, so the loop
                // goes on to the next sync.
                if (delivered && until == RunUntil::oneStep)
                    return true;
                break;
            }
            case BVAC_STREAM_DECODER_END_OF_STREAM:
            case BVAC_STREAM_DECODER_ABORTED: return true;
            default: return false;
        }
    }
}
} // namespace

void bvacDecoderSendError(BvacStreamDecoder* decoder, BvacStreamDecoderErrorStatus status)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    // Landing in the middle of frames makes errors normal during a seek, so they are kept from the
    // client. Unparseable frames are counted, which is what lets readFromClient give up.
    if (p->isSeeking)
    {
        if (status == BVAC_STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM)
            ++p->unparseableFrameCount;
        return;
    }
    if (p->errorCallback != nullptr)
        p->errorCallback(decoder, status, p->clientData);
}

BvacStreamDecoder* BvacStreamDecoder::create()
{
    auto* decoder = static_cast<BvacStreamDecoder*>(bvacCalloc(1, sizeof(BvacStreamDecoder)));
    if (decoder == nullptr)
        return nullptr;
    decoder->publicPart = static_cast<BvacStreamDecoderPublic*>(bvacCalloc(1, sizeof(BvacStreamDecoderPublic)));
    decoder->privatePart = static_cast<BvacStreamDecoderPrivate*>(bvacCalloc(1, sizeof(BvacStreamDecoderPrivate)));
    if (decoder->publicPart == nullptr || decoder->privatePart == nullptr)
    {
        bvacFree(decoder->publicPart);
        bvacFree(decoder->privatePart);
        bvacFree(decoder);
        return nullptr;
    }
    // From here on a failure has to release what these two allocations gave as well as the three
    // structures. The decoder stays uninitialized until initStream succeeds.
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    p->input = BvacBitReader::create();
    p->metadataFilterIds = static_cast<uint8_t*>(bvacMallocArray(kInitialApplicationIds, 4));
    if (p->input == nullptr || p->metadataFilterIds == nullptr)
    {
        BvacBitReader::destroy(p->input);
        bvacFree(p->metadataFilterIds);
        bvacFree(decoder->publicPart);
        bvacFree(decoder->privatePart);
        bvacFree(decoder);
        return nullptr;
    }
    p->metadataFilterIdsCapacity = kInitialApplicationIds;
    for (auto& contents : p->riceContents)
        bvacRiceContentsInit(&contents);
    setDefaults(decoder);
    decoder->publicPart->state = BVAC_STREAM_DECODER_UNINITIALIZED;
    return decoder;
}

void BvacStreamDecoder::destroy(BvacStreamDecoder* decoder)
{
    if (decoder == nullptr)
        return;
    // Must run while both parts still exist, since it releases the stream's buffers through them.
    // Its MD5 verdict is dropped here, so a caller who wants it has to call finish first.
    decoder->finish();
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    BvacBitReader::destroy(p->input);
    bvacFree(p->metadataFilterIds);
    for (auto& contents : p->riceContents)
        bvacRiceContentsClear(&contents);
    bvacFree(decoder->privatePart);
    bvacFree(decoder->publicPart);
    bvacFree(decoder);
}

bool BvacStreamDecoder::setMd5Checking(bool check)
{
    if (publicPart->state != BVAC_STREAM_DECODER_UNINITIALIZED)
        return false;
    publicPart->md5Checking = check;
    return true;
}

bool BvacStreamDecoder::setMetadataRespond(BvacMetadataType type)
{
    return setFilter(this, type, true);
}

bool BvacStreamDecoder::setMetadataIgnore(BvacMetadataType type)
{
    return setFilter(this, type, false);
}

bool BvacStreamDecoder::setMetadataRespondApplication(const uint8_t id[4])
{
    return addApplicationId(this, id, true);
}

bool BvacStreamDecoder::setMetadataIgnoreApplication(const uint8_t id[4])
{
    return addApplicationId(this, id, false);
}

bool BvacStreamDecoder::setMetadataRespondAll()
{
    if (publicPart->state != BVAC_STREAM_DECODER_UNINITIALIZED)
        return false;
    for (bool& respond : privatePart->metadataFilter)
        respond = true;
    // The general rule now covers APPLICATION blocks too, so ids listed as exceptions to the
    // earlier rule are forgotten.
    privatePart->metadataFilterIdsCount = 0;
    return true;
}

bool BvacStreamDecoder::setMetadataIgnoreAll()
{
    if (publicPart->state != BVAC_STREAM_DECODER_UNINITIALIZED)
        return false;
    for (bool& respond : privatePart->metadataFilter)
        respond = false;
    privatePart->metadataFilterIdsCount = 0;
    return true;
}

BvacStreamDecoderInitStatus BvacStreamDecoder::initStream(BvacStreamDecoderReadCallback readCallback,
    BvacStreamDecoderSeekCallback seekCallback, BvacStreamDecoderTellCallback tellCallback,
    BvacStreamDecoderLengthCallback lengthCallback, BvacStreamDecoderEofCallback eofCallback,
    BvacStreamDecoderWriteCallback writeCallback, BvacStreamDecoderMetadataCallback metadataCallback,
    BvacStreamDecoderErrorCallback errorCallback, void* clientData)
{
    if (publicPart->state != BVAC_STREAM_DECODER_UNINITIALIZED)
        return BVAC_STREAM_DECODER_INIT_STATUS_ALREADY_INITIALIZED;
    // Seeking needs the tell, length and eof callbacks, so a seek callback without all three is
    // refused. seekAbsolute relies on this and calls the length callback without checking it.
    if (readCallback == nullptr || writeCallback == nullptr || errorCallback == nullptr
        || (seekCallback != nullptr
            && (tellCallback == nullptr || lengthCallback == nullptr || eofCallback == nullptr)))
        return BVAC_STREAM_DECODER_INIT_STATUS_INVALID_CALLBACKS;
    BvacStreamDecoderPrivate* p = privatePart;
    if (! p->input->init(readFromClient, this))
    {
        publicPart->state = BVAC_STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
        return BVAC_STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR;
    }
    p->readCallback = readCallback;
    p->seekCallback = seekCallback;
    p->tellCallback = tellCallback;
    p->lengthCallback = lengthCallback;
    p->eofCallback = eofCallback;
    p->writeCallback = writeCallback;
    p->metadataCallback = metadataCallback;
    p->errorCallback = errorCallback;
    p->clientData = clientData;
    // The private flag is the working copy: flushing and seeking switch it off for the current
    // stream, while the public setting stays as the client chose it.
    p->doMd5Checking = publicPart->md5Checking;
    p->isSeeking = false;
    // Lets flush run although the state is still UNINITIALIZED, and tells reset neither to rewind
    // the client's input nor to complete an MD5 context that has not been started.
    p->resetInsideInit = true;
    if (! reset())
        return BVAC_STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR;
    return BVAC_STREAM_DECODER_INIT_STATUS_OK;
}

bool BvacStreamDecoder::finish()
{
    if (publicPart->state == BVAC_STREAM_DECODER_UNINITIALIZED)
        return true;
    BvacStreamDecoderPrivate* p = privatePart;
    // The digest has to be complete before it is compared below. This call also frees the packing
    // buffer, so it is made even when checking is off.
    bvacMd5Final(&p->md5Context, p->computedMd5sum);
    bvacDecoderFreeSeekTable(p);
    p->input->release();
    bvacDecoderFreeOutput(this);
    bool md5Matches = true;
    // With checking off, including after any flush or seek, the result is true. True therefore
    // means no mismatch was found, not that the sum was verified.
    if (p->doMd5Checking)
        md5Matches = std::memcmp(p->streamInfo.data.streamInfo.md5sum, p->computedMd5sum, 16) == 0;
    p->isSeeking = false;
    p->hasStreamInfo = false;
    p->hasSeekTable = false;
    p->cachedLookahead = false;
    setDefaults(this);
    publicPart->state = BVAC_STREAM_DECODER_UNINITIALIZED;
    return md5Matches;
}

bool BvacStreamDecoder::flush()
{
    BvacStreamDecoderPrivate* p = privatePart;
    if (publicPart->state == BVAC_STREAM_DECODER_UNINITIALIZED && ! p->resetInsideInit)
        return false;
    p->samplesDecoded = 0;
    p->lastSeenFramesync = 0;
    p->lastFrameIsSet = false;
    // Frames skipped from here on are missing from the sum.
    p->doMd5Checking = false;
    // Drops buffered input only; the client's own read position is not moved. A caller that wants
    // to continue elsewhere must reposition the input itself, as seekToTarget does before
    // flushing.
    p->input->clear();
    p->cachedLookahead = false;
    publicPart->state = BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
    return true;
}

bool BvacStreamDecoder::reset()
{
    BvacStreamDecoderPrivate* p = privatePart;
    if (! flush())
        return false;
    // Only an error status stops the reset. An input that cannot seek, or has no seek callback, is
    // decoded from wherever the client now stands.
    if (! p->resetInsideInit && p->seekCallback != nullptr
        && p->seekCallback(this, 0, p->clientData) == BVAC_STREAM_DECODER_SEEK_STATUS_ERROR)
        return false;
    // These assignments must follow flush, which leaves the state at the frame search and turns
    // MD5 checking off. Since decoding restarts with the metadata, the sum can cover the whole
    // stream again.
    publicPart->state = BVAC_STREAM_DECODER_SEARCH_FOR_METADATA;
    p->hasStreamInfo = false;
    bvacDecoderFreeSeekTable(p);
    p->hasSeekTable = false;
    p->doMd5Checking = publicPart->md5Checking;
    p->fixedBlockSize = 0;
    p->nextFixedBlockSize = 0;
    if (p->resetInsideInit)
        p->resetInsideInit = false;
    else
        bvacMd5Final(&p->md5Context, p->computedMd5sum);
    bvacMd5Init(&p->md5Context);
    p->firstFrameOffset = 0;
    p->unparseableFrameCount = 0;
    p->lastSeenFramesync = 0;
    p->lastFrameIsSet = false;
    return true;
}

bool BvacStreamDecoder::processSingle()
{
    return runStates(this, RunUntil::oneStep);
}

bool BvacStreamDecoder::processUntilEndOfMetadata()
{
    return runStates(this, RunUntil::endOfMetadata);
}

bool BvacStreamDecoder::processUntilEndOfStream()
{
    return runStates(this, RunUntil::endOfStream);
}

bool BvacStreamDecoder::seekAbsolute(uint64_t sample)
{
    BvacStreamDecoderPrivate* p = privatePart;
    // Relies on the order of the state values: those after END_OF_STREAM are refused. The end
    // state itself is accepted, because the search flushes the decoder back to looking for frames.
    if (publicPart->state > BVAC_STREAM_DECODER_END_OF_STREAM || p->seekCallback == nullptr)
        return false;
    // An unknown total is reported as 0 and cannot rule out a sample here. The check is repeated
    // below once the metadata has been read.
    const uint64_t total = getTotalSamples();
    if (total > 0 && sample >= total)
        return false;
    // Set before any input is read, so errors met from here on are not reported. Every exit below
    // clears it again, or later errors would stay hidden from the client.
    p->isSeeking = true;
    p->doMd5Checking = false;
    uint64_t length = 0;
    if (p->lengthCallback(this, &length, p->clientData) != BVAC_STREAM_DECODER_LENGTH_STATUS_OK)
    {
        p->isSeeking = false;
        return false;
    }
    // The search needs the first frame's offset, the stream information and any seek table, so
    // pending metadata is read first.
    while (isMetadataState(publicPart->state))
    {
        if (! processUntilEndOfMetadata())
        {
            p->isSeeking = false;
            return false;
        }
        const uint64_t known = getTotalSamples();
        if (known > 0 && sample >= known)
        {
            p->isSeeking = false;
            return false;
        }
    }
    const bool found = seekToTarget(this, length, sample);
    p->isSeeking = false;
    return found;
}

BvacStreamDecoderState BvacStreamDecoder::getState() const
{
    return publicPart->state;
}

bool BvacStreamDecoder::getMd5Checking() const
{
    // Gives the client's setting, which stays true even after a flush or seek has stopped the sum
    // for the current stream.
    return publicPart->md5Checking;
}

uint64_t BvacStreamDecoder::getTotalSamples() const
{
    // Zero stands for both missing stream information and a total the stream leaves unknown;
    // callers treat the two alike.
    return privatePart->hasStreamInfo ? privatePart->streamInfo.data.streamInfo.totalSamples : 0;
}

uint32_t BvacStreamDecoder::getChannels() const
{
    return publicPart->channels;
}

BvacChannelAssignment BvacStreamDecoder::getChannelAssignment() const
{
    return publicPart->channelAssignment;
}

uint32_t BvacStreamDecoder::getBitsPerSample() const
{
    return publicPart->bitsPerSample;
}

uint32_t BvacStreamDecoder::getSampleRate() const
{
    return publicPart->sampleRate;
}

uint32_t BvacStreamDecoder::getBlockSize() const
{
    return publicPart->blockSize;
}

bool BvacStreamDecoder::getDecodePosition(uint64_t* position) const
{
    const BvacStreamDecoderPrivate* p = privatePart;
    if (p->tellCallback == nullptr)
        return false;
    uint64_t told = 0;
    if (p->tellCallback(this, &told, p->clientData) != BVAC_STREAM_DECODER_TELL_STATUS_OK)
        return false;
    // A position inside a byte cannot be expressed as a byte offset, so the call fails until the
    // reader is aligned.
    if (! p->input->isConsumedByteAligned())
        return false;
    // The client has handed over more than has been decoded, so the buffered rest is taken off:
    // told 8192 with 1000 bytes unconsumed gives 7192. A told value smaller than the rest would
    // wrap and is refused.
    const uint32_t unconsumed = p->input->getInputBytesUnconsumed();
    if (told < unconsumed)
        return false;
    *position = told - unconsumed;
    return true;
}

uint32_t BvacStreamDecoder::getInputBytesUnconsumed() const
{
    return privatePart->input->getInputBytesUnconsumed();
}
