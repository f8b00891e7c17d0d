/*
 * Checks the audio format class end to end: samples go through a writer into memory or a file,
 * come back through a stream reader or a memory-mapped reader, and must match exactly. Helpers in
 * the unnamed namespace scale samples to 32 bits, write them in chunks, read ranges back and build
 * the expected slices. Two pipe-like streams stand in for outputs and inputs that cannot seek. A
 * writer finishes its stream only on destruction, so tests that write to a memory block close the
 * writer's scope before they look at the bytes. Other cases build streams by hand or flip bits, to
 * pin down how readers treat mixed depths, damage and refused input.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "StreamBuilder.h"
#include "TestSignals.h"
#include "audioformat/BvAudioFormat.h"

using namespace obx::test;

namespace
{
using Channels = std::vector<std::vector<int32_t>>;

// JUCE's integer convention: samples scaled to the full 32-bit range.
Channels fullScale(const Channels& narrow, uint32_t bits)
{
    // Works on a copy and shifts as unsigned, because the samples can be negative. At 16 bits the
    // shift is 16, so 3 becomes 196608 and -1 becomes 0xFFFF0000, which is -65536. The depth has
    // to lie between 1 and 32, since a shift by 32 is undefined.
    Channels out = narrow;
    for (auto& channel : out)
        for (auto& v : channel)
            v = static_cast<int32_t>(static_cast<uint32_t>(v) << (32 - bits));
    return out;
}

// Feeds the writer in pieces of at most chunk samples and stops at the first refused write. The
// chunk must be positive or the loop would not advance. The first channel sets the length, so the
// others need at least as many samples. With no channels or no samples nothing is written and the
// result is true.
bool writeAll(juce::AudioFormatWriter& writer, const Channels& samples, int chunk)
{
    const int total = samples.empty() ? 0 : static_cast<int>(samples[0].size());
    for (int start = 0; start < total; start += chunk)
    {
        // JUCE expects the channel list to end with a null pointer. Nine zeroed slots leave room
        // for eight channels and that terminator.
        const int* pointers[9] = {};
        for (size_t ch = 0; ch < samples.size(); ++ch)
            pointers[ch] = samples[ch].data() + start;
        // The last piece is cut to what remains: 10000 samples in chunks of 777 make twelve full
        // writes and one of 676.
        if (! writer.write(pointers, std::min(chunk, total - start)))
            return false;
    }
    return true;
}

// Reads count samples per channel from start and hands back the buffers even when the read fails.
// A caller that cares about success passes ok and checks it separately.
Channels readRange(juce::AudioFormatReader& reader, juce::int64 start, int count, bool* ok = nullptr)
{
    // The filler 0x5A5A5A5A makes samples the reader never wrote stand out. With zeros, an
    // untouched buffer would pass for silence.
    Channels out(reader.numChannels, std::vector<int32_t>(static_cast<size_t>(count), 0x5A5A5A5A));
    std::vector<int*> pointers;
    for (auto& channel : out)
        pointers.push_back(channel.data());
    const bool result = reader.read(pointers.data(), static_cast<int>(pointers.size()), start, count, false);
    if (ok != nullptr)
        *ok = result;
    return out;
}

// Equal samples, or where the first difference lies (whole blocks are too long to print).
testing::AssertionResult sameSamples(const Channels& got, const Channels& expected)
{
    if (got.size() != expected.size())
        return testing::AssertionFailure() << got.size() << " channels, expected " << expected.size();
    for (size_t ch = 0; ch < got.size(); ++ch)
    {
        if (got[ch].size() != expected[ch].size())
            return testing::AssertionFailure()
                   << "channel " << ch << " holds " << got[ch].size() << " samples, expected " << expected[ch].size();
        // The length check above is what allows mismatch to take only the start of the second
        // range, and it also means b can be read whenever a is not at the end.
        const auto [a, b] = std::mismatch(got[ch].begin(), got[ch].end(), expected[ch].begin());
        if (a != got[ch].end())
            return testing::AssertionFailure()
                   << "channel " << ch << " sample " << (a - got[ch].begin()) << " is " << *a << ", expected " << *b;
    }
    return testing::AssertionSuccess();
}

// Cuts the expected result for a read. Positions past the end of the input stay 0, matching the
// silence a reader must deliver there: start 4990 and count 30 on 5000 samples give 10 real
// samples and 20 zeros.
Channels slice(const Channels& in, size_t start, size_t count)
{
    Channels out;
    for (const auto& channel : in)
    {
        std::vector<int32_t> part(count, 0);
        for (size_t i = 0; i < count && start + i < channel.size(); ++i)
            part[i] = channel[start + i];
        out.push_back(part);
    }
    return out;
}

// A writer on a file; the stream is complete once the writer is gone.
void writeFile(const juce::File& file, const Channels& samples, double rate, int bits, int quality = 5)
{
    cmn::BvAudioFormat format;
    // A JUCE file output stream continues at the end of an existing file, so old content has to go
    // first.
    file.deleteFile();
    auto* stream = file.createOutputStream().release();
    ASSERT_NE(stream, nullptr);
    // The writer takes over the released stream. The ASSERT macros return only from this helper,
    // so a calling test carries on after a failure here and meets it again when it opens the file.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream, rate, static_cast<unsigned>(samples.size()), bits, {}, quality));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writeAll(*writer, samples, 1000));
}

// An output stream that cannot be repositioned, like a pipe, writing into the caller's block.
class ForwardOnlyStream : public juce::OutputStream
{
public:
    // Keeps a reference, so the block must outlive the stream and the writer that owns it. Tests
    // declare the block outside the writer's scope for that reason.
    explicit ForwardOnlyStream(juce::MemoryBlock& target) : data(target) {}
    juce::MemoryBlock& data;
    void flush() override {}
    // Refusing every move means a writer cannot go back to complete its header, which is how
    // streams without a sample total are made here.
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return static_cast<juce::int64>(data.getSize()); }
    bool write(const void* bytes, size_t count) override
    {
        data.append(bytes, count);
        return true;
    }
};

// The stream takes its own copy of the bytes, so the reader may outlive the vector. The last
// argument lets the format delete the stream when opening fails, and a null result leaves nothing
// to free.
std::unique_ptr<juce::AudioFormatReader> readerFor(const std::vector<uint8_t>& bytes)
{
    cmn::BvAudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader>(
        format.createReaderFor(new juce::MemoryInputStream(bytes.data(), bytes.size(), true), true));
}

// An input that can only go forward and does not know its length, like a pipe.
class ForwardOnlyInput : public juce::InputStream
{
public:
    explicit ForwardOnlyInput(std::vector<uint8_t> bytesToRead) : bytes(std::move(bytesToRead)) {}
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return position >= bytes.size(); }
    juce::int64 getPosition() override { return static_cast<juce::int64>(position); }
    // Only a move to the current position succeeds. A reader that asks for the place it is already
    // at can continue, while skips in either direction fail.
    bool setPosition(juce::int64 target) override { return target == getPosition(); }
    int read(void* destination, int maxBytes) override
    {
        // A negative request is raised to 0 before the cast, which would otherwise turn it into a
        // huge size. Since position never passes the end, the subtraction cannot wrap, and at the
        // end the read returns 0.
        const size_t n = std::min(bytes.size() - position, static_cast<size_t>(std::max(maxBytes, 0)));
        std::memcpy(destination, bytes.data() + position, n);
        position += n;
        return static_cast<int>(n);
    }

private:
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// A stream from our writer, with the byte offset at which each frame starts.
struct WrittenStream
{
    std::vector<uint8_t> bytes;
    std::vector<size_t> frameStarts;
};

// Writes the input to memory and notes where each frame begins, so a test can damage a chosen
// frame. If the writer cannot be made or a write fails, the result comes back incomplete; callers
// should check the number of frame starts before indexing.
WrittenStream writeWithFrameOffsets(const Channels& input, double rate, int bits)
{
    cmn::BvAudioFormat format;
    juce::MemoryBlock block;
    WrittenStream written;
    {
        auto* stream = new juce::MemoryOutputStream(block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream, rate, static_cast<unsigned>(input.size()), bits, {}, 5));
        if (writer == nullptr)
            return written;
        // The hook takes over output, so it has to pass the bytes on itself. It reads the position
        // before writing, which gives the offset of the frame's first byte. Calls that carry no
        // samples are passed on but not recorded as frames.
        dynamic_cast<cmn::BvAudioFormat::BvacWriter&>(*writer).outputHook
            = [&written](juce::OutputStream* out, uint32_t, uint32_t samples, size_t count, const uint8_t* data) {
                  if (samples > 0)
                      written.frameStarts.push_back(static_cast<size_t>(out->getPosition()));
                  return out->write(data, count);
              };
        if (! writeAll(*writer, input, 1000))
            return written;
    }
    // The block is read only after the scope above has destroyed the writer and its stream, so the
    // final frame is included.
    const auto* data = static_cast<const uint8_t*>(block.getData());
    written.bytes.assign(data, data + block.getSize());
    return written;
}
} // namespace

struct FileRoundTripCase
{
    int bits;
    int channels;
};

class BvAudioFormatRoundTrip : public testing::TestWithParam<FileRoundTripCase>
{};

// Compares both readers with the input, first as a whole and then at random places. The length
// 30011 is a multiple of neither 1000 nor 4096, so the last write holds just 11 samples and the
// end of the stream does not fall on a round boundary.
TEST_P(BvAudioFormatRoundTrip, WriterFileReaderAndMappedReaderWithRandomSeeks)
{
    const auto [bits, channels] = GetParam();
    const size_t length = 30011;
    const Channels input
        = fullScale(musicLike(length, 48000, static_cast<uint32_t>(bits), static_cast<uint32_t>(channels), 7),
            static_cast<uint32_t>(bits));
    juce::TemporaryFile temp(".bvac");
    writeFile(temp.getFile(), input, 48000.0, bits);

    cmn::BvAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(temp.getFile().createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getFormatName(), "bvkq file");
    EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(length));
    EXPECT_EQ(reader->numChannels, static_cast<unsigned>(channels));
    EXPECT_EQ(reader->bitsPerSample, static_cast<unsigned>(bits));
    EXPECT_EQ(reader->sampleRate, 48000.0);
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped(format.createMemoryMappedReader(temp.getFile()));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->lengthInSamples, static_cast<juce::int64>(length));

    EXPECT_EQ(readRange(*reader, 0, static_cast<int>(length)), input);
    EXPECT_EQ(readRange(*mapped, 0, static_cast<int>(length)), input);

    // The seed comes from the case, 162 for 16 bits and 2 channels, so a failing range turns up
    // again on the next run.
    std::mt19937 rng(static_cast<uint32_t>(bits * 10 + channels));
    for (int trial = 0; trial < 25; ++trial)
    {
        // Starts run from 0 to 30010 and counts from 1 to 6000, so some reads can cross the end,
        // where slice supplies zeros. Both readers keep their state between trials, so each read
        // begins wherever the one before left them.
        const auto start = static_cast<juce::int64>(rng() % length);
        const int count = 1 + static_cast<int>(rng() % 6000);
        const Channels expected = slice(input, static_cast<size_t>(start), static_cast<size_t>(count));
        bool ok = false;
        EXPECT_EQ(readRange(*reader, start, count, &ok), expected) << "reader at " << start << " for " << count;
        EXPECT_TRUE(ok);
        EXPECT_EQ(readRange(*mapped, start, count, &ok), expected) << "mapped at " << start << " for " << count;
        EXPECT_TRUE(ok);
    }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndChannels, BvAudioFormatRoundTrip,
    testing::Values(FileRoundTripCase { 16, 1 }, FileRoundTripCase { 16, 2 }, FileRoundTripCase { 24, 1 },
        FileRoundTripCase { 24, 2 }),
    [](const testing::TestParamInfo<FileRoundTripCase>& info) {
        // Builds test names such as 16bit2ch. GoogleTest requires them to be unique and free of
        // spaces and punctuation.
        return std::to_string(info.param.bits) + "bit" + std::to_string(info.param.channels) + "ch";
    });

TEST(BvAudioFormat, DescribesItself)
{
    cmn::BvAudioFormat format;
    EXPECT_EQ(format.getFormatName(), "bvkq file");
    EXPECT_EQ(format.getFileExtensions(), juce::StringArray(".bvac"));
    EXPECT_EQ(format.getPossibleBitDepths(), juce::Array<int>({ 16, 24 }));
    EXPECT_EQ(format.getPossibleSampleRates(), juce::Array<int>({ 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000,
                                                   88200, 96000, 176400, 192000, 352800, 384000 }));
    // The index in this list is the quality number passed to createWriterFor, so the order matters
    // as much as the text.
    EXPECT_EQ(format.getQualityOptions(),
        juce::StringArray({ "0 (Fastest)", "1", "2", "3", "4", "5 (Default)", "6", "7", "8 (Highest quality)" }));
    EXPECT_TRUE(format.isCompressed());
    EXPECT_TRUE(format.canDoMono() && format.canDoStereo());
}

TEST(BvAudioFormat, WriterSettingsFollowTheArguments)
{
    cmn::BvAudioFormat format;
    // This stream lives on the stack, so a refused writer must not delete it. The byte written
    // after the refusals shows that it still works.
    juce::MemoryOutputStream kept;
    for (int bits : { 8, 20, 32 })
        EXPECT_EQ(format.createWriterFor(&kept, 44100.0, 2, bits, {}, 5), nullptr) << bits;
    // One argument is wrong at a time: a rate of zero, nine channels, then no stream at all.
    EXPECT_EQ(format.createWriterFor(&kept, 0.0, 2, 16, {}, 5), nullptr);
    EXPECT_EQ(format.createWriterFor(&kept, 44100.0, 9, 16, {}, 5), nullptr);
    EXPECT_EQ(format.createWriterFor(nullptr, 44100.0, 2, 16, {}, 5), nullptr);
    // The refused writers left the caller's stream alone.
    EXPECT_TRUE(kept.writeByte('x'));

    struct Case
    {
        unsigned channels;
        int quality;
        uint32_t maxLpcOrder;
        bool midSide;
        bool looseMidSide;
    };
    // "0 (Fastest)" selects level 0; indices beyond 8 are level 8; a stereo writer always uses
    // loose mid-side stereo, a mono one never mid-side.
    for (const Case& c : { Case { 2, 0, 0, true, true }, Case { 2, 12, 12, true, true },
             Case { 1, 8, 12, false, false }, Case { 2, 3, 6, true, true } })
    {
        // A fresh stream is needed for each case, because every writer that is created takes
        // ownership of its stream.
        auto* stream = new juce::MemoryOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream, 44100.7, c.channels, 24, {}, c.quality));
        ASSERT_NE(writer, nullptr);
        const BvacStreamEncoder* encoder = dynamic_cast<cmn::BvAudioFormat::BvacWriter&>(*writer).getEncoder();
        EXPECT_EQ(encoder->getMaxLpcOrder(), c.maxLpcOrder) << c.quality;
        EXPECT_EQ(encoder->getDoMidSideStereo(), c.midSide) << c.quality;
        EXPECT_EQ(encoder->getLooseMidSideStereo(), c.looseMidSide) << c.quality;
        // The writer was given 44100.7. Rounding would give 44101, so this fixes that the fraction
        // is cut off.
        EXPECT_EQ(encoder->getSampleRate(), 44100u);
        EXPECT_EQ(encoder->getBitsPerSample(), 24u);
    }
}

// Without any samples the writer still has to leave a complete header once it is destroyed. The
// size adds up as 4 marker bytes, a 4-byte block header with its 34-byte body, and another 4-byte
// header with 8 bytes: 54.
TEST(BvAudioFormat, EmptyStreamIsFiftyFourBytes)
{
    cmn::BvAudioFormat format;
    juce::MemoryBlock block;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(new juce::MemoryOutputStream(block, false), 44100.0, 2, 16, {}, 5));
        ASSERT_NE(writer, nullptr);
    }
    // This is an ASSERT because the comparisons below index up to byte 54 and would run past a
    // shorter block.
    ASSERT_EQ(block.getSize(), 54u);
    const auto* b = static_cast<const uint8_t*>(block.getData());
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t> { 'B', 'V', 'K', 'Q', 0, 0, 0, 0x22 }));
    // Final STREAMINFO: block sizes 4096, minimum frame size 16777215, maximum 0, total 0.
    EXPECT_EQ(std::vector<uint8_t>(b + 8, b + 18),
        (std::vector<uint8_t> { 0x10, 0x00, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0, 0, 0 }));
    // The upper half of 0xF0 holds the low four bits of the depth less one, 16 - 1 = 15. The 36
    // zero bits that follow are the sample total.
    EXPECT_EQ(std::vector<uint8_t>(b + 21, b + 26), (std::vector<uint8_t> { 0xF0, 0, 0, 0, 0 }));
    // The length 0x22 in the first block header is 34, so the second block starts at 8 + 34 = 42.
    EXPECT_EQ(std::vector<uint8_t>(b + 42, b + 54), (std::vector<uint8_t> { 0x84, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0 }));

    auto reader = readerFor(std::vector<uint8_t>(b, b + block.getSize()));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 0);
}

// Writes through a stream that cannot go back, then checks that a reader still finds the right
// length. It has to get it by counting, since the header has no total, and the memory input used
// here can be rewound afterwards.
TEST(BvAudioFormat, ForwardOnlyOutputKeepsTheFirstHeaderAndReadersCountTheSamples)
{
    cmn::BvAudioFormat format;
    const Channels input = fullScale({ randomWalk(10000, 16, 1, 300), randomWalk(10000, 16, 2, 300) }, 16);
    juce::MemoryBlock written;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(new ForwardOnlyStream(written), 22050.0, 2, 16, {}, 5));
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writeAll(*writer, input, 777));
    }
    const auto* data = static_cast<const uint8_t*>(written.getData());
    const std::vector<uint8_t> bytes(data, data + written.getSize());
    // Total 0 and an all-zero digest: the header as the encoder first wrote it.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 22, bytes.begin() + 42), std::vector<uint8_t>(20, 0));
    auto reader = readerFor(bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 10000);
    EXPECT_EQ(readRange(*reader, 0, 10000), input);
}

// Checks a read that crosses the end and one that lies wholly behind it, on both readers. Each
// must succeed and fill the missing part with zeros, not report an error.
TEST(BvAudioFormat, ReadsPastTheEndAsSilence)
{
    juce::TemporaryFile temp(".bvac");
    const Channels input = fullScale({ randomWalk(5000, 24, 3, 5000) }, 24);
    writeFile(temp.getFile(), input, 44100.0, 24);
    cmn::BvAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(temp.getFile().createInputStream().release(), true));
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped(format.createMemoryMappedReader(temp.getFile()));
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(mapped, nullptr);
    // The cast gives both list entries the same pointer type, which the braced list needs.
    for (juce::AudioFormatReader* r : { reader.get(), static_cast<juce::AudioFormatReader*>(mapped.get()) })
    {
        bool ok = false;
        // Of these 30 samples the first 10 exist and the other 20 lie past sample 5000.
        Channels expected = slice(input, 4990, 30);
        EXPECT_EQ(readRange(*r, 4990, 30, &ok), expected);
        EXPECT_TRUE(ok);
        EXPECT_EQ(readRange(*r, 7000, 20, &ok), Channels(1, std::vector<int32_t>(20, 0)));
        EXPECT_TRUE(ok);
    }

    // The mapped reader reports every result: all channels of a sample, every level range.
    float sample[2] = { 1.5f, 1.5f };
    // The results start at 1.5 and at the range -3 to 3, so the values expected below can only
    // appear if the calls overwrite them.
    mapped->getSample(10, sample);
    EXPECT_EQ(sample[0], 0.0f);
    juce::Range<float> levels[1] = { juce::Range<float>(-3.0f, 3.0f) };
    mapped->readMaxLevels(0, 100, levels, 1);
    EXPECT_TRUE(levels[0].isEmpty());
}

// Covers inputs that must yield no reader at all. The unchanged stream is opened first, so that
// the refusals after it come from the one thing altered each time.
TEST(BvAudioFormat, UnreadableInputGivesNoReader)
{
    cmn::BvAudioFormat format;
    juce::TemporaryFile empty(".bvac");
    ASSERT_TRUE(empty.getFile().replaceWithData("", 0));
    EXPECT_EQ(format.createMemoryMappedReader(empty.getFile()), nullptr);
    EXPECT_EQ(format.createMemoryMappedReader(juce::File("/nonexistent/file.bvac")), nullptr);

    const Channels mono = { randomWalk(3000, 16, 4, 100) };
    StreamOptions options;
    options.blockSize = 1024;
    std::vector<uint8_t> good = buildStream(mono, options);
    ASSERT_NE(readerFor(good), nullptr);

    std::vector<uint8_t> otherMarker = good;
    std::memcpy(otherMarker.data(), "fLaC", 4);
    EXPECT_EQ(readerFor(otherMarker), nullptr);

    // A malformed seek table or an application block without its id must not read as silence.
    for (const auto& extra :
        { metadataBlock(3, std::vector<uint8_t>(19, 0), true), metadataBlock(2, { 'a', 'b' }, true) })
    {
        // A seek point takes 8 + 8 + 2 = 18 bytes, so a body of 19 is not a whole number of
        // points. An application id takes 4 bytes, and the second block has only 2.
        StreamOptions withBlock = options;
        withBlock.extraBlocks = { extra };
        EXPECT_EQ(readerFor(buildStream(mono, withBlock)), nullptr);
    }

    // A stream that the caller keeps when opening fails.
    juce::MemoryInputStream* kept = new juce::MemoryInputStream(otherMarker.data(), otherMarker.size(), false);
    // With false as the last argument the stream stays with the caller on failure. Moving it back
    // to 0 shows that it is still alive, and the test then deletes it itself.
    EXPECT_EQ(format.createReaderFor(kept, false), nullptr);
    EXPECT_TRUE(kept->setPosition(0));
    delete kept;
}

TEST(BvAudioFormat, FramesAreScaledByTheirOwnDepth)
{
    // A 16-bit stream whose second frame is coded at 12 bits reads at full scale throughout;
    // a frame deeper than the stream is refused.
    const std::vector<int32_t> samples16 = randomWalk(256, 16, 5, 200);
    // These samples are scaled by 20 bits and those of the first frame by 16, so a value of 100
    // becomes 104857600 here but 6553600 there. A reader that used the stream's depth for both
    // frames would be 16 times too quiet in the second.
    std::vector<int32_t> samples12 = randomWalk(256, 12, 6, 20);
    StreamInfoSpec info;
    // Two frames of 256 samples make up the total of 512.
    info.minBlockSize = info.maxBlockSize = 256;
    info.channels = 1;
    info.bitsPerSample = 16;
    info.totalSamples = 512;
    FrameSpec frame;
    frame.bitsPerSample = 16;
    frame.subframes = { SubframeSpec {} };
    std::vector<uint8_t> stream = { 'B', 'V', 'K', 'Q' };
    append(stream, streamInfoBlock(info, true));
    append(stream, buildFrame(frame, { samples16 }).bytes);
    FrameSpec shallow = frame;
    shallow.bitsPerSample = 12;
    // Frame number 1 with 256 samples per block places this frame at sample 256, directly after
    // the first.
    shallow.number = 1;
    append(stream, buildFrame(shallow, { samples12 }).bytes);

    auto reader = readerFor(stream);
    ASSERT_NE(reader, nullptr);
    Channels expected = fullScale({ samples16 }, 16);
    const Channels second = fullScale({ samples12 }, 12);
    expected[0].insert(expected[0].end(), second[0].begin(), second[0].end());
    bool ok = false;
    EXPECT_EQ(readRange(*reader, 0, 512, &ok), expected);
    EXPECT_TRUE(ok);

    std::vector<uint8_t> deep = { 'B', 'V', 'K', 'Q' };
    append(deep, streamInfoBlock(info, true));
    FrameSpec tooDeep = frame;
    tooDeep.bitsPerSample = 24;
    append(deep, buildFrame(tooDeep, { randomWalk(256, 24, 7, 5000) }).bytes);
    auto refusing = readerFor(deep);
    // Opening succeeds because the stream header itself is valid. Only decoding the 24-bit frame
    // fails, so the refusal shows up in the read result, and the returned samples are ignored.
    ASSERT_NE(refusing, nullptr);
    readRange(*refusing, 0, 256, &ok);
    EXPECT_FALSE(ok);
}

// Follows the samples through the hook: 9000 go in, two frames of 4096 come out, and 808 stay in
// the encoder.
TEST(BvAudioFormat, OutputHookReceivesEveryBlockAndItsFailureStopsTheWriter)
{
    cmn::BvAudioFormat format;
    const Channels input = fullScale({ randomWalk(9000, 16, 8, 100) }, 16);
    juce::MemoryBlock collected;
    uint64_t samplesSeen = 0;
    bool fail = false;
    auto* stream = new juce::MemoryOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream, 44100.0, 1, 16, {}, 5));
    ASSERT_NE(writer, nullptr);
    auto& bvac = dynamic_cast<cmn::BvAudioFormat::BvacWriter&>(*writer);
    // The lambda refers to local variables declared before the writer. They are destroyed after
    // it, so they are still valid if the writer calls the hook while it closes.
    bvac.outputHook = [&](juce::OutputStream*, uint32_t, uint32_t samples, size_t bytes, const uint8_t* data) {
        collected.append(data, bytes);
        samplesSeen += samples;
        return ! fail;
    };
    ASSERT_TRUE(writeAll(*writer, input, 5000));
    EXPECT_EQ(samplesSeen, 8192u);         // two full frames; the rest is held until the stream ends
    EXPECT_EQ(stream->getDataSize(), 54u); // the header went out before the hook was set
    fail = true;
    // The 808 held samples and the first 5000 of this call complete another frame, so the hook is
    // called and its false result must reach the caller of write.
    EXPECT_FALSE(writeAll(*writer, input, 5000));
    EXPECT_FALSE(writeAll(*writer, input, 5000));
}

TEST(BvAudioFormat, DroppedFramesReadAsSilenceInTheirPlace)
{
    // Ten frames of 4096 samples, the last one shorter; damage in frame 3 (samples 12288 to
    // 16383), or in frames 3 and 4, drops those frames and nothing else.
    const size_t length = 9 * 4096 + 3000;
    const Channels input = fullScale(musicLike(length, 44100, 16, 2, 11), 16);
    const WrittenStream written = writeWithFrameOffsets(input, 44100.0, 16);
    // The loop below reads frame starts up to index 5, so a short list has to stop the test here.
    ASSERT_EQ(written.frameStarts.size(), 10u);

    for (const size_t damagedFrames : { size_t { 1 }, size_t { 2 } })
    {
        std::vector<uint8_t> damaged = written.bytes;
        // Flips one bit halfway between the start of a frame and the start of the next, which
        // damages that frame and leaves its neighbours intact.
        for (size_t frame = 3; frame < 3 + damagedFrames; ++frame)
            damaged[(written.frameStarts[frame] + written.frameStarts[frame + 1]) / 2] ^= 0x10;
        // The damaged span is expected as zeros at its original place, up to sample 16384 for one
        // frame or 20480 for two. Later samples must not move forward to fill the gap.
        Channels expected = input;
        for (auto& channel : expected)
            std::fill(channel.begin() + 3 * 4096, channel.begin() + static_cast<long>((3 + damagedFrames) * 4096), 0);

        juce::TemporaryFile temp(".bvac");
        ASSERT_TRUE(temp.getFile().replaceWithData(damaged.data(), damaged.size()));
        cmn::BvAudioFormat format;
        auto reader = readerFor(damaged);
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped(format.createMemoryMappedReader(temp.getFile()));
        ASSERT_NE(reader, nullptr);
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(length));

        for (juce::AudioFormatReader* r : { reader.get(), static_cast<juce::AudioFormatReader*>(mapped.get()) })
        {
            // In one piece, and again in pieces that cut across the frames.
            bool ok = false;
            EXPECT_TRUE(sameSamples(readRange(*r, 0, static_cast<int>(length), &ok), expected)) << damagedFrames;
            EXPECT_TRUE(ok);
            // Pieces of 1000 do not line up with frames of 4096. The piece at 12000, for instance,
            // holds 288 good samples and then 712 silent ones, and the last piece has 864.
            for (size_t start = 0; start < length; start += 1000)
            {
                const int count = static_cast<int>(std::min<size_t>(1000, length - start));
                EXPECT_TRUE(sameSamples(readRange(*r, static_cast<juce::int64>(start), count, &ok),
                    slice(expected, start, static_cast<size_t>(count))))
                    << damagedFrames << " frames damaged, read at " << start;
                EXPECT_TRUE(ok);
            }
            // A jump past the damage lands on the right samples. A jump into it finds no frame
            // to seek to: that read is silent or fails, and the reader still works afterwards.
            EXPECT_TRUE(sameSamples(readRange(*r, 30000, 500, &ok), slice(expected, 30000, 500)));
            EXPECT_TRUE(ok);
            // Sample 13000 lies in frame 3, which is damaged in both rounds. Failure and silence
            // are both accepted, but samples from another place are not.
            const Channels inGap = readRange(*r, 13000, 500, &ok);
            EXPECT_TRUE(! ok || inGap == slice(expected, 13000, 500));
            // Sample 25000 belongs to frame 6, beyond the damage in both rounds, so this read
            // shows that the reader has recovered.
            EXPECT_TRUE(sameSamples(readRange(*r, 25000, 500, &ok), slice(expected, 25000, 500)));
            EXPECT_TRUE(ok);
        }
    }
}

TEST(BvAudioFormat, InputThatCannotRewindIsRefusedWhenTheLengthMustBeCounted)
{
    // A stream written to a pipe carries no sample total; counting it consumes a forward-only
    // input, which then cannot be read again.
    cmn::BvAudioFormat format;
    const Channels input = fullScale({ randomWalk(10000, 16, 9, 300) }, 16);
    juce::MemoryBlock written;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(new ForwardOnlyStream(written), 44100.0, 1, 16, {}, 5));
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writeAll(*writer, input, 1000));
    }
    const auto* data = static_cast<const uint8_t*>(written.getData());
    const std::vector<uint8_t> withoutTotal(data, data + written.getSize());

    auto* kept = new ForwardOnlyInput(withoutTotal);
    // A null result leaves the stream with the test, while a reader would own it. The delete below
    // therefore depends on the outcome, as freeing it in both cases could free it twice.
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(kept, false));
    EXPECT_EQ(reader, nullptr) << "a reader on an input it could not rewind";
    if (reader == nullptr)
        delete kept; // the caller keeps its stream when opening fails

    // With the total known, a forward-only input reads from the start; a jump back reports the
    // failed seek instead of handing out other samples.
    juce::TemporaryFile temp(".bvac");
    // A file can be repositioned, so this writer is able to go back and put the total into the
    // header.
    writeFile(temp.getFile(), input, 44100.0, 16);
    juce::MemoryBlock complete;
    ASSERT_TRUE(temp.getFile().loadFileAsData(complete));
    const auto* bytes = static_cast<const uint8_t*>(complete.getData());
    std::unique_ptr<juce::AudioFormatReader> forward(
        format.createReaderFor(new ForwardOnlyInput({ bytes, bytes + complete.getSize() }), true));
    ASSERT_NE(forward, nullptr);
    bool ok = false;
    // This read starts at the position where opening left the input, so it needs no seek. It also
    // moves the input far past sample 100, which makes the next request a jump back.
    EXPECT_TRUE(sameSamples(readRange(*forward, 0, 10000, &ok), input));
    EXPECT_TRUE(ok);
    readRange(*forward, 100, 50, &ok);
    EXPECT_FALSE(ok) << "a jump back on an input that cannot seek";
}
