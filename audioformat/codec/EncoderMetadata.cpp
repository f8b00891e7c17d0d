// The metadata blocks of the stream header as RFC 9639 lays them out (the VORBIS_COMMENT always
// with an empty vendor string), and the checks on the extra blocks a client supplies.

#include <cstring>

#include "audioformat/codec/FormatChecks.h"
#include "audioformat/codec/StreamEncoderPrivate.h"

namespace
{
// 16777215, the largest value the 24-bit length field of a block header can hold.
constexpr uint64_t kMaxBlockLength = (uint64_t { 1 } << 24) - 1;

// Null counts as length zero, so a picture without a MIME type or description gets a zero length
// field and no text bytes.
uint64_t stringLength(const void* text)
{
    return text != nullptr ? std::strlen(static_cast<const char*>(text)) : 0;
}

// Each comment costs its text plus a 4-byte length: two comments of 10 and 20 bytes give 8 + 14 +
// 24 = 46. Widening before the addition keeps large client lengths from wrapping past the size
// check.
uint64_t vorbisCommentLength(const BvacVorbisComment& vc)
{
    uint64_t length = 8; // empty vendor string and the comment count
    for (uint32_t i = 0; i < vc.numComments; ++i)
        length += 4 + uint64_t { vc.comments[i].length };
    return length;
}

// The fixed part mirrors writeBody: 128 catalogue bytes, 8 of lead-in, 259 for the CD flag with
// its reserved bits and 1 for the track count, 396 in all. A track adds 36 bytes (8 + 1 + 12 + 14
// + 1) and each index point 12, so any change to the written fields has to be made here too.
uint64_t cueSheetLength(const BvacCueSheet& cs)
{
    uint64_t length = 128 + 8 + 259 + 1;
    for (uint32_t t = 0; t < cs.numTracks; ++t)
        length += 36 + uint64_t { cs.tracks[t].numIndices } * 12;
    return length;
}

// The 32 bytes are the eight 32-bit fields: type, two text lengths, width, height, depth, colors
// and data length.
uint64_t pictureLength(const BvacPicture& picture)
{
    return 32 + stringLength(picture.mimeType) + stringLength(picture.description) + uint64_t { picture.dataLength };
}

// The body length the block will be written with.
uint64_t bodyLength(const BvacStreamMetadata& block)
{
    // Structured types are measured from their contents and ignore block.length; padding,
    // application and unknown blocks take it as given. The result goes into the header before the
    // body is written, so it must equal what writeBody emits or a reader would lose its place at
    // the next block.
    switch (block.type)
    {
        case BVAC_METADATA_TYPE_STREAMINFO: return kBvacStreamInfoLength;
        case BVAC_METADATA_TYPE_SEEKTABLE: return uint64_t { block.data.seekTable.numPoints } * kBvacSeekPointLength;
        case BVAC_METADATA_TYPE_VORBIS_COMMENT: return vorbisCommentLength(block.data.vorbisComment);
        case BVAC_METADATA_TYPE_CUESHEET: return cueSheetLength(block.data.cueSheet);
        case BVAC_METADATA_TYPE_PICTURE: return pictureLength(block.data.picture);
        default: return block.length;
    }
}

// The count is tested before the pointer, so null is accepted for an empty run and refused for any
// other.
bool writeBytes(BvacBitWriter* w, const void* data, uint64_t count)
{
    if (count == 0)
        return true;
    if (data == nullptr)
        return false;
    return w->writeByteBlock(static_cast<const uint8_t*>(data), static_cast<uint32_t>(count));
}

// The bound of 536870911 bytes keeps count * 8 within the 32-bit bit count.
bool writeZeroBytes(BvacBitWriter* w, uint64_t count)
{
    return count <= 0xFFFFFFFFu / 8 && w->writeZeroes(static_cast<uint32_t>(count * 8));
}

// Fields go out in stream order and the first failed write ends the block, leaving the earlier
// fields in the writer.
bool writeBody(BvacBitWriter* w, const BvacStreamMetadata& block)
{
    switch (block.type)
    {
        case BVAC_METADATA_TYPE_PADDING: return writeZeroBytes(w, block.length);
        case BVAC_METADATA_TYPE_APPLICATION:
            // The length includes the 4-byte id, so the test comes first to keep length - 4 from
            // wrapping.
            return block.length >= 4 && writeBytes(w, block.data.application.id, 4)
                   && writeBytes(w, block.data.application.data, block.length - 4);
        case BVAC_METADATA_TYPE_SEEKTABLE:
        {
            const BvacSeekTable& table = block.data.seekTable;
            // A point takes 64 + 64 + 16 bits, 18 bytes, which bodyLength counts through
            // kBvacSeekPointLength.
            for (uint32_t i = 0; i < table.numPoints; ++i)
                if (! w->writeRawUInt64(table.points[i].sampleNumber, 64)
                    || ! w->writeRawUInt64(table.points[i].streamOffset, 64)
                    || ! w->writeRawUInt32(table.points[i].frameSamples, 16))
                    return false;
            return true;
        }
        case BVAC_METADATA_TYPE_VORBIS_COMMENT:
        {
            const BvacVorbisComment& vc = block.data.vorbisComment;
            // The numbers in this block are little-endian, unlike those of the other blocks. The
            // first zero is the vendor string's length.
            if (! w->writeUInt32LittleEndian(0) || ! w->writeUInt32LittleEndian(vc.numComments))
                return false;
            for (uint32_t i = 0; i < vc.numComments; ++i)
                if (! w->writeUInt32LittleEndian(vc.comments[i].length)
                    || ! writeBytes(w, vc.comments[i].entry, vc.comments[i].length))
                    return false;
            return true;
        }
        case BVAC_METADATA_TYPE_CUESHEET:
        {
            const BvacCueSheet& cs = block.data.cueSheet;
            // The flag bit and 7 + 258 * 8 zero bits make 2072 bits, exactly 259 bytes, so the
            // track count starts on a byte boundary.
            if (! writeBytes(w, cs.mediaCatalogNumber, 128) || ! w->writeRawUInt64(cs.leadIn, 64)
                || ! w->writeRawUInt32(cs.isCd ? 1 : 0, 1) || ! w->writeZeroes(7 + 258 * 8)
                || ! w->writeRawUInt32(cs.numTracks, 8))
                return false;
            for (uint32_t t = 0; t < cs.numTracks; ++t)
            {
                const BvacCueSheetTrack& track = cs.tracks[t];
                // The first flag is inverted: 0 stands for audio. Two flags, 6 bits and 13 bytes
                // of zeros fill 14 bytes.
                if (! w->writeRawUInt64(track.offset, 64) || ! w->writeRawUInt32(track.number, 8)
                    || ! writeBytes(w, track.isrc, 12) || ! w->writeRawUInt32(track.isAudio ? 0 : 1, 1)
                    || ! w->writeRawUInt32(track.preEmphasis ? 1 : 0, 1) || ! w->writeZeroes(6 + 13 * 8)
                    || ! w->writeRawUInt32(track.numIndices, 8))
                    return false;
                for (uint32_t i = 0; i < track.numIndices; ++i)
                    if (! w->writeRawUInt64(track.indices[i].offset, 64)
                        || ! w->writeRawUInt32(track.indices[i].number, 8) || ! w->writeZeroes(24))
                        return false;
            }
            return true;
        }
        case BVAC_METADATA_TYPE_PICTURE:
        {
            const BvacPicture& picture = block.data.picture;
            const uint64_t mimeLength = stringLength(picture.mimeType);
            const uint64_t descriptionLength = stringLength(picture.description);
            // Both text lengths come from stringLength, as in pictureLength, so the header and the
            // body agree.
            return w->writeRawUInt32(picture.type, 32) && w->writeRawUInt32(static_cast<uint32_t>(mimeLength), 32)
                   && writeBytes(w, picture.mimeType, mimeLength)
                   && w->writeRawUInt32(static_cast<uint32_t>(descriptionLength), 32)
                   && writeBytes(w, picture.description, descriptionLength) && w->writeRawUInt32(picture.width, 32)
                   && w->writeRawUInt32(picture.height, 32) && w->writeRawUInt32(picture.depth, 32)
                   && w->writeRawUInt32(picture.colors, 32) && w->writeRawUInt32(picture.dataLength, 32)
                   && writeBytes(w, picture.data, picture.dataLength);
        }
        // STREAMINFO has no case above: it has its own writer, and the check on client blocks
        // refuses it.
        default: return writeBytes(w, block.data.unknown.data, block.length);
    }
}

// The length is tested before any bit is written, so an oversized block leaves the writer
// untouched. The fields make 1 + 7 + 24 = 32 bits.
bool writeBlockHeader(BvacBitWriter* w, bool isLast, uint32_t type, uint64_t length)
{
    return length <= kMaxBlockLength && w->writeRawUInt32(isLast ? 1 : 0, 1) && w->writeRawUInt32(type, 7)
           && w->writeRawUInt32(static_cast<uint32_t>(length), 24);
}

// The MIME type "-->" marks a picture given by link, so its declared size is all that can be
// checked. A null type is replaced first because strcmp needs a real string.
bool isPng32Icon(const BvacPicture& picture)
{
    const char* mime = picture.mimeType != nullptr ? picture.mimeType : "";
    return (std::strcmp(mime, "image/png") == 0 || std::strcmp(mime, "-->") == 0) && picture.width == 32
           && picture.height == 32;
}
} // namespace

// Allows at most one seek table, one comment block and one picture of each icon type. The client's
// seek table is handed back for filling, so it must stay alive and writable; the result has
// meaning only when the function returns true.
bool bvacEncoderMetadataIsValid(const BvacStreamEncoderPublic* settings, BvacSeekTable** seekTableToFill)
{
    *seekTableToFill = nullptr;
    if (settings->numMetadataBlocks == 0)
        return true;
    if (settings->metadata == nullptr)
        return false;
    bool haveVorbisComment = false;
    bool haveFileIcon = false;
    bool haveOtherIcon = false;
    for (uint32_t i = 0; i < settings->numMetadataBlocks; ++i)
    {
        const BvacStreamMetadata* block = settings->metadata[i];
        // The unsigned cast turns a negative type into a huge number, so one comparison rejects
        // both ends of the range.
        if (block == nullptr || static_cast<uint32_t>(block->type) > BVAC_MAX_METADATA_TYPE)
            return false;
        switch (block->type)
        {
            case BVAC_METADATA_TYPE_STREAMINFO: return false;
            case BVAC_METADATA_TYPE_SEEKTABLE:
                // The output pointer doubles as the "already seen" mark for seek tables.
                if (*seekTableToFill != nullptr || ! bvacFormatSeekTableIsLegal(&block->data.seekTable))
                    return false;
                *seekTableToFill = const_cast<BvacSeekTable*>(&block->data.seekTable);
                break;
            case BVAC_METADATA_TYPE_VORBIS_COMMENT:
                if (haveVorbisComment)
                    return false;
                haveVorbisComment = true;
                break;
            case BVAC_METADATA_TYPE_CUESHEET:
                // The sheet's own isCd flag selects which rules it is checked against.
                if (! bvacFormatCueSheetIsLegal(&block->data.cueSheet, block->data.cueSheet.isCd))
                    return false;
                break;
            case BVAC_METADATA_TYPE_PICTURE:
                if (! bvacFormatPictureIsLegal(&block->data.picture))
                    return false;
                // Picture types 1 and 2 are the file icons, which the format allows once each;
                // type 1 must also pass the 32 by 32 test.
                if (block->data.picture.type == 1)
                {
                    if (haveFileIcon || ! isPng32Icon(block->data.picture))
                        return false;
                    haveFileIcon = true;
                }
                else if (block->data.picture.type == 2)
                {
                    if (haveOtherIcon)
                        return false;
                    haveOtherIcon = true;
                }
                break;
            case BVAC_METADATA_TYPE_APPLICATION:
                // writeBody needs room for the 4-byte id.
                if (block->length < 4)
                    return false;
                break;
            default: break;
        }
        // A length that would not fit the header is refused here, before any writing starts:
        // 16777215 bytes pass, 16777216 do not.
        if (bodyLength(*block) > kMaxBlockLength)
            return false;
    }
    return true;
}

// The header goes first and, if it fails, no body is written.
bool bvacEncoderWriteMetadataBlock(BvacBitWriter* writer, const BvacStreamMetadata* block, bool isLast)
{
    return writeBlockHeader(writer, isLast, block->type, bodyLength(*block)) && writeBody(writer, *block);
}

// The fields add up to 272 bits, 34 bytes. Channels and sample width are stored less one, so
// stereo at 16 bits is written as 1 and 15. A total of 2^36 samples or more does not fit its field
// and is written as 0, which the format defines as unknown.
bool bvacEncoderWriteStreamInfoBlock(BvacBitWriter* w, const BvacStreamInfo* info, bool isLast)
{
    return writeBlockHeader(w, isLast, BVAC_METADATA_TYPE_STREAMINFO, kBvacStreamInfoLength)
           && w->writeRawUInt32(info->minBlockSize, 16) && w->writeRawUInt32(info->maxBlockSize, 16)
           && w->writeRawUInt32(info->minFrameSize, 24) && w->writeRawUInt32(info->maxFrameSize, 24)
           && w->writeRawUInt32(info->sampleRate, 20) && w->writeRawUInt32(info->channels - 1, 3)
           && w->writeRawUInt32(info->bitsPerSample - 1, 5)
           && w->writeRawUInt64(info->totalSamples < (uint64_t { 1 } << 36) ? info->totalSamples : 0, 36)
           && w->writeByteBlock(info->md5sum, 16);
}

// The body is two 32-bit zeros, the vendor length and the comment count, hence the length of 8.
bool bvacEncoderWriteEmptyVorbisComment(BvacBitWriter* w, bool isLast)
{
    return writeBlockHeader(w, isLast, BVAC_METADATA_TYPE_VORBIS_COMMENT, 8) && w->writeUInt32LittleEndian(0)
           && w->writeUInt32LittleEndian(0);
}
