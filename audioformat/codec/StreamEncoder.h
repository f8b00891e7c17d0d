#pragma once

// Encoder of the compressed stream: takes blocks of right-aligned 32-bit samples and hands the
// stream's bytes to its client through callbacks on the calling thread. Created and destroyed
// explicitly; reports through a state and status values, never throws.

#include <cstddef>
#include <cstdint>

#include "audioformat/codec/CodecTypes.h"
#include "audioformat/codec/StreamDecoder.h"

enum BvacStreamEncoderState
{
    BVAC_STREAM_ENCODER_OK = 0,
    BVAC_STREAM_ENCODER_UNINITIALIZED,
    BVAC_STREAM_ENCODER_OGG_ERROR,
    BVAC_STREAM_ENCODER_VERIFY_DECODER_ERROR,
    BVAC_STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA,
    BVAC_STREAM_ENCODER_CLIENT_ERROR,
    BVAC_STREAM_ENCODER_IO_ERROR,
    BVAC_STREAM_ENCODER_FRAMING_ERROR,
    BVAC_STREAM_ENCODER_MEMORY_ALLOCATION_ERROR
};

enum BvacStreamEncoderInitStatus
{
    BVAC_STREAM_ENCODER_INIT_STATUS_OK = 0,
    BVAC_STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR,
    BVAC_STREAM_ENCODER_INIT_STATUS_UNSUPPORTED_CONTAINER,
    BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_CALLBACKS,
    BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS,
    BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_BITS_PER_SAMPLE,
    BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE,
    BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_BLOCK_SIZE,
    BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_MAX_LPC_ORDER,
    BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_QLP_COEFF_PRECISION,
    BVAC_STREAM_ENCODER_INIT_STATUS_BLOCK_SIZE_TOO_SMALL_FOR_LPC_ORDER,
    BVAC_STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE,
    BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_METADATA,
    BVAC_STREAM_ENCODER_INIT_STATUS_ALREADY_INITIALIZED
};

enum BvacStreamEncoderWriteStatus
{
    BVAC_STREAM_ENCODER_WRITE_STATUS_OK = 0,
    BVAC_STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR
};

enum BvacStreamEncoderSeekStatus
{
    BVAC_STREAM_ENCODER_SEEK_STATUS_OK = 0,
    BVAC_STREAM_ENCODER_SEEK_STATUS_ERROR,
    BVAC_STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED
};

enum BvacStreamEncoderTellStatus
{
    BVAC_STREAM_ENCODER_TELL_STATUS_OK = 0,
    BVAC_STREAM_ENCODER_TELL_STATUS_ERROR,
    BVAC_STREAM_ENCODER_TELL_STATUS_UNSUPPORTED
};

struct BvacStreamEncoder;
struct BvacStreamEncoderPrivate;

// samples is 0 for the stream marker and the metadata blocks.
using BvacStreamEncoderWriteCallback = BvacStreamEncoderWriteStatus (*)(const BvacStreamEncoder* encoder,
    const uint8_t buffer[], size_t bytes, uint32_t samples, uint32_t currentFrame, void* clientData);
using BvacStreamEncoderSeekCallback
    = BvacStreamEncoderSeekStatus (*)(const BvacStreamEncoder* encoder, uint64_t absoluteByteOffset, void* clientData);
using BvacStreamEncoderTellCallback
    = BvacStreamEncoderTellStatus (*)(const BvacStreamEncoder* encoder, uint64_t* absoluteByteOffset, void* clientData);
// The final stream information, once, from finish.
using BvacStreamEncoderMetadataCallback
    = void (*)(const BvacStreamEncoder* encoder, const BvacStreamInfo* streamInfo, void* clientData);

struct BvacApodizationSpec;

// Settings and state a client may read.
struct BvacStreamEncoderPublic
{
    BvacStreamEncoderState state;
    bool verify;
    bool streamableSubsetOnly;
    bool doMd5;
    bool doMidSideStereo;
    bool looseMidSideStereo;
    uint32_t channels;
    uint32_t bitsPerSample;
    uint32_t sampleRate;
    uint32_t blockSize;
    uint32_t numApodizations;
    uint32_t maxLpcOrder;
    uint32_t qlpCoeffPrecision;
    bool doQlpCoeffPrecSearch;
    bool doExhaustiveModelSearch;
    uint32_t minResidualPartitionOrder;
    uint32_t maxResidualPartitionOrder;
    uint64_t totalSamplesEstimate;
    bool limitMinBitrate;
    // Extra metadata blocks, owned by the client; a seek table among them is filled in place.
    BvacStreamMetadata** metadata;
    uint32_t numMetadataBlocks;
};

// Where the verification decoder first disagreed with the input.
struct BvacStreamEncoderVerifyMismatch
{
    uint64_t absoluteSample;
    uint32_t frameNumber;
    uint32_t channel;
    uint32_t sample;
    int32_t expected;
    int32_t got;
};

struct BvacStreamEncoder
{
    BvacStreamEncoderPublic* publicPart;
    BvacStreamEncoderPrivate* privatePart;

    static BvacStreamEncoder* create();
    // Finishes without encoding what is buffered or calling back, then frees everything.
    static void destroy(BvacStreamEncoder* encoder);

    // Settings, accepted only while uninitialised; values are checked by initStream.
    bool setVerify(bool value);
    bool setStreamableSubset(bool value);
    bool setDoMd5(bool value);
    bool setChannels(uint32_t value);
    bool setBitsPerSample(uint32_t value);
    bool setSampleRate(uint32_t value);
    // Levels 0 to 8 (above 8 is taken as 8) set the stereo, window, order and partition settings.
    bool setCompressionLevel(uint32_t level);
    bool setBlockSize(uint32_t value);
    bool setDoMidSideStereo(bool value);
    bool setLooseMidSideStereo(bool value);
    bool setApodization(const char* windows);
    bool setMaxLpcOrder(uint32_t value);
    bool setQlpCoeffPrecision(uint32_t value);
    bool setDoQlpCoeffPrecSearch(bool value);
    bool setDoExhaustiveModelSearch(bool value);
    bool setMinResidualPartitionOrder(uint32_t value);
    bool setMaxResidualPartitionOrder(uint32_t value);
    bool setTotalSamplesEstimate(uint64_t value);
    bool setLimitMinBitrate(bool value);
    bool setMetadata(BvacStreamMetadata** blocks, uint32_t count);

    BvacStreamEncoderState getState() const;
    BvacStreamDecoderState getVerifyDecoderState() const;
    BvacStreamEncoderVerifyMismatch getVerifyMismatch() const;
    uint32_t getChannels() const;
    uint32_t getBitsPerSample() const;
    uint32_t getSampleRate() const;
    uint32_t getBlockSize() const;
    uint32_t getMaxLpcOrder() const;
    uint32_t getQlpCoeffPrecision() const;
    bool getDoMidSideStereo() const;
    bool getLooseMidSideStereo() const;
    const BvacApodizationSpec* getApodizations(uint32_t* count) const;

    // Checks the settings and writes the stream header; the seek, tell and metadata callbacks
    // are optional.
    BvacStreamEncoderInitStatus initStream(BvacStreamEncoderWriteCallback writeCallback,
        BvacStreamEncoderSeekCallback seekCallback, BvacStreamEncoderTellCallback tellCallback,
        BvacStreamEncoderMetadataCallback metadataCallback, void* clientData);
    // Appends samples of every channel, each within the signed range of the bit depth.
    bool process(const int32_t* const buffer[], uint32_t samples);
    // Encodes what is buffered, completes the stream and returns to uninitialised with the
    // default settings; false when any error occurred.
    bool finish();
};
