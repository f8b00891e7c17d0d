/*
 * Finds the start of a stream and turns its metadata blocks into structures for the client's
 * metadata callback. The marker search ends either in the READ_METADATA state, after a full
 * marker, or directly in frame reading where a frame header turns up first. Each metadata read
 * then takes one block header and passes the body on by type: stream info and seek table stay in
 * the decoder's private part, while other blocks live only until the callback returns. The block
 * flagged as last records where the frames begin and moves the decoder on to the frame sync
 * search.
 */
#include "audioformat/codec/DecoderMetadata.h"

#include <cstring>

#include "audioformat/codec/CodecMemory.h"
#include "audioformat/codec/DecoderFrames.h"
#include "audioformat/codec/StreamDecoderPrivate.h"

namespace
{
constexpr uint8_t kId3Tag[3] = { 'I', 'D', '3' };
// Upper bound on the comment count that readVorbisComment accepts before it allocates a table.
constexpr uint32_t kMaxVorbisComments = 100000;

// An all-zero digest means that the stream carries no MD5 sum, so readStreamInfo turns the check
// off for it.
bool isStreamInfoDigestZero(const BvacStreamInfo& info)
{
    for (uint8_t b : info.md5sum)
        if (b != 0)
            return false;
    return true;
}

// Returns false so that a reader can record the error state and leave in a single statement.
bool failAllocation(BvacStreamDecoder* decoder)
{
    bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_MEMORY_ALLOCATION_ERROR);
    return false;
}

bool skipId3v2Tag(BvacBitReader* in)
{
    // Version and flags, then a size of four 7-bit groups.
    if (! in->skipByteBlockAligned(3))
        return false;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
    {
        uint32_t byte = 0;
        if (! in->readRawUInt32(&byte, 8))
            return false;
        // Only the low seven bits of each byte count, most significant group first: the bytes 0,
        // 0, 2, 1 give 2 * 128 + 1 = 257.
        size = (size << 7) | (byte & 0x7Fu);
    }
    return in->skipByteBlockAligned(size);
}

// Whole bytes left before the limit that readOtherBlock sets. Lengths taken from the stream are
// compared with it before memory is allocated for them.
uint32_t bytesLeftInLimit(const BvacBitReader* in)
{
    return in->limitRemaining() / 8u;
}

// Reads `length` bytes into a fresh zero-terminated string; a length of 0 gives no string.
bool readString(BvacStreamDecoder* decoder, uint32_t length, uint8_t** out)
{
    *out = nullptr;
    if (length == 0)
        return true;
    // The terminator is written at text[length], so the buffer must hold one byte more than
    // length.
    uint8_t* text = bvacMallocStringBytes(length);
    if (text == nullptr)
        return failAllocation(decoder);
    if (! decoder->privatePart->input->readByteBlockAligned(text, length))
    {
        // The text has not reached *out yet, so it must be freed here; the caller's cleanup would
        // find only a null pointer.
        bvacFree(text);
        return false;
    }
    text[length] = 0;
    *out = text;
    return true;
}

// Fills the comment from little-endian lengths, unlike the big-endian fields of the other blocks.
// Whatever has been read when it fails stays in the structure, and readOtherBlock releases it
// through freeBlock.
bool readVorbisComment(BvacStreamDecoder* decoder, BvacVorbisComment* comment, uint32_t length)
{
    BvacBitReader* in = decoder->privatePart->input;
    // The vendor length and the comment count alone take four bytes each.
    if (length < 8)
        return false;
    uint32_t vendorLength = 0;
    if (! in->readUInt32LittleEndian(&vendorLength))
        return false;
    if (vendorLength > bytesLeftInLimit(in))
        return true; // leaves the block short of its length, which marks it bad
    comment->vendorString.length = vendorLength;
    if (! readString(decoder, vendorLength, &comment->vendorString.entry))
        return false;
    uint32_t count = 0;
    if (! in->readUInt32LittleEndian(&count))
        return false;
    if (count > kMaxVorbisComments)
        return false;
    if (count == 0)
        return true;
    // Every comment needs at least its 4-byte length, which bounds the table by the block.
    const uint32_t room = bytesLeftInLimit(in) / 4u;
    // With 40 bytes left and a claimed count of 1000, room is 10 and the table gets 10 entries
    // instead of 1000.
    const uint32_t capacity = count < room ? count : room;
    comment->comments = static_cast<BvacVorbisCommentEntry*>(bvacCalloc(capacity, sizeof(BvacVorbisCommentEntry)));
    if (comment->comments == nullptr)
        return failAllocation(decoder);
    for (uint32_t i = 0; i < count; ++i)
    {
        // A count larger than the block can hold ends the loop here. numComments then tells how
        // many entries were read, and any bytes left over make readOtherBlock reject the block.
        if (bytesLeftInLimit(in) < 4 || i >= capacity)
            break;
        BvacVorbisCommentEntry& entry = comment->comments[i];
        if (! in->readUInt32LittleEndian(&entry.length))
            return false;
        // Counted before the string is read, so that freeBlock also visits this entry. Its pointer
        // is still null from the zeroed table if the read fails.
        comment->numComments = i + 1;
        if (entry.length > bytesLeftInLimit(in))
        {
            // Clears the length so that the entry does not claim bytes it never received.
            entry.length = 0;
            return false;
        }
        if (! readString(decoder, entry.length, &entry.entry))
            return false;
    }
    return true;
}

bool readCueSheet(BvacStreamDecoder* decoder, BvacCueSheet* cueSheet)
{
    BvacBitReader* in = decoder->privatePart->input;
    uint32_t value = 0;
    if (! in->readByteBlockAligned(reinterpret_cast<uint8_t*>(cueSheet->mediaCatalogNumber), 128))
        return false;
    // The catalog number fills all 128 bytes of the field, so the terminator goes into an extra
    // byte behind it.
    cueSheet->mediaCatalogNumber[128] = 0;
    if (! in->readRawUInt64(&cueSheet->leadIn, 64) || ! in->readRawUInt32(&value, 1))
        return false;
    cueSheet->isCd = value != 0;
    // The 7 bits complete the byte begun by the CD flag, and 258 reserved bytes follow. The track
    // count after them is 8 bits wide, hence at most 255.
    if (! in->skipBits(7 + 258 * 8) || ! in->readRawUInt32(&value, 8))
        return false;
    if (value == 0)
        return true;
    cueSheet->tracks = static_cast<BvacCueSheetTrack*>(bvacCalloc(value, sizeof(BvacCueSheetTrack)));
    if (cueSheet->tracks == nullptr)
        return failAllocation(decoder);
    // Set once the zeroed table exists: if a later track fails to read, freeBlock can walk all
    // tracks and finds null index pointers in the unread ones.
    cueSheet->numTracks = value;
    // The bound comes from numTracks because value is reused for the fields inside the loop. The
    // index loop below uses numIndices for the same reason.
    for (uint32_t t = 0; t < cueSheet->numTracks; ++t)
    {
        BvacCueSheetTrack& track = cueSheet->tracks[t];
        if (! in->readRawUInt64(&track.offset, 64) || ! in->readRawUInt32(&value, 8))
            return false;
        track.number = static_cast<uint8_t>(value);
        if (! in->readByteBlockAligned(reinterpret_cast<uint8_t*>(track.isrc), 12))
            return false;
        track.isrc[12] = 0;
        if (! in->readRawUInt32(&value, 1))
            return false;
        // The stored bit is inverted: 0 marks an audio track and 1 a non-audio one.
        track.isAudio = value == 0;
        if (! in->readRawUInt32(&value, 1))
            return false;
        track.preEmphasis = value != 0;
        // Six bits fill up the byte holding the two flags, then 13 reserved bytes come before the
        // index count.
        if (! in->skipBits(6 + 13 * 8) || ! in->readRawUInt32(&value, 8))
            return false;
        if (value == 0)
            continue;
        track.indices = static_cast<BvacCueSheetIndex*>(bvacCalloc(value, sizeof(BvacCueSheetIndex)));
        if (track.indices == nullptr)
            return failAllocation(decoder);
        track.numIndices = static_cast<uint8_t>(value);
        for (uint32_t i = 0; i < track.numIndices; ++i)
        {
            if (! in->readRawUInt64(&track.indices[i].offset, 64) || ! in->readRawUInt32(&value, 8))
                return false;
            track.indices[i].number = static_cast<uint8_t>(value);
            if (! in->skipBits(24))
                return false;
        }
    }
    return true;
}

// Reads the big-endian picture fields in stream order. Each of the three lengths is checked
// against the rest of the block first, so a false length cannot cause a huge allocation.
bool readPicture(BvacStreamDecoder* decoder, BvacPicture* picture)
{
    BvacBitReader* in = decoder->privatePart->input;
    uint32_t length = 0;
    if (! in->readRawUInt32(&picture->type, 32))
        return false;
    // Types above 20 are replaced by 0, so the client sees only values from 0 to 20.
    if (picture->type > 20)
        picture->type = 0;
    if (! in->readRawUInt32(&length, 32) || length > bytesLeftInLimit(in))
        return false;
    uint8_t* mime = nullptr;
    if (! readString(decoder, length, &mime))
        return false;
    picture->mimeType = reinterpret_cast<char*>(mime);
    if (! in->readRawUInt32(&length, 32) || length > bytesLeftInLimit(in))
        return false;
    if (! readString(decoder, length, &picture->description))
        return false;
    if (! in->readRawUInt32(&picture->width, 32) || ! in->readRawUInt32(&picture->height, 32)
        || ! in->readRawUInt32(&picture->depth, 32) || ! in->readRawUInt32(&picture->colors, 32))
        return false;
    if (! in->readRawUInt32(&length, 32) || length > bytesLeftInLimit(in))
        return false;
    // The picture data gets no terminator, unlike the two strings, so dataLength is the only guide
    // to its size.
    picture->dataLength = length;
    if (length == 0)
        return true;
    picture->data = static_cast<uint8_t*>(bvacMalloc(length));
    if (picture->data == nullptr)
        return failAllocation(decoder);
    return in->readByteBlockAligned(picture->data, length);
}

// Stores the buffer in *data before reading into it. After a failed read the block therefore still
// owns the memory, and freeBlock must release it. A length of 0 succeeds with a null pointer.
bool readRawBytes(BvacStreamDecoder* decoder, uint32_t length, uint8_t** data)
{
    *data = nullptr;
    if (length == 0)
        return true;
    *data = static_cast<uint8_t*>(bvacMalloc(length));
    if (*data == nullptr)
        return failAllocation(decoder);
    return decoder->privatePart->input->readByteBlockAligned(*data, length);
}

// Releases what the readers attached to a block, including one that was only partly read. This
// relies on the block having been zeroed first and on each count never exceeding its table.
void freeBlock(BvacStreamMetadata* block)
{
    switch (block->type)
    {
        case BVAC_METADATA_TYPE_APPLICATION: bvacFree(block->data.application.data); break;
        case BVAC_METADATA_TYPE_VORBIS_COMMENT:
        {
            BvacVorbisComment& comment = block->data.vorbisComment;
            bvacFree(comment.vendorString.entry);
            if (comment.comments != nullptr)
                for (uint32_t i = 0; i < comment.numComments; ++i)
                    bvacFree(comment.comments[i].entry);
            bvacFree(comment.comments);
            break;
        }
        case BVAC_METADATA_TYPE_CUESHEET:
            if (block->data.cueSheet.tracks != nullptr)
                for (uint32_t t = 0; t < block->data.cueSheet.numTracks; ++t)
                    bvacFree(block->data.cueSheet.tracks[t].indices);
            bvacFree(block->data.cueSheet.tracks);
            break;
        case BVAC_METADATA_TYPE_PICTURE:
            bvacFree(block->data.picture.mimeType);
            bvacFree(block->data.picture.description);
            bvacFree(block->data.picture.data);
            break;
        // readOtherBlock attaches no memory for these types; the points of the seek table belong
        // to the private part and are freed by bvacDecoderFreeSeekTable.
        case BVAC_METADATA_TYPE_STREAMINFO:
        case BVAC_METADATA_TYPE_SEEKTABLE:
        case BVAC_METADATA_TYPE_PADDING: break;
        default: bvacFree(block->data.unknown.data); break;
    }
    // Clears the pointers so that none to freed memory remain in the block.
    std::memset(&block->data, 0, sizeof(block->data));
}

// Reads into the decoder's own copy whatever the metadata filter says, since the filter decides
// only about the callback.
bool readStreamInfo(BvacStreamDecoder* decoder, bool isLast, uint32_t length)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    BvacBitReader* in = p->input;
    BvacStreamInfo& info = p->streamInfo.data.streamInfo;
    uint32_t value = 0;
    p->streamInfo.type = BVAC_METADATA_TYPE_STREAMINFO;
    p->streamInfo.isLast = isLast;
    p->streamInfo.length = length;
    if (! in->readRawUInt32(&info.minBlockSize, 16) || ! in->readRawUInt32(&info.maxBlockSize, 16)
        || ! in->readRawUInt32(&info.minFrameSize, 24) || ! in->readRawUInt32(&info.maxFrameSize, 24)
        || ! in->readRawUInt32(&info.sampleRate, 20))
        return false;
    if (! in->readRawUInt32(&value, 3))
        return false;
    // Channels and sample size are stored less one: a stored 1 means 2 channels, and a stored 15
    // means 16 bits.
    info.channels = value + 1;
    if (! in->readRawUInt32(&value, 5))
        return false;
    info.bitsPerSample = value + 1;
    // The fields up to here add up to 144 bits, or 18 bytes, so the digest starts on a byte
    // boundary as the block read requires.
    if (! in->readRawUInt64(&info.totalSamples, 36) || ! in->readByteBlockAligned(info.md5sum, 16))
        return false;
    // Must come before the subtraction below, which is unsigned and would wrap to a huge skip for
    // a shorter block.
    if (length < kBvacStreamInfoLength)
        return false;
    if (! in->skipByteBlockAligned(length - kBvacStreamInfoLength))
        return false;
    p->hasStreamInfo = true;
    if (isStreamInfoDigestZero(info))
        p->doMd5Checking = false;
    if (! p->isSeeking && p->metadataFilter[BVAC_METADATA_TYPE_STREAMINFO] && p->metadataCallback != nullptr)
        p->metadataCallback(decoder, &p->streamInfo, p->clientData);
    return true;
}

bool readSeekTable(BvacStreamDecoder* decoder, bool isLast, uint32_t length)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    BvacBitReader* in = p->input;
    // Stays false until the whole table has been read, so a table broken off halfway is not marked
    // as usable.
    p->hasSeekTable = false;
    if (length % kBvacSeekPointLength != 0)
        return false;
    // Drops the points of an earlier table; the growth below then starts from a null pointer and a
    // count of zero.
    bvacDecoderFreeSeekTable(p);
    p->seekTable.type = BVAC_METADATA_TYPE_SEEKTABLE;
    p->seekTable.isLast = isLast;
    p->seekTable.length = length;
    BvacSeekTable& table = p->seekTable.data.seekTable;
    const uint32_t points = length / kBvacSeekPointLength;
    // Grown as points arrive, so a table that claims more than the stream holds costs little.
    uint32_t capacity = 0;
    for (uint32_t i = 0; i < points; ++i)
    {
        if (i == capacity)
        {
            // Capacity starts at 256 at most and doubles up to the claimed number: 600 points lead
            // to 256, 512 and then 600.
            const uint32_t grown
                = capacity == 0 ? (points < 256 ? points : 256) : (capacity * 2 < points ? capacity * 2 : points);
            auto* resized = static_cast<BvacSeekPoint*>(bvacReallocArray(table.points, grown, sizeof(BvacSeekPoint)));
            // The result is held apart from table.points, so a failure does not overwrite the
            // pointer to the points read so far.
            if (resized == nullptr)
                return failAllocation(decoder);
            table.points = resized;
            capacity = grown;
        }
        BvacSeekPoint& point = table.points[i];
        if (! in->readRawUInt64(&point.sampleNumber, 64) || ! in->readRawUInt64(&point.streamOffset, 64)
            || ! in->readRawUInt32(&point.frameSamples, 16))
            return false;
        table.numPoints = i + 1;
    }
    p->hasSeekTable = true;
    if (! p->isSeeking && p->metadataFilter[BVAC_METADATA_TYPE_SEEKTABLE] && p->metadataCallback != nullptr)
        p->metadataCallback(decoder, &p->seekTable, p->clientData);
    return true;
}

bool applicationIdListed(const BvacStreamDecoderPrivate* p, const uint8_t id[4])
{
    // The IDs lie back to back, four bytes each, without separators.
    for (uint32_t i = 0; i < p->metadataFilterIdsCount; ++i)
        if (std::memcmp(p->metadataFilterIds + 4 * i, id, 4) == 0)
            return true;
    return false;
}

// Reads a block into a local structure, with a limit on the input that keeps the parsers within
// the block's length. The block goes to the client only if its parser succeeded and used up
// exactly that length.
bool readOtherBlock(BvacStreamDecoder* decoder, bool isLast, uint32_t type, uint32_t length)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    BvacBitReader* in = p->input;
    bool skip = ! p->metadataFilter[type];
    uint32_t remaining = length;
    BvacStreamMetadata block;
    // freeBlock needs null pointers and zero counts for the parts that a failed parser never
    // reached.
    std::memset(&block, 0, sizeof(block));
    block.type = static_cast<BvacMetadataType>(type);
    block.isLast = isLast;
    block.length = length;
    if (type == BVAC_METADATA_TYPE_APPLICATION)
    {
        if (length < 4)
            return failAllocation(decoder);
        if (! in->readByteBlockAligned(block.data.application.id, 4))
            return false;
        remaining -= 4;
        // A listed ID reverses the filter: with application blocks switched on, the listed ones
        // are skipped; with them switched off, only the listed ones are delivered.
        if (p->metadataFilterIdsCount > 0 && applicationIdListed(p, block.data.application.id))
            skip = ! skip;
    }
    // Uses remaining rather than length, because an application block has already given up its
    // four ID bytes.
    if (skip)
        return in->skipByteBlockAligned(remaining);

    // The length field has 24 bits, so the number of bits fits easily into 32.
    in->setLimit(remaining * 8u);
    bool parsed = false;
    switch (type)
    {
        case BVAC_METADATA_TYPE_PADDING: parsed = in->skipByteBlockAligned(remaining); break;
        case BVAC_METADATA_TYPE_APPLICATION:
            parsed = readRawBytes(decoder, remaining, &block.data.application.data);
            break;
        case BVAC_METADATA_TYPE_VORBIS_COMMENT:
            parsed = readVorbisComment(decoder, &block.data.vorbisComment, remaining);
            break;
        case BVAC_METADATA_TYPE_CUESHEET: parsed = readCueSheet(decoder, &block.data.cueSheet); break;
        case BVAC_METADATA_TYPE_PICTURE: parsed = readPicture(decoder, &block.data.picture); break;
        default: parsed = readRawBytes(decoder, remaining, &block.data.unknown.data); break;
    }
    // Taken before removeLimit, which ends the limit that it measures. It is judged ahead of
    // parsed, so a parser that stops early, even with success, has its block reported as bad
    // metadata.
    const bool usedExactly = in->limitRemaining() == 0;
    in->removeLimit();
    if (! usedExactly)
    {
        bvacDecoderSendError(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_BAD_METADATA);
        // Moves on to the frame search only from READ_METADATA, so that an allocation error set by
        // a parser is not overwritten.
        if (bvacDecoderState(decoder) == BVAC_STREAM_DECODER_READ_METADATA)
            bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC);
        freeBlock(&block);
        return false;
    }
    if (! parsed)
    {
        freeBlock(&block);
        return false;
    }
    // The block and its buffers are gone right after this call, so a client must copy whatever it
    // wants to keep.
    if (! p->isSeeking && p->metadataCallback != nullptr)
        p->metadataCallback(decoder, &block, p->clientData);
    freeBlock(&block);
    return true;
}
} // namespace

// Resets pointer and count but leaves hasSeekTable alone; the caller has to keep that flag in
// step.
void bvacDecoderFreeSeekTable(BvacStreamDecoderPrivate* p)
{
    bvacFree(p->seekTable.data.seekTable.points);
    p->seekTable.data.seekTable.points = nullptr;
    p->seekTable.data.seekTable.numPoints = 0;
}

// Matches the input byte by byte against the stream marker and the ID3 tag at once, with one
// position for each. Progress in one resets the other. On success the state is either
// READ_METADATA or the frame reading entered by bvacDecoderSyncAfterFirstByte.
bool bvacDecoderFindMetadata(BvacStreamDecoder* decoder)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    uint32_t markerPosition = 0;
    uint32_t tagPosition = 0;
    bool reportLostSync = true;
    while (markerPosition < 4)
    {
        uint32_t byte = 0;
        if (! bvacDecoderNextByte(p, &byte))
            return false;
        if (byte == kBvacStreamMarker[markerPosition])
        {
            ++markerPosition;
            tagPosition = 0;
            reportLostSync = true;
            continue;
        }
        // The position stays at 3 after a skipped tag until a marker byte resets it. The marker
        // must therefore follow the tag directly, and the test also keeps the index below within
        // the three tag bytes.
        if (tagPosition == 3)
            return false;
        if (byte == kId3Tag[tagPosition])
        {
            ++tagPosition;
            markerPosition = 0;
            if (tagPosition == 3 && ! skipId3v2Tag(p->input))
                return false;
            continue;
        }
        tagPosition = 0;
        if (byte == 0xFF)
        {
            // A bare frame stream without marker and metadata starts like this. The sync is
            // recorded as in the frame search, so a damaged first frame is not read twice.
            bool found = false;
            if (! bvacDecoderSyncAfterFirstByte(decoder, &found))
                return false;
            if (found)
                return true;
        }
        markerPosition = 0;
        if (reportLostSync)
        {
            // A run of foreign bytes is reported once; only a byte that matches the marker arms
            // the report again.
            bvacDecoderSendError(decoder, BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC);
            reportLostSync = false;
        }
    }
    bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_READ_METADATA);
    return true;
}

bool bvacDecoderReadMetadata(BvacStreamDecoder* decoder)
{
    BvacStreamDecoderPrivate* p = decoder->privatePart;
    BvacBitReader* in = p->input;
    uint32_t isLast = 0;
    uint32_t type = 0;
    uint32_t length = 0;
    // The block header takes 32 bits: the last-block flag, a 7-bit type and the body length in
    // bytes, which leaves out the header itself.
    if (! in->readRawUInt32(&isLast, 1) || ! in->readRawUInt32(&type, 7) || ! in->readRawUInt32(&length, 24))
        return false;
    bool ok = false;
    if (type == BVAC_METADATA_TYPE_STREAMINFO)
        ok = readStreamInfo(decoder, isLast != 0, length);
    else if (type == BVAC_METADATA_TYPE_SEEKTABLE)
        ok = readSeekTable(decoder, isLast != 0, length);
    else
        ok = readOtherBlock(decoder, isLast != 0, type, length);
    if (! ok)
        return false;
    if (isLast != 0)
    {
        uint64_t position = 0;
        // With the last block consumed, the decode position is where the first frame should begin.
        // 0 stands for a position that could not be determined.
        p->firstFrameOffset = decoder->getDecodePosition(&position) ? position : 0;
        bvacDecoderSetState(decoder, BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC);
    }
    return true;
}
