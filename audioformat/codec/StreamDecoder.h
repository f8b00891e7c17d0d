/*
 * Declares how a client drives the decoder and how the two sides answer each other. The usual
 * order is create, the setters, initStream with the callbacks, one of the process calls, finish
 * and destroy. Callbacks that return a status steer the decoder with it. The state sits in the
 * public record, while buffers, callbacks and stream positions sit in a private record that is
 * only named here. The encoder's verification drives this same interface to read back its own
 * output.
 */
#pragma once

// Pull decoder of the compressed stream: the client supplies bytes through callbacks and gets
// metadata and decoded blocks of right-aligned 32-bit samples back through callbacks, all on the
// calling thread. Created and destroyed explicitly; reports through states and statuses.

#include <cstddef>
#include <cstdint>

#include "audioformat/codec/CodecTypes.h"

// The order matters: the encoder's verifyBlock compares values and takes END_OF_STREAM and
// everything declared after it as a failure, so a new working state belongs before END_OF_STREAM.
enum BvacStreamDecoderState
{
    BVAC_STREAM_DECODER_SEARCH_FOR_METADATA = 0,
    BVAC_STREAM_DECODER_READ_METADATA,
    BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC,
    BVAC_STREAM_DECODER_READ_FRAME,
    BVAC_STREAM_DECODER_END_OF_STREAM,
    BVAC_STREAM_DECODER_OGG_ERROR,
    BVAC_STREAM_DECODER_SEEK_ERROR,
    BVAC_STREAM_DECODER_ABORTED,
    BVAC_STREAM_DECODER_MEMORY_ALLOCATION_ERROR,
    BVAC_STREAM_DECODER_UNINITIALIZED
};

// Any result but OK means the decoder is not ready to process; the encoder then gives up its own
// initialisation.
enum BvacStreamDecoderInitStatus
{
    BVAC_STREAM_DECODER_INIT_STATUS_OK = 0,
    BVAC_STREAM_DECODER_INIT_STATUS_UNSUPPORTED_CONTAINER,
    BVAC_STREAM_DECODER_INIT_STATUS_INVALID_CALLBACKS,
    BVAC_STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR,
    BVAC_STREAM_DECODER_INIT_STATUS_ERROR_OPENING_FILE,
    BVAC_STREAM_DECODER_INIT_STATUS_ALREADY_INITIALIZED
};

// Goes together with the byte count: *bytes is the room in the buffer on entry and the delivered
// amount on return. The encoder's verifyRead aborts when it has nothing to deliver.
enum BvacStreamDecoderReadStatus
{
    BVAC_STREAM_DECODER_READ_STATUS_CONTINUE = 0,
    BVAC_STREAM_DECODER_READ_STATUS_END_OF_STREAM,
    BVAC_STREAM_DECODER_READ_STATUS_ABORT
};

// UNSUPPORTED is separate from ERROR so that a client without seeking need not report a failure.
enum BvacStreamDecoderSeekStatus
{
    BVAC_STREAM_DECODER_SEEK_STATUS_OK = 0,
    BVAC_STREAM_DECODER_SEEK_STATUS_ERROR,
    BVAC_STREAM_DECODER_SEEK_STATUS_UNSUPPORTED
};

enum BvacStreamDecoderTellStatus
{
    BVAC_STREAM_DECODER_TELL_STATUS_OK = 0,
    BVAC_STREAM_DECODER_TELL_STATUS_ERROR,
    BVAC_STREAM_DECODER_TELL_STATUS_UNSUPPORTED
};

enum BvacStreamDecoderLengthStatus
{
    BVAC_STREAM_DECODER_LENGTH_STATUS_OK = 0,
    BVAC_STREAM_DECODER_LENGTH_STATUS_ERROR,
    BVAC_STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED
};

// ABORT stops decoding from inside the write callback; verifyWrite returns it at the first
// difference from the encoder's input.
enum BvacStreamDecoderWriteStatus
{
    BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE = 0,
    BVAC_STREAM_DECODER_WRITE_STATUS_ABORT
};

// Delivered through a callback that returns nothing, so the client cannot steer the decoder from
// there.
enum BvacStreamDecoderErrorStatus
{
    BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC = 0,
    BVAC_STREAM_DECODER_ERROR_STATUS_BAD_HEADER,
    BVAC_STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH,
    BVAC_STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM,
    BVAC_STREAM_DECODER_ERROR_STATUS_BAD_METADATA
};

// Declared ahead because the callback types name the decoder, while its own members take those
// callbacks.
struct BvacStreamDecoder;
// Left incomplete here, so clients cannot depend on its layout.
struct BvacStreamDecoderPrivate;

using BvacStreamDecoderReadCallback = BvacStreamDecoderReadStatus (*)(
    const BvacStreamDecoder* decoder, uint8_t buffer[], size_t* bytes, void* clientData);
using BvacStreamDecoderSeekCallback
    = BvacStreamDecoderSeekStatus (*)(const BvacStreamDecoder* decoder, uint64_t absoluteByteOffset, void* clientData);
using BvacStreamDecoderTellCallback
    = BvacStreamDecoderTellStatus (*)(const BvacStreamDecoder* decoder, uint64_t* absoluteByteOffset, void* clientData);
using BvacStreamDecoderLengthCallback
    = BvacStreamDecoderLengthStatus (*)(const BvacStreamDecoder* decoder, uint64_t* streamLength, void* clientData);
using BvacStreamDecoderEofCallback = bool (*)(const BvacStreamDecoder* decoder, void* clientData);
using BvacStreamDecoderWriteCallback = BvacStreamDecoderWriteStatus (*)(
    const BvacStreamDecoder* decoder, const BvacFrame* frame, const int32_t* const buffer[], void* clientData);
using BvacStreamDecoderMetadataCallback
    = void (*)(const BvacStreamDecoder* decoder, const BvacStreamMetadata* metadata, void* clientData);
using BvacStreamDecoderErrorCallback
    = void (*)(const BvacStreamDecoder* decoder, BvacStreamDecoderErrorStatus status, void* clientData);

// What a client may read.
struct BvacStreamDecoderPublic
{
    BvacStreamDecoderState state;
    bool md5Checking;
    uint32_t channels;
    BvacChannelAssignment channelAssignment;
    uint32_t bitsPerSample;
    uint32_t sampleRate;
    uint32_t blockSize;
};

struct BvacStreamDecoder
{
    BvacStreamDecoderPublic* publicPart;
    BvacStreamDecoderPrivate* privatePart;

    // The result can be null and has to be checked before use; destroy is the matching release.
    static BvacStreamDecoder* create();
    static void destroy(BvacStreamDecoder* decoder);

    // Settings, accepted only while uninitialised.
    bool setMd5Checking(bool check);
    bool setMetadataRespond(BvacMetadataType type);
    // The id is exactly four bytes and needs no terminator.
    bool setMetadataRespondApplication(const uint8_t id[4]);
    bool setMetadataRespondAll();
    bool setMetadataIgnore(BvacMetadataType type);
    bool setMetadataIgnoreApplication(const uint8_t id[4]);
    bool setMetadataIgnoreAll();

    // The seek, tell, length and eof callbacks may be null for a client that only feeds bytes in
    // order, as the encoder's verification does.
    BvacStreamDecoderInitStatus initStream(BvacStreamDecoderReadCallback readCallback,
        BvacStreamDecoderSeekCallback seekCallback, BvacStreamDecoderTellCallback tellCallback,
        BvacStreamDecoderLengthCallback lengthCallback, BvacStreamDecoderEofCallback eofCallback,
        BvacStreamDecoderWriteCallback writeCallback, BvacStreamDecoderMetadataCallback metadataCallback,
        BvacStreamDecoderErrorCallback errorCallback, void* clientData);
    // False only when the requested MD5 check failed.
    bool finish();
    bool flush();
    bool reset();

    // The encoder calls this once for each metadata block or frame it verifies, and then expects
    // all supplied bytes to have been taken.
    bool processSingle();
    bool processUntilEndOfMetadata();
    bool processUntilEndOfStream();
    bool seekAbsolute(uint64_t sample);

    BvacStreamDecoderState getState() const;
    bool getMd5Checking() const;
    uint64_t getTotalSamples() const;
    uint32_t getChannels() const;
    BvacChannelAssignment getChannelAssignment() const;
    uint32_t getBitsPerSample() const;
    uint32_t getSampleRate() const;
    uint32_t getBlockSize() const;
    bool getDecodePosition(uint64_t* position) const;
    uint32_t getInputBytesUnconsumed() const;
};
