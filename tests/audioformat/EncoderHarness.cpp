/*
 * Collects an encoder's output in a byte vector that behaves like a file: writes land at the
 * current position, and seeks move it back over earlier output. The encoder receives the object as
 * its client pointer, through which the static callbacks find the shared position and recordings.
 * The order is configure, init, process, finish, and encodeStream runs that sequence in one call
 * and copies the outcome.
 */
#include "EncoderHarness.h"

#include <algorithm>
#include <cstring>

namespace obx::test
{
EncoderHarness::EncoderHarness(bool seekableClient) : seekable(seekableClient)
{
    enc = BvacStreamEncoder::create();
}

EncoderHarness::~EncoderHarness()
{
    BvacStreamEncoder::destroy(enc);
}

BvacStreamEncoderInitStatus EncoderHarness::init()
{
    // Seek and tell go in together or not at all, which is how a write-only client is played.
    return enc->initStream(onWrite, seekable ? onSeek : nullptr, seekable ? onTell : nullptr, onMetadata, this);
}

bool EncoderHarness::process(const Channels& input, size_t first, size_t count, size_t chunk)
{
    // With count 10 and chunk 4 the encoder gets 4, 4 and 2 samples. A count of 0 succeeds without
    // a call, and chunk must be above 0 for the loop to advance.
    while (count > 0)
    {
        const size_t n = std::min(count, chunk);
        // There is room for eight channels, and entries beyond the input stay null. Each channel
        // must hold at least first + count samples.
        const int32_t* pointers[8] = {};
        for (size_t ch = 0; ch < input.size(); ++ch)
            pointers[ch] = input[ch].data() + first;
        if (! enc->process(pointers, static_cast<uint32_t>(n)))
            return false;
        first += n;
        count -= n;
    }
    return true;
}

bool EncoderHarness::finish()
{
    return enc->finish();
}

BvacStreamEncoderWriteStatus EncoderHarness::onWrite(
    const BvacStreamEncoder*, const uint8_t buffer[], size_t count, uint32_t samples, uint32_t frame, void* client)
{
    auto* self = static_cast<EncoderHarness*>(client);
    if (self->failWrites)
        return BVAC_STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    // The vector only grows. After a seek back to 8 in 100 bytes, a write of 34 replaces bytes 8
    // to 41 and keeps the rest.
    if (self->bytes.size() < self->position + count)
        self->bytes.resize(self->position + count);
    std::memcpy(self->bytes.data() + self->position, buffer, count);
    // Logged before the position moves on, so the entry holds the place where the bytes begin.
    self->writes.push_back({ self->position, count, samples, frame });
    self->position += count;
    return BVAC_STREAM_ENCODER_WRITE_STATUS_OK;
}

BvacStreamEncoderSeekStatus EncoderHarness::onSeek(const BvacStreamEncoder*, uint64_t offset, void* client)
{
    auto* self = static_cast<EncoderHarness*>(client);
    // Seeking exactly to the end is allowed; the next write then appends.
    if (offset > self->bytes.size())
        return BVAC_STREAM_ENCODER_SEEK_STATUS_ERROR;
    self->position = static_cast<size_t>(offset);
    return BVAC_STREAM_ENCODER_SEEK_STATUS_OK;
}

BvacStreamEncoderTellStatus EncoderHarness::onTell(const BvacStreamEncoder*, uint64_t* offset, void* client)
{
    *offset = static_cast<EncoderHarness*>(client)->position;
    return BVAC_STREAM_ENCODER_TELL_STATUS_OK;
}

void EncoderHarness::onMetadata(const BvacStreamEncoder*, const BvacStreamInfo* info, void* client)
{
    auto* self = static_cast<EncoderHarness*>(client);
    self->finalInfoSeen = true;
    self->finalInfo = *info;
}

EncodeResult encodeStream(const Channels& input, const EncodeSettings& settings, size_t chunk)
{
    EncoderHarness harness(settings.seekable);
    BvacStreamEncoder* e = harness.encoder();
    e->setChannels(settings.channels);
    e->setBitsPerSample(settings.bitsPerSample);
    e->setSampleRate(settings.sampleRate);
    e->setCompressionLevel(settings.level);
    e->setBlockSize(settings.blockSize);
    e->setVerify(settings.verify);
    e->setStreamableSubset(settings.streamableSubset);
    // Called last before init, so it can override the settings above.
    if (settings.configure)
        settings.configure(e);
    EncodeResult result;
    result.initStatus = harness.init();
    // The other fields keep their defaults, which tell the caller that nothing ran.
    if (result.initStatus != BVAC_STREAM_ENCODER_INIT_STATUS_OK)
        return result;
    const size_t length = input.empty() ? 0 : input[0].size();
    result.processed = harness.process(input, 0, length, chunk);
    result.stateAfterProcess = e->getState();
    // Runs even if processing failed. The output is copied afterwards so that it includes what the
    // encoder hands over while finishing.
    result.finished = harness.finish();
    result.stateAfterFinish = e->getState();
    result.bytes = harness.bytes;
    result.writes = harness.writes;
    result.finalInfo = harness.finalInfo;
    return result;
}
} // namespace obx::test
