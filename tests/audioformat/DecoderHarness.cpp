/*
 * Feeds a byte vector to a stream decoder through its callbacks and keeps what the decoder
 * reports, so that tests can compare it afterwards. The constructor passes the object itself as
 * the client pointer, and each static callback casts that pointer back to reach the shared read
 * position, the failure switches and the recordings. Reads and seeks move the position, while the
 * write, metadata and error callbacks append to vectors. Construction only initialises the
 * decoder; the decoding calls are left to the user of the harness, who should look at the init
 * status first.
 */
#include "DecoderHarness.h"

#include <algorithm>
#include <cstring>

namespace obx::test
{
DecoderHarness::DecoderHarness(std::vector<uint8_t> bytes, DecoderHarnessOptions harnessOptions)
    : data(std::move(bytes)), options(harnessOptions)
{
    dec = BvacStreamDecoder::create();
    dec->setMd5Checking(options.md5Checking);
    if (options.respondAll)
        dec->setMetadataRespondAll();
    // A client that cannot seek passes null for seek, tell, length and end-of-stream together. The
    // result is stored because a constructor has no return value.
    if (options.seekable)
        status = dec->initStream(onRead, onSeek, onTell, onLength, onEof, onWrite, onMetadata, onError, this);
    else
        status = dec->initStream(onRead, nullptr, nullptr, nullptr, nullptr, onWrite, onMetadata, onError, this);
}

DecoderHarness::~DecoderHarness()
{
    BvacStreamDecoder::destroy(dec);
}

size_t DecoderHarness::count(BvacStreamDecoderErrorStatus wanted) const
{
    return static_cast<size_t>(std::count(errors.begin(), errors.end(), wanted));
}

void DecoderHarness::clearOutput()
{
    // The input, the read position, the read counter and the failure switches stay as they are, so
    // decoding can go on from the same place with empty recordings.
    samples.clear();
    blocks.clear();
    errors.clear();
    metadata.clear();
}

BvacStreamDecoderReadStatus DecoderHarness::onRead(
    const BvacStreamDecoder*, uint8_t buffer[], size_t* bytes, void* client)
{
    auto* self = static_cast<DecoderHarness*>(client);
    ++self->readCalls;
    // The position is public and may be set past the end; the comparison keeps the unsigned
    // subtraction from wrapping round to a huge count.
    const size_t available = self->position < self->data.size() ? self->data.size() - self->position : 0;
    // The smallest of the three limits wins: with 8192 bytes wanted, 100 left and a readChunk of
    // 7, the decoder gets 7.
    const size_t n = std::min({ *bytes, available, self->options.readChunk });
    if (n > 0)
        std::memcpy(buffer, self->data.data() + self->position, n);
    self->position += n;
    *bytes = n;
    // The read that delivers the last bytes still says continue; the end is reported by the next
    // one, which delivers nothing.
    return n == 0 ? BVAC_STREAM_DECODER_READ_STATUS_END_OF_STREAM : BVAC_STREAM_DECODER_READ_STATUS_CONTINUE;
}

BvacStreamDecoderSeekStatus DecoderHarness::onSeek(const BvacStreamDecoder*, uint64_t offset, void* client)
{
    auto* self = static_cast<DecoderHarness*>(client);
    // Tested first, so it wins when seekFails is set as well.
    if (self->seekUnsupported)
        return BVAC_STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
    // An offset equal to the size is accepted and puts the position at the end.
    if (self->seekFails || offset > self->data.size())
        return BVAC_STREAM_DECODER_SEEK_STATUS_ERROR;
    self->position = static_cast<size_t>(offset);
    return BVAC_STREAM_DECODER_SEEK_STATUS_OK;
}

BvacStreamDecoderTellStatus DecoderHarness::onTell(const BvacStreamDecoder*, uint64_t* offset, void* client)
{
    *offset = static_cast<DecoderHarness*>(client)->position;
    return BVAC_STREAM_DECODER_TELL_STATUS_OK;
}

BvacStreamDecoderLengthStatus DecoderHarness::onLength(const BvacStreamDecoder*, uint64_t* length, void* client)
{
    auto* self = static_cast<DecoderHarness*>(client);
    // The output length is left unwritten here.
    if (self->lengthUnsupported)
        return BVAC_STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = self->data.size();
    return BVAC_STREAM_DECODER_LENGTH_STATUS_OK;
}

bool DecoderHarness::onEof(const BvacStreamDecoder*, void* client)
{
    auto* self = static_cast<DecoderHarness*>(client);
    return self->position >= self->data.size();
}

BvacStreamDecoderWriteStatus DecoderHarness::onWrite(
    const BvacStreamDecoder*, const BvacFrame* frame, const int32_t* const buffer[], void* client)
{
    auto* self = static_cast<DecoderHarness*>(client);
    const uint32_t channels = frame->header.channels;
    // The outer vector grows but does not shrink. If a later frame has fewer channels, the surplus
    // vectors just receive nothing more.
    if (self->samples.size() < channels)
        self->samples.resize(channels);
    for (uint32_t ch = 0; ch < channels; ++ch)
        self->samples[ch].insert(self->samples[ch].end(), buffer[ch], buffer[ch] + frame->header.blockSize);
    // Zeroed first, so absent channels and subframes that are not LPC show order and precision 0.
    DeliveredBlock block {};
    block.firstSample = frame->header.number;
    block.blockSize = frame->header.blockSize;
    block.assignment = frame->header.channelAssignment;
    // The second condition guards the eight-entry arrays of the block.
    for (uint32_t ch = 0; ch < channels && ch < 8; ++ch)
    {
        const BvacSubframe& subframe = frame->subframes[ch];
        block.types[ch] = subframe.type;
        if (subframe.type == BVAC_SUBFRAME_TYPE_LPC)
        {
            block.lpcOrders[ch] = subframe.data.lpc.order;
            block.lpcPrecisions[ch] = subframe.data.lpc.qlpCoeffPrecision;
        }
    }
    // Recorded before the abort test, so an aborted run still holds its first frame.
    self->blocks.push_back(block);
    if (self->options.abortAfterFirstFrame)
        return BVAC_STREAM_DECODER_WRITE_STATUS_ABORT;
    return BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void DecoderHarness::onMetadata(const BvacStreamDecoder*, const BvacStreamMetadata* metadata, void* client)
{
    auto* self = static_cast<DecoderHarness*>(client);
    // Fields that do not belong to the block's type stay zero, because the switch reads just the
    // member that matches the type.
    RecordedMetadata record {};
    record.type = metadata->type;
    record.length = metadata->length;
    switch (metadata->type)
    {
        case BVAC_METADATA_TYPE_STREAMINFO: record.streamInfo = metadata->data.streamInfo; break;
        case BVAC_METADATA_TYPE_SEEKTABLE: record.seekPoints = metadata->data.seekTable.numPoints; break;
        case BVAC_METADATA_TYPE_VORBIS_COMMENT:
            record.numComments = metadata->data.vorbisComment.numComments;
            record.vendorPresent = metadata->data.vorbisComment.vendorString.entry != nullptr;
            break;
        case BVAC_METADATA_TYPE_PICTURE: record.pictureType = metadata->data.picture.type; break;
        case BVAC_METADATA_TYPE_CUESHEET: record.cueTracks = metadata->data.cueSheet.numTracks; break;
        default: break;
    }
    self->metadata.push_back(record);
}

void DecoderHarness::onError(const BvacStreamDecoder*, BvacStreamDecoderErrorStatus status, void* client)
{
    static_cast<DecoderHarness*>(client)->errors.push_back(status);
}
} // namespace obx::test
