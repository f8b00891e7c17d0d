/*
 * Declares an in-memory client for the stream encoder, together with a one-call helper for tests
 * that need no control between steps. Tests that feed input in stages or make writes fail use the
 * class directly; others fill in the settings and read the result. The recordings are public and
 * change while the encoder runs, whereas the helper's result is a copy that outlives it.
 */
#pragma once

// Runs the stream encoder into memory, as a seekable client or a write-only one, and records
// what it hands over.

#include <cstdint>
#include <functional>
#include <vector>

#include "audioformat/codec/StreamEncoder.h"

namespace obx::test
{
using Channels = std::vector<std::vector<int32_t>>;

// Describes one write callback. Offsets can go back after a seek, so they need not rise from entry
// to entry.
struct EncoderWrite
{
    size_t offset;
    size_t bytes;
    uint32_t samples;
    uint32_t frame;
};

class EncoderHarness
{
public:
    explicit EncoderHarness(bool seekable = true);
    ~EncoderHarness();
    // A copy would destroy the same encoder twice, and the callbacks would still point to the
    // first object.
    EncoderHarness(const EncoderHarness&) = delete;
    EncoderHarness& operator=(const EncoderHarness&) = delete;

    BvacStreamEncoder* encoder() { return enc; }
    BvacStreamEncoderInitStatus init();
    // Feeds samples [first, first + count) of every channel, in pieces of at most chunk samples.
    bool process(const Channels& input, size_t first, size_t count, size_t chunk = 1 << 20);
    bool finish();

    std::vector<uint8_t> bytes;
    // Where the next write lands; below bytes.size() after a seek back.
    size_t position = 0;
    std::vector<EncoderWrite> writes;
    // Looked at by init() alone, so a later change has no effect.
    bool seekable;
    // May be switched on midway: later writes then fail and leave bytes, position and writes
    // unchanged.
    bool failWrites = false;
    bool finalInfoSeen = false;
    // Zero until finalInfoSeen is true.
    BvacStreamInfo finalInfo {};

private:
    BvacStreamEncoder* enc = nullptr;

    static BvacStreamEncoderWriteStatus onWrite(
        const BvacStreamEncoder*, const uint8_t buffer[], size_t bytes, uint32_t samples, uint32_t frame, void* client);
    static BvacStreamEncoderSeekStatus onSeek(const BvacStreamEncoder*, uint64_t offset, void* client);
    static BvacStreamEncoderTellStatus onTell(const BvacStreamEncoder*, uint64_t* offset, void* client);
    static void onMetadata(const BvacStreamEncoder*, const BvacStreamInfo* info, void* client);
};

struct EncodeSettings
{
    uint32_t channels = 2;
    uint32_t bitsPerSample = 16;
    uint32_t sampleRate = 44100;
    uint32_t blockSize = 0;
    uint32_t level = 5;
    bool verify = true;
    bool streamableSubset = false;
    bool seekable = true;
    std::function<void(BvacStreamEncoder*)> configure; // after the settings above
};

// The initial values are what a caller sees when init fails.
struct EncodeResult
{
    BvacStreamEncoderInitStatus initStatus = BVAC_STREAM_ENCODER_INIT_STATUS_OK;
    bool processed = false;
    BvacStreamEncoderState stateAfterProcess = BVAC_STREAM_ENCODER_UNINITIALIZED;
    bool finished = false;
    BvacStreamEncoderState stateAfterFinish = BVAC_STREAM_ENCODER_UNINITIALIZED;
    std::vector<uint8_t> bytes;
    std::vector<EncoderWrite> writes;
    BvacStreamInfo finalInfo {};
};

EncodeResult encodeStream(const Channels& input, const EncodeSettings& settings, size_t chunk = 1 << 20);
} // namespace obx::test
