// Feeds arbitrary bytes to the stream decoder through memory callbacks: decoding, seeking,
// resets and the digest check must neither crash, read or write out of bounds, nor hang.
//
// Byte 0 selects options; bytes 1-2 a seek target, whose top bit also skips the frame checksums
// (so mutated frames reach the sample arithmetic as crafted ones would); the rest is the stream.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audioformat/codec/StreamDecoder.h"

// A global that outlives a single input, so the entry point assigns it on each run long enough to
// be decoded.
extern bool bvacFuzzingSkipChecksums;

namespace
{
// State shared by all callbacks through clientData, living on the entry point's stack for one
// input. Position never exceeds size: onRead advances by at most what is left, and onSeek refuses
// larger offsets.
struct Client
{
    const uint8_t* data;
    size_t size;
    size_t position;
    // The most bytes one read callback hands out; small values make the decoder resume in the
    // middle of its fields.
    size_t chunk;
    uint64_t samplesLeft; // keeps hostile streams that expand enormously within the time limit
    // Sums up what the callbacks touch, so those reads have a use.
    uint64_t checksum;
};

// Delivers the smallest of the bytes left, the room in the buffer and the chunk size. With 10
// bytes, position 8 and chunk 7, a large request gets 2 bytes and the next one gets 0, which
// reports the end of the stream.
BvacStreamDecoderReadStatus onRead(const BvacStreamDecoder*, uint8_t buffer[], size_t* bytes, void* clientData)
{
    auto* c = static_cast<Client*>(clientData);
    size_t n = c->size - c->position;
    if (n > *bytes)
        n = *bytes;
    if (n > c->chunk)
        n = c->chunk;
    std::memcpy(buffer, c->data + c->position, n);
    c->position += n;
    *bytes = n;
    return n == 0 ? BVAC_STREAM_DECODER_READ_STATUS_END_OF_STREAM : BVAC_STREAM_DECODER_READ_STATUS_CONTINUE;
}

BvacStreamDecoderSeekStatus onSeek(const BvacStreamDecoder*, uint64_t offset, void* clientData)
{
    auto* c = static_cast<Client*>(clientData);
    // An offset equal to the size is accepted and leaves the input at its end. Anything larger
    // would make the subtraction in onRead wrap.
    if (offset > c->size)
        return BVAC_STREAM_DECODER_SEEK_STATUS_ERROR;
    c->position = static_cast<size_t>(offset);
    return BVAC_STREAM_DECODER_SEEK_STATUS_OK;
}

BvacStreamDecoderTellStatus onTell(const BvacStreamDecoder*, uint64_t* offset, void* clientData)
{
    *offset = static_cast<Client*>(clientData)->position;
    return BVAC_STREAM_DECODER_TELL_STATUS_OK;
}

BvacStreamDecoderLengthStatus onLength(const BvacStreamDecoder*, uint64_t* length, void* clientData)
{
    *length = static_cast<Client*>(clientData)->size;
    return BVAC_STREAM_DECODER_LENGTH_STATUS_OK;
}

bool onEof(const BvacStreamDecoder*, void* clientData)
{
    auto* c = static_cast<Client*>(clientData);
    return c->position >= c->size;
}

// Reads the edge samples of each channel, then charges the block to the sample budget. An empty
// block is not read, since n - 1 would wrap.
BvacStreamDecoderWriteStatus onWrite(
    const BvacStreamDecoder*, const BvacFrame* frame, const int32_t* const buffer[], void* clientData)
{
    auto* c = static_cast<Client*>(clientData);
    const uint32_t n = frame->header.blockSize;
    // Touch the first and last sample of every channel so bad pointers show up.
    for (uint32_t ch = 0; ch < frame->header.channels; ++ch)
        if (n > 0)
            c->checksum += static_cast<uint32_t>(buffer[ch][0]) + static_cast<uint32_t>(buffer[ch][n - 1]);
    // Widened before multiplying, so the product cannot overflow 32 bits.
    const uint64_t total = uint64_t { n } * frame->header.channels;
    // The budget of 1 << 24 counts samples over all channels: a stereo block of 4096 costs 8192,
    // so 2048 such blocks pass and the next one aborts decoding.
    if (total > c->samplesLeft)
        return BVAC_STREAM_DECODER_WRITE_STATUS_ABORT;
    c->samplesLeft -= total;
    return BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Follows the pointers and counts the decoder hands over, so that a wrong one shows up as a bad
// read.
void onMetadata(const BvacStreamDecoder*, const BvacStreamMetadata* metadata, void* clientData)
{
    auto* c = static_cast<Client*>(clientData);
    switch (metadata->type)
    {
        // strlen relies on each entry ending in a zero byte; a missing terminator would send it
        // past the allocation. Null entries are skipped.
        case BVAC_METADATA_TYPE_VORBIS_COMMENT:
            for (uint32_t i = 0; i < metadata->data.vorbisComment.numComments; ++i)
                if (metadata->data.vorbisComment.comments[i].entry != nullptr)
                    c->checksum
                        += std::strlen(reinterpret_cast<const char*>(metadata->data.vorbisComment.comments[i].entry));
            break;
        case BVAC_METADATA_TYPE_CUESHEET:
            for (uint32_t t = 0; t < metadata->data.cueSheet.numTracks; ++t)
                for (uint32_t i = 0; i < metadata->data.cueSheet.tracks[t].numIndices; ++i)
                    c->checksum += metadata->data.cueSheet.tracks[t].indices[i].number;
            break;
        // Reading the last byte tests the whole stated length. The check for zero keeps the index
        // from wrapping, as it does for the seek table below.
        case BVAC_METADATA_TYPE_PICTURE:
            if (metadata->data.picture.dataLength > 0)
                c->checksum += metadata->data.picture.data[metadata->data.picture.dataLength - 1];
            break;
        case BVAC_METADATA_TYPE_SEEKTABLE:
            if (metadata->data.seekTable.numPoints > 0)
                c->checksum += metadata->data.seekTable.points[metadata->data.seekTable.numPoints - 1].frameSamples;
            break;
        default: break;
    }
}

void onError(const BvacStreamDecoder*, BvacStreamDecoderErrorStatus status, void* clientData)
{
    static_cast<Client*>(clientData)->checksum += status;
}

// Names the four states in which decoding can go on; any other state, a seek error included,
// counts as finished and stops the loops below.
bool finished(BvacStreamDecoderState state)
{
    return state != BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC && state != BVAC_STREAM_DECODER_READ_FRAME
           && state != BVAC_STREAM_DECODER_SEARCH_FOR_METADATA && state != BVAC_STREAM_DECODER_READ_METADATA;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly 3 bytes are enough and give an empty stream.
    if (size < 3)
        return 0;
    const uint8_t options = data[0];
    bvacFuzzingSkipChecksums = (data[1] & 0x80) != 0;
    // A 15-bit number, 0 to 32767, optionally scaled to reach further: bytes 0x01 and 0x10 give
    // 272, or 26384 with option 0x40.
    const uint64_t seekTarget = (uint64_t { data[1] & 0x7Fu } << 8 | data[2]) * ((options & 0x40) != 0 ? 97u : 1u);
    static const size_t kChunks[4] = { 1u << 20, 1, 7, 4093 };
    // Filled by position, so the values must follow the member order of Client: data, size,
    // position, chunk, samplesLeft, checksum.
    Client client { data + 3, size - 3, 0, kChunks[options & 3], 1u << 24, 0 };
    const bool seekable = (options & 0x04) != 0;

    BvacStreamDecoder* decoder = BvacStreamDecoder::create();
    if (decoder == nullptr)
        return 0;
    decoder->setMd5Checking((options & 0x08) != 0);
    if ((options & 0x10) != 0)
        decoder->setMetadataRespondAll();
    // Without the seekable option the seek, tell, length and end callbacks are all null, like a
    // plain pipe. The seeking steps below therefore test seekable as well as their own option bit.
    const auto status
        = seekable
              ? decoder->initStream(onRead, onSeek, onTell, onLength, onEof, onWrite, onMetadata, onError, &client)
              : decoder->initStream(onRead, nullptr, nullptr, nullptr, nullptr, onWrite, onMetadata, onError, &client);
    if (status == BVAC_STREAM_DECODER_INIT_STATUS_OK)
    {
        // A failing metadata call may be retried: each one consumes input, so a bound is enough.
        for (int i = 0; i < 64 && ! decoder->processUntilEndOfMetadata() && ! finished(decoder->getState()); ++i)
        {}
        if ((options & 0x20) != 0 && seekable)
        {
            decoder->seekAbsolute(seekTarget);
            // finished() counts a seek error as an end state, so without this reset the decoding
            // loop below would not run after a failed seek.
            if (decoder->getState() == BVAC_STREAM_DECODER_SEEK_ERROR)
                decoder->reset();
        }
        // A pass can stop before an end state. The return value is ignored, and four passes bound
        // the work.
        for (int i = 0; i < 4 && ! finished(decoder->getState()); ++i)
            decoder->processUntilEndOfStream();
        // Reuses the decoder after its first run: reset, a seek to half the target, then single
        // steps with a flush between them. Results are ignored, and the sample budget is not
        // refilled, so both runs share it.
        if ((options & 0x80) != 0 && seekable)
        {
            decoder->reset();
            decoder->seekAbsolute(seekTarget / 2);
            decoder->processSingle();
            decoder->flush();
            decoder->processSingle();
        }
        decoder->finish();
    }
    // Also reached when initialisation failed. The client is still alive here, as the decoder
    // holds a pointer to it.
    BvacStreamDecoder::destroy(decoder);
    // A write to a volatile object has to be carried out, so the compiler cannot drop the checksum
    // or the reads that feed it.
    static volatile uint64_t sink;
    sink = client.checksum;
    return 0;
}
