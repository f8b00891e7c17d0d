#pragma once

// Runs the stream decoder over bytes in memory and records everything it reports.

#include <cstdint>
#include <vector>

#include "audioformat/codec/StreamDecoder.h"

namespace obx::test
{
struct DecoderHarnessOptions
{
    bool seekable = true; // seek, tell, length and end-of-stream callbacks
    bool md5Checking = false;
    bool respondAll = false;    // report every metadata block
    size_t readChunk = 1 << 20; // most bytes one read callback delivers
    bool abortAfterFirstFrame = false;
};

struct DeliveredBlock
{
    uint64_t firstSample;
    uint32_t blockSize;
    BvacChannelAssignment assignment;
    // Per channel, as coded: the subframe type, and for LPC subframes the order and precision.
    BvacSubframeType types[8];
    uint32_t lpcOrders[8];
    uint32_t lpcPrecisions[8];
};

struct RecordedMetadata
{
    BvacMetadataType type;
    uint32_t length;
    // Copies of the fields the tests look at.
    BvacStreamInfo streamInfo;
    uint32_t seekPoints;
    uint32_t numComments;
    bool vendorPresent;
    uint32_t pictureType;
    uint32_t cueTracks;
};

class DecoderHarness
{
public:
    explicit DecoderHarness(std::vector<uint8_t> bytes, DecoderHarnessOptions options = {});
    ~DecoderHarness();
    DecoderHarness(const DecoderHarness&) = delete;
    DecoderHarness& operator=(const DecoderHarness&) = delete;

    BvacStreamDecoder* decoder() { return dec; }
    BvacStreamDecoderInitStatus initStatus() const { return status; }
    BvacStreamDecoderState state() const { return dec->getState(); }

    // Decoded samples per channel, appended in delivery order.
    std::vector<std::vector<int32_t>> samples;
    std::vector<DeliveredBlock> blocks;
    std::vector<BvacStreamDecoderErrorStatus> errors;
    std::vector<RecordedMetadata> metadata;
    std::vector<uint8_t> data;
    size_t position = 0;
    size_t readCalls = 0;
    bool seekFails = false;
    bool lengthUnsupported = false;
    bool seekUnsupported = false;
    DecoderHarnessOptions options;

    size_t count(BvacStreamDecoderErrorStatus status) const;
    void clearOutput();

private:
    BvacStreamDecoder* dec = nullptr;
    BvacStreamDecoderInitStatus status = BVAC_STREAM_DECODER_INIT_STATUS_OK;

    static BvacStreamDecoderReadStatus onRead(const BvacStreamDecoder*, uint8_t buffer[], size_t* bytes, void* client);
    static BvacStreamDecoderSeekStatus onSeek(const BvacStreamDecoder*, uint64_t offset, void* client);
    static BvacStreamDecoderTellStatus onTell(const BvacStreamDecoder*, uint64_t* offset, void* client);
    static BvacStreamDecoderLengthStatus onLength(const BvacStreamDecoder*, uint64_t* length, void* client);
    static bool onEof(const BvacStreamDecoder*, void* client);
    static BvacStreamDecoderWriteStatus onWrite(
        const BvacStreamDecoder*, const BvacFrame* frame, const int32_t* const buffer[], void* client);
    static void onMetadata(const BvacStreamDecoder*, const BvacStreamMetadata* metadata, void* client);
    static void onError(const BvacStreamDecoder*, BvacStreamDecoderErrorStatus status, void* client);
};
} // namespace obx::test
