#pragma once

// The framework's own compressed audio file format on JUCE's audio-format machinery: a streaming
// reader, a writer and a memory-mapped reader over the codec in audioformat/codec. Samples cross
// the JUCE interface as 32-bit integers scaled to the full range; the codec works on
// right-aligned integers of the stream's bit depth.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "audioformat/codec/StreamDecoder.h"
#include "audioformat/codec/StreamEncoder.h"

namespace cmn
{
class BvAudioFormat : public juce::AudioFormat
{
public:
    BvAudioFormat();
    ~BvAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;
    // Index i is compression level i.
    juce::StringArray getQualityOptions() override;

    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader(juce::FileInputStream* fin) override;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader(const juce::File& file) override;
    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream* streamToWriteTo, double sampleRateToUse,
        unsigned int numberOfChannels, int bitsPerSample, const juce::StringPairArray& metadataValues,
        int qualityOptionIndex) override;

    class BvacReader;
    class BvacWriter;
    class BvacMemoryMappedReader;
};

class BvAudioFormat::BvacReader : public juce::AudioFormatReader
{
public:
    // Reads the stream's metadata (and counts its samples when it carries no total). Takes the
    // stream, which it deletes with itself.
    explicit BvacReader(juce::InputStream* in);
    ~BvacReader() override;

    // The decoder started and the metadata read without error.
    bool isOk() const { return ok; }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
        juce::int64 startSampleInFile, int numSamples) override;

private:
    BvacStreamDecoder* decoder = nullptr;
    bool ok = false;
    bool scanningForLength = false;
    juce::AudioBuffer<int> reservoir;
    juce::int64 reservoirStart = 0;
    juce::int64 samplesInReservoir = 0;
    // Where the last decoding step started; samples from here to reservoirStart were not in the
    // stream.
    juce::int64 missingFrom = 0;
    // The decoder was flushed after a failed seek: its input position says nothing.
    bool positionLost = false;

    bool decoderFailed() const;

    static BvacStreamDecoderReadStatus readCallback(
        const BvacStreamDecoder*, uint8_t buffer[], size_t* bytes, void* client);
    static BvacStreamDecoderSeekStatus seekCallback(const BvacStreamDecoder*, uint64_t offset, void* client);
    static BvacStreamDecoderTellStatus tellCallback(const BvacStreamDecoder*, uint64_t* offset, void* client);
    static BvacStreamDecoderLengthStatus lengthCallback(const BvacStreamDecoder*, uint64_t* length, void* client);
    static bool eofCallback(const BvacStreamDecoder*, void* client);
    static BvacStreamDecoderWriteStatus writeCallback(
        const BvacStreamDecoder*, const BvacFrame* frame, const int32_t* const buffer[], void* client);
    static void metadataCallback(const BvacStreamDecoder*, const BvacStreamMetadata* metadata, void* client);
    static void errorCallback(const BvacStreamDecoder*, BvacStreamDecoderErrorStatus, void*) {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BvacReader)
};

class BvAudioFormat::BvacWriter : public juce::AudioFormatWriter
{
public:
    BvacWriter(juce::OutputStream* out, double sampleRate, unsigned int channels, int bits, int qualityOptionIndex);
    // Completes the stream (last frame, final stream information) when the writer is ok.
    ~BvacWriter() override;

    bool isOk() const { return ok; }
    const BvacStreamEncoder* getEncoder() const { return encoder; }

    bool write(const int** samples, int numSamples) override;

    // When set, receives every block of bytes instead of the output stream: the stream, the frame
    // number, the frame's sample count (0 for the header), the byte count and the bytes.
    std::function<bool(juce::OutputStream*, uint32_t frame, uint32_t samples, size_t bytes, const uint8_t* data)>
        outputHook;

private:
    bool ok = false;
    BvacStreamEncoder* encoder = nullptr;
    juce::int64 streamStartPos = 0;
    juce::HeapBlock<int> shifted;
    size_t shiftedCapacity = 0;

    static BvacStreamEncoderWriteStatus writeCallback(
        const BvacStreamEncoder*, const uint8_t buffer[], size_t bytes, uint32_t samples, uint32_t frame, void* client);
    static BvacStreamEncoderSeekStatus seekCallback(const BvacStreamEncoder*, uint64_t, void*);
    static BvacStreamEncoderTellStatus tellCallback(const BvacStreamEncoder*, uint64_t* offset, void* client);
    static void metadataCallback(const BvacStreamEncoder*, const BvacStreamInfo* info, void* client);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BvacWriter)
};

class BvAudioFormat::BvacMemoryMappedReader : public juce::MemoryMappedAudioFormatReader
{
public:
    BvacMemoryMappedReader(const juce::File& file, const juce::AudioFormatReader& details);
    ~BvacMemoryMappedReader() override;

    // Levels are not scanned: every range comes back empty.
    void readMaxLevels(
        juce::int64 startSample, juce::int64 numSamples, juce::Range<float>* results, int numChannelsToRead) override;
    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
        juce::int64 startSampleInFile, int numSamples) override;
    // Maps the whole file and reads the given range of samples through a reader over it.
    bool mapSectionOfFile(juce::Range<juce::int64> samplesToMap) override;
    // Single samples are not decoded: every channel comes back 0.
    void getSample(juce::int64 sampleIndex, float* result) const noexcept override;

private:
    std::unique_ptr<BvacReader> inner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BvacMemoryMappedReader)
};
} // namespace cmn
