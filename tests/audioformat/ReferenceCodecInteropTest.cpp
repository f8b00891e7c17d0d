// Interoperability with the public reference codec's command-line tool `flac` (installed by
// scripts/deps.sh): our stream differs from its format only in the four marker bytes, so with the
// marker swapped each side must read the other's streams bit for bit.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DecoderHarness.h"
#include "EncoderHarness.h"
#include "RoundTrip.h"
#include "TestSignals.h"
#include "audioformat/BvAudioFormat.h"

using namespace obx::test;

namespace
{
// Outcome of one run of the tool. The exit code stays 0 when the launch fails, so it means
// something only together with `started`.
struct ToolRun
{
    bool started = false;
    uint32_t exitCode = 0;
    juce::String output;
};

ToolRun runReferenceTool(const juce::StringArray& arguments)
{
    // The bare name leaves it to the system's search path to find the tool.
    juce::StringArray command("flac");
    command.addArray(arguments);
    juce::ChildProcess process;
    ToolRun run;
    run.started = process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (! run.started)
        return run;
    // Output is drained before waiting. A child that fills its pipe blocks until someone reads it,
    // so waiting first could use up the whole two minutes.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(120000);
    run.exitCode = process.getExitCode();
    return run;
}

// A WAVE_FORMAT_EXTENSIBLE file: samples left-justified in whole bytes, the depth given as the
// valid bits (the tool takes that as the stream's depth), 8-bit containers unsigned.
std::vector<uint8_t> toWave(const Channels& channels, uint32_t bits, uint32_t rate)
{
    // Rounds the depth up to whole bytes and moves samples to the top of the container. 12 bits
    // gives width 2 and shift 4; 4 bits gives width 1 and shift 4.
    const uint32_t width = (bits + 7) / 8;
    const uint32_t shift = 8 * width - bits;
    std::vector<uint8_t> data;
    // The first channel sets the length, so there must be at least one channel and the others must
    // be no shorter. Samples are interleaved, one from each channel in turn.
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& channel : channels)
        {
            uint32_t value = static_cast<uint32_t>(channel[i]) << shift;
            // Moves the signed range to start at zero: a 4-bit -8 becomes -128 after the shift and
            // 0 here, while 7 becomes 112 and then 240.
            if (width == 1)
                value += 128;
            // Lowest byte first. Sign bits above the container are simply not written.
            for (uint32_t b = 0; b < width; ++b)
                data.push_back(static_cast<uint8_t>(value >> (8 * b)));
        }
    const auto count = static_cast<uint32_t>(channels.size());
    std::vector<uint8_t> file;
    auto text = [&file](const char* four) { file.insert(file.end(), four, four + 4); };
    auto number = [&file](uint32_t value, int bytes) {
        for (int b = 0; b < bytes; ++b)
            file.push_back(static_cast<uint8_t>(value >> (8 * b)));
    };
    text("RIFF");
    // The RIFF size counts what follows it: 4 for the form type, 8 + 40 for the format chunk, 8
    // for the data header, then the samples.
    number(static_cast<uint32_t>(4 + 8 + 40 + 8 + data.size()), 4);
    text("WAVE");
    text("fmt ");
    number(40, 4);
    number(0xFFFE, 2);
    number(count, 2);
    number(rate, 4);
    number(rate * count * width, 4);
    number(count * width, 2);
    // The container size goes here and the real depth goes into the valid bits below. For 20-bit
    // input that is 24 and 20.
    number(8 * width, 2);
    // Length of the extension: 2 bytes of valid bits, 4 of channel mask and 16 of format
    // identifier. With the 16 basic bytes and this field itself, the chunk comes to 40.
    number(22, 2);
    number(bits, 2);
    number(0, 4); // no speaker positions
    const uint8_t pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
    file.insert(file.end(), pcm, pcm + 16);
    text("data");
    number(static_cast<uint32_t>(data.size()), 4);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A WAV file at JUCE's full scale, which is where samples of any depth land when left-justified.
Channels readWave(const juce::File& file)
{
    // The factory takes ownership of the released stream, and the `true` has it deleted if no
    // reader can be made. Failures return no channels, which sameSamples then reports as a channel
    // count mismatch.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    // Each channel gets its full length before its address is taken, because the read writes
    // straight into these buffers.
    Channels out(reader->numChannels, std::vector<int32_t>(static_cast<size_t>(reader->lengthInSamples)));
    std::vector<int*> pointers;
    for (auto& channel : out)
        pointers.push_back(channel.data());
    if (! reader->read(
            pointers.data(), static_cast<int>(pointers.size()), 0, static_cast<int>(reader->lengthInSamples), false))
        return {};
    return out;
}

// JUCE's integer convention: samples scaled to the full 32-bit range.
Channels fullScale(const Channels& narrow, uint32_t bits)
{
    // Works on a copy, so callers keep the narrow samples. At 16 bits a 1 becomes 65536, and at 32
    // bits nothing changes. A depth of 0 is not allowed, as it would shift by the full width.
    Channels out = narrow;
    for (auto& channel : out)
        for (auto& v : channel)
            v = static_cast<int32_t>(static_cast<uint32_t>(v) << (32 - bits));
    return out;
}

// A failed assertion leaves only this function: the stream stays unchanged, the failure is
// recorded, and the caller carries on.
void swapMarker(std::vector<uint8_t>& stream, const char* from, const char* to)
{
    ASSERT_GE(stream.size(), 4u);
    ASSERT_EQ(std::memcmp(stream.data(), from, 4), 0) << "stream marker";
    std::memcpy(stream.data(), to, 4);
}

// Sizes are compared before samples are indexed, and only the first difference is reported, so a
// mismatch in a long signal does not print whole vectors.
testing::AssertionResult sameSamples(const Channels& got, const Channels& expected)
{
    if (got.size() != expected.size())
        return testing::AssertionFailure() << got.size() << " channels, expected " << expected.size();
    for (size_t ch = 0; ch < got.size(); ++ch)
    {
        if (got[ch].size() != expected[ch].size())
            return testing::AssertionFailure()
                   << "channel " << ch << " holds " << got[ch].size() << " samples, expected " << expected[ch].size();
        for (size_t i = 0; i < got[ch].size(); ++i)
            if (got[ch][i] != expected[ch][i])
                return testing::AssertionFailure() << "channel " << ch << " sample " << i << " is " << got[ch][i]
                                                   << ", expected " << expected[ch][i];
    }
    return testing::AssertionSuccess();
}

// An output that cannot be repositioned, like a pipe.
struct ForwardOnlyOutput : juce::MemoryOutputStream
{
    explicit ForwardOnlyOutput(juce::MemoryBlock& block) : juce::MemoryOutputStream(block, false) {}
    // With no way back to the start, a writer cannot fill in header fields that are known only at
    // the end.
    bool setPosition(juce::int64) override { return false; }
};

// Gives each test a scratch folder and one helper per direction. expectReferenceReads hands our
// stream to the tool and compares what it decodes; encodeWithReference has the tool encode and
// returns a stream our decoder can open.
class ReferenceCodecInterop : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name. The directory is made in the next step.
        folder = juce::File::createTempFile("interop");
        ASSERT_TRUE(folder.createDirectory());
        // Looks for the tool first. A fatal failure in SetUp keeps the test body from running, so
        // a missing tool gives this one message instead of many failed comparisons.
        const ToolRun version = runReferenceTool({ "--version" });
        ASSERT_TRUE(version.started && version.exitCode == 0)
            << "the reference tool `flac` is missing: scripts/deps.sh installs it";
    }

    // Runs even when SetUp failed, so the folder may not exist.
    void TearDown() override
    {
        if (folder.isDirectory())
            folder.deleteRecursively();
    }

    // Our stream with the reference marker: the tool's test passes and its decoding is the input.
    void expectReferenceReads(
        std::vector<uint8_t> stream, const Channels& input, uint32_t bits, const std::string& name)
    {
        // The stream was passed by value, so the swap does not touch the caller's bytes.
        swapMarker(stream, "BVKQ", "fLaC");
        const auto encoded = folder.getChildFile(name + ".flac");
        const auto decoded = folder.getChildFile(name + ".wav");
        ASSERT_TRUE(encoded.replaceWithData(stream.data(), stream.size()));

        // A failed test run is only recorded, so the decode still gets its chance to report. A
        // failed decode ends the helper, since there would be no output worth comparing.
        const ToolRun test = runReferenceTool({ "--test", "--silent", encoded.getFullPathName() });
        EXPECT_EQ(test.exitCode, 0u) << name << "\n" << test.output;
        const ToolRun decode = runReferenceTool(
            { "--decode", "--silent", "--force", "-o", decoded.getFullPathName(), encoded.getFullPathName() });
        ASSERT_EQ(decode.exitCode, 0u) << name << "\n" << decode.output;
        // The WAV reader returns full-scale integers, so the input is scaled the same way. This
        // makes one comparison fit every depth.
        EXPECT_TRUE(sameSamples(readWave(decoded), fullScale(input, bits))) << name;
    }

    // The tool's stream of the input, marker swapped to ours.
    std::vector<uint8_t> encodeWithReference(
        const Channels& input, uint32_t bits, uint32_t rate, const juce::StringArray& options, const std::string& name)
    {
        const auto source = folder.getChildFile(name + ".wav");
        const auto encoded = folder.getChildFile(name + ".flac");
        const auto wave = toWave(input, bits, rate);
        // An empty vector is this helper's sign of failure. Fatal assertions cannot be used in a
        // function that returns a value, so callers check for emptiness themselves.
        if (! source.replaceWithData(wave.data(), wave.size()))
            return {};
        // Overwriting is allowed so that an existing output file cannot make the tool refuse.
        juce::StringArray arguments { "--silent", "--force" };
        arguments.addArray(options);
        arguments.addArray({ "-o", encoded.getFullPathName(), source.getFullPathName() });
        const ToolRun run = runReferenceTool(arguments);
        EXPECT_EQ(run.exitCode, 0u) << name << "\n" << run.output;
        juce::MemoryBlock bytes;
        // The exit code is checked first, so a partial file left by a failed run is not taken for
        // a stream.
        if (run.exitCode != 0 || ! encoded.loadFileAsData(bytes))
            return {};
        const auto* data = static_cast<const uint8_t*>(bytes.getData());
        std::vector<uint8_t> stream(data, data + bytes.getSize());
        swapMarker(stream, "fLaC", "BVKQ");
        return stream;
    }

    juce::File folder;
};
} // namespace

TEST_F(ReferenceCodecInterop, OurFormatWritersStreamsPassTheReferenceTest)
{
    struct Case
    {
        int bits;
        unsigned channels;
        double rate;
        int quality;
        bool forwardOnly; // no final stream information: total and digest stay zero
    };
    const Case cases[] = { { 16, 2, 44100.0, 5, false }, { 16, 2, 44100.0, 0, false }, { 24, 2, 96000.0, 8, false },
        { 16, 1, 22050.0, 3, false }, { 24, 1, 48000.0, 5, false }, { 16, 2, 44100.0, 5, true } };
    cmn::BvAudioFormat format;
    for (const Case& c : cases)
    {
        const std::string name = std::to_string(c.bits) + "bit" + std::to_string(c.channels) + "ch_q"
                                 + std::to_string(c.quality) + (c.forwardOnly ? "_forward" : "");
        const Channels input
            = musicLike(30011, static_cast<uint32_t>(c.rate), static_cast<uint32_t>(c.bits), c.channels, 3);
        // The writer takes full-scale integers, so 24-bit samples are shifted up by 8. The
        // unscaled input is kept for the final check.
        const Channels scaled = fullScale(input, static_cast<uint32_t>(c.bits));
        // Declared outside the scope below. Leaving that scope destroys the writer and the stream
        // it owns, and only then does the block hold the finished bytes.
        juce::MemoryBlock block;
        {
            juce::OutputStream* stream
                = c.forwardOnly ? new ForwardOnlyOutput(block) : new juce::MemoryOutputStream(block, false);
            std::unique_ptr<juce::AudioFormatWriter> writer(
                format.createWriterFor(stream, c.rate, c.channels, c.bits, {}, c.quality));
            if (writer == nullptr)
                delete stream; // refused writers leave the stream to the caller
            ASSERT_NE(writer, nullptr) << name;
            std::vector<const int*> pointers;
            for (const auto& channel : scaled)
                pointers.push_back(channel.data());
            // The writer takes no channel count with the pointers; a null marks the end of the
            // list.
            pointers.push_back(nullptr);
            ASSERT_TRUE(writer->write(pointers.data(), static_cast<int>(scaled[0].size()))) << name;
        }
        const auto* data = static_cast<const uint8_t*>(block.getData());
        expectReferenceReads({ data, data + block.getSize() }, input, static_cast<uint32_t>(c.bits), name);
    }
}

TEST_F(ReferenceCodecInterop, OurEncodersStreamsPassTheReferenceTest)
{
    // Depths, block sizes, rates and channel counts the format writer does not offer.
    struct Case
    {
        uint32_t bits;
        uint32_t channels;
        uint32_t rate;
        uint32_t blockSize;
        uint32_t level;
    };
    const Case cases[] = { { 8, 2, 8000, 192, 5 }, { 12, 1, 11025, 576, 2 }, { 20, 2, 32000, 1152, 6 },
        { 32, 2, 192000, 4096, 8 }, { 16, 2, 44100, 65535, 8 }, { 24, 6, 48000, 4608, 5 }, { 4, 1, 44101, 100, 1 } };
    for (const Case& c : cases)
    {
        const std::string name = std::to_string(c.bits) + "bit" + std::to_string(c.channels) + "ch_b"
                                 + std::to_string(c.blockSize) + "_l" + std::to_string(c.level);
        // Two full blocks and a short last one. The smallest block size here is 100, so the extra
        // 77 samples never fill a third: size 192 gives 461 samples.
        const Channels input = roundTripInput(c.bits, c.channels, 2 * c.blockSize + 77, c.bits * 10 + c.channels);
        EncodeSettings settings;
        settings.channels = c.channels;
        settings.bitsPerSample = c.bits;
        settings.sampleRate = c.rate;
        settings.blockSize = c.blockSize;
        settings.level = c.level;
        const EncodeResult result = encodeStream(input, settings);
        ASSERT_TRUE(result.finished) << name;
        expectReferenceReads(result.bytes, input, c.bits, name);
    }
}

TEST_F(ReferenceCodecInterop, ReferenceStreamsDecodeBitExact)
{
    struct Case
    {
        uint32_t bits;
        uint32_t channels;
        uint32_t rate;
        juce::StringArray options;
    };
    // The `--lax` option lets the tool go beyond its streamable subset, which the long blocks and
    // the order of 32 need.
    const Case cases[] = {
        { 16, 2, 44100, { "-0" } },
        { 16, 2, 44100, { "-5" } },
        { 16, 2, 44100, { "-8" } },
        { 24, 2, 96000, { "-8", "--exhaustive-model-search", "--qlp-coeff-precision-search" } },
        { 16, 1, 48000, { "-5", "--blocksize=192" } },
        { 8, 2, 8000, { "-5" } },
        { 12, 1, 22050, { "-3" } },
        { 20, 2, 32000, { "-6" } },
        { 4, 1, 11025, { "-2", "--lax" } },
        { 32, 2, 192000, { "-8" } },
        { 24, 8, 48000, { "-5", "--channel-map=none" } },
        { 16, 2, 44100, { "--lax", "--blocksize=16384", "--max-lpc-order=32", "--rice-partition-order=15" } },
        { 16, 2, 44100, { "-5", "--no-seektable", "--no-padding" } },
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // The running number keeps file names distinct within the folder even if two cases share
        // depth, channels and options.
        const std::string name = "reference" + std::to_string(index++) + "_" + std::to_string(c.bits) + "bit"
                                 + std::to_string(c.channels) + "ch_" + c.options.joinIntoString("").toStdString();
        const Channels input = roundTripInput(c.bits, c.channels, 20011, c.bits + c.channels);
        const std::vector<uint8_t> stream = encodeWithReference(input, c.bits, c.rate, c.options, name);
        // Stops on the helper's failure value before a decoder is built on an empty stream.
        ASSERT_FALSE(stream.empty()) << name;

        // Our decoder, with the digest of the reference's stream information checked.
        DecoderHarness harness(stream, { .md5Checking = true });
        ASSERT_EQ(harness.initStatus(), BVAC_STREAM_DECODER_INIT_STATUS_OK) << name;
        harness.decoder()->processUntilEndOfStream();
        EXPECT_TRUE(sameSamples(harness.samples, input)) << name;
        EXPECT_TRUE(harness.errors.empty()) << name;
        // Called after decoding, because the digest covers the whole signal and can be judged only
        // at the end. The samples are compared separately above, so a wrong sample and a wrong
        // digest are told apart.
        EXPECT_TRUE(harness.decoder()->finish()) << name << ": digest differs";

        // And through the format's reader, at JUCE's full scale.
        cmn::BvAudioFormat format;
        // The memory stream does not copy the bytes, so `stream` must outlive the reader. The
        // final `true` deletes the input stream if no reader can be created.
        std::unique_ptr<juce::AudioFormatReader> reader(
            format.createReaderFor(new juce::MemoryInputStream(stream.data(), stream.size(), false), true));
        ASSERT_NE(reader, nullptr) << name;
        ASSERT_EQ(reader->lengthInSamples, static_cast<juce::int64>(input[0].size())) << name;
        Channels read(c.channels, std::vector<int32_t>(input[0].size()));
        std::vector<int*> pointers;
        for (auto& channel : read)
            pointers.push_back(channel.data());
        EXPECT_TRUE(
            reader->read(pointers.data(), static_cast<int>(c.channels), 0, static_cast<int>(input[0].size()), false))
            << name;
        // The decoder above returned samples at their own depth, while this reader scales them up:
        // a 4-bit -8 arrives as -2^31.
        EXPECT_TRUE(sameSamples(read, fullScale(input, c.bits))) << name;
    }
}
