// Feeds arbitrary bytes to the format's readers: the streaming reader on a seekable input and on
// a forward-only one, and the memory-mapped reader on a file. Reads must neither crash, hang nor
// touch memory outside the requested run, samples past the end must be silent, and readers that
// succeed on the same bytes and the same requests must agree:
//   - the streaming and the memory-mapped reader, request by request;
//   - one read of a run and the same run read in small pieces from a fresh reader;
//   - the forward-only input, read from the start, and the seekable one.
//
// Byte 0 selects options, bytes 1-6 three read requests (start and length), byte 7 the piece
// size; the rest is the stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include "audioformat/BvAudioFormat.h"

extern bool bvacFuzzingSkipChecksums;

namespace
{
constexpr int kDestChannels = 4;
constexpr int kGuard = 16;
constexpr int kGuardValue = 0x5EADBEEF;

void check(bool condition)
{
    if (! condition)
        std::abort();
}

// Destination channels with guard samples around the requested run.
class Destination
{
public:
    Destination(int channels, int samples, bool nullSecondChannel)
        : numSamples(samples)
        , storage(static_cast<size_t>(channels), std::vector<int>(samples + 2 * kGuard, kGuardValue))
    {
        for (int ch = 0; ch < channels; ++ch)
            pointers.push_back(
                nullSecondChannel && ch == 1 ? nullptr : storage[static_cast<size_t>(ch)].data() + kGuard);
    }

    int* const* channels() const { return pointers.data(); }
    int numChannels() const { return static_cast<int>(pointers.size()); }

    void checkGuards() const
    {
        for (const auto& channel : storage)
            for (int i = 0; i < kGuard; ++i)
                check(channel[static_cast<size_t>(i)] == kGuardValue
                      && channel[static_cast<size_t>(kGuard + numSamples + i)] == kGuardValue);
    }

    // Channel ch's samples, or nothing for a null channel.
    std::vector<int> samples(int ch) const
    {
        if (pointers[static_cast<size_t>(ch)] == nullptr)
            return {};
        return { pointers[static_cast<size_t>(ch)], pointers[static_cast<size_t>(ch)] + numSamples };
    }

private:
    int numSamples;
    std::vector<std::vector<int>> storage;
    std::vector<int*> pointers;
};

struct Read
{
    bool ok = false;
    std::vector<std::vector<int>> samples;
};

// One request through readSamples directly (the readers' own entry point, no base-class help).
Read readRun(juce::AudioFormatReader& reader, juce::int64 start, int count, int channels, bool nullSecond)
{
    Destination destination(channels, count, nullSecond);
    Read result;
    result.ok = reader.readSamples(destination.channels(), destination.numChannels(), 0, start, count);
    destination.checkGuards();
    for (int ch = 0; ch < channels; ++ch)
        result.samples.push_back(destination.samples(ch));
    // Nothing lies past the end.
    for (const auto& channel : result.samples)
        for (size_t i = 0; i < channel.size(); ++i)
            if (start + static_cast<juce::int64>(i) >= reader.lengthInSamples)
                check(channel[i] == 0);
    return result;
}

// The same run in pieces, each into its own place of one destination.
Read readInPieces(juce::AudioFormatReader& reader, juce::int64 start, int count, int piece, int channels)
{
    Destination destination(channels, count, false);
    Read result { true, {} };
    for (int done = 0; done < count; done += piece)
    {
        const int n = std::min(piece, count - done);
        result.ok
            = reader.readSamples(destination.channels(), destination.numChannels(), done, start + done, n) && result.ok;
    }
    destination.checkGuards();
    for (int ch = 0; ch < channels; ++ch)
        result.samples.push_back(destination.samples(ch));
    return result;
}

// Channels the stream does not have are left to the caller by readSamples: compare the others.
void checkSame(const Read& a, const Read& b, unsigned streamChannels)
{
    if (! a.ok || ! b.ok)
        return;
    for (size_t ch = 0; ch < a.samples.size() && ch < streamChannels; ++ch)
        check(a.samples[ch] == b.samples[ch]);
}

// An input that only goes forward and does not know its length, like a pipe.
class ForwardOnlyInput : public juce::InputStream
{
public:
    ForwardOnlyInput(const uint8_t* bytes, size_t size) : data(bytes), length(size) {}
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return static_cast<juce::int64>(position); }
    bool setPosition(juce::int64 target) override { return target == getPosition(); }
    int read(void* destination, int maxBytes) override
    {
        const size_t n = std::min(length - position, static_cast<size_t>(std::max(maxBytes, 0)));
        std::memcpy(destination, data + position, n);
        position += n;
        return static_cast<int>(n);
    }

private:
    const uint8_t* data;
    size_t length;
    size_t position = 0;
};

std::unique_ptr<juce::AudioFormatReader> streamingReader(const uint8_t* data, size_t size)
{
    cmn::BvAudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader>(
        format.createReaderFor(new juce::MemoryInputStream(data, size, false), true));
}

// The memory-mapped reader needs a file: one per process, removed when the run ends (its path
// kept in plain storage, which outlives every static object).
char scratchPath[256];

juce::File scratchFile()
{
    if (scratchPath[0] == 0)
    {
        const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                              .getChildFile("bvac-fuzz-" + juce::String(::getpid()) + ".bvac");
        file.getFullPathName().copyToUTF8(scratchPath, sizeof(scratchPath));
        std::atexit([] { ::unlink(scratchPath); });
    }
    return juce::File(scratchPath);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kHeader = 8;
    if (size < kHeader)
        return 0;
    const uint8_t options = data[0];
    bvacFuzzingSkipChecksums = (options & 0x01) != 0;
    const bool tryForwardOnly = (options & 0x02) != 0;
    const bool tryMapped = (options & 0x04) != 0;
    const bool nullSecond = (options & 0x08) != 0;
    const int channels = 1 + ((options >> 4) & 3);
    struct Request
    {
        juce::int64 start;
        int count;
    } requests[3];
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t word = uint32_t { data[1 + 2 * i] } << 8 | data[2 + 2 * i];
        requests[i] = { juce::int64 { word & 0x3FF } * 61, 1 + static_cast<int>(word >> 10) * 157 };
    }
    const int piece = 1 + data[7] * 17;
    const uint8_t* stream = data + kHeader;
    const size_t streamSize = size - kHeader;

    auto reader = streamingReader(stream, streamSize);
    if (reader == nullptr)
        return 0;
    check(reader->lengthInSamples >= 0 && reader->numChannels >= 1 && reader->numChannels <= 8);

    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped;
    if (tryMapped && scratchFile().replaceWithData(stream, streamSize))
    {
        cmn::BvAudioFormat format;
        mapped.reset(format.createMemoryMappedReader(scratchFile()));
        check(mapped == nullptr || mapped->lengthInSamples == reader->lengthInSamples);
    }

    for (const auto& request : requests)
    {
        const Read streamed = readRun(*reader, request.start, request.count, channels, nullSecond);
        if (mapped != nullptr)
            checkSame(
                streamed, readRun(*mapped, request.start, request.count, channels, nullSecond), reader->numChannels);
    }

    // A run read at once and in pieces, each from a fresh reader at the start.
    const int run = static_cast<int>(std::min<juce::int64>(reader->lengthInSamples, 6000));
    if (run > 0)
    {
        const Read whole = readRun(*streamingReader(stream, streamSize), 0, run, channels, false);
        checkSame(
            whole, readInPieces(*streamingReader(stream, streamSize), 0, run, piece, channels), reader->numChannels);
        if (tryForwardOnly)
        {
            cmn::BvAudioFormat format;
            std::unique_ptr<juce::AudioFormatReader> forward(
                format.createReaderFor(new ForwardOnlyInput(stream, streamSize), true));
            if (forward != nullptr)
                checkSame(whole, readInPieces(*forward, 0, run, piece, channels), reader->numChannels);
        }
    }
    return 0;
}
