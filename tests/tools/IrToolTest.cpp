// Runs tools/irtool the way its README describes, on files written here, and checks its outputs
// against the convolver and processor it is built on.
#include "cabinet/FftConvolver.h"
#include "cabinet/ir/IRProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Holds what the tests read and write. The file names differ from test to test, so no test picks
// up what another one wrote.
const juce::File work { OBX_IRTOOL_WORK };

// Result of one run of the tool. The exit code stays at -1 when the process cannot be started,
// which matches none of the codes 0, 1 and 64 that the tests expect.
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Starts the tool with the given arguments and gathers standard output and standard error in one
// string, so the tests look for results and error messages in the same place.
Run irtool(const juce::StringArray& arguments)
{
    juce::StringArray command { OBX_IRTOOL };
    command.addArray(arguments);
    juce::ChildProcess process;
    Run run;
    if (! process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // Reading comes before waiting: a child that fills the pipe would block on its own output
    // while this side waited for it to end.
    run.output = process.readAllProcessOutput();
    EXPECT_TRUE(process.waitForProcessToFinish(120000));
    run.exitCode = static_cast<int>(process.getExitCode());
    return run;
}

// Writes one vector per channel. At 32 bits JUCE's WAV writer stores floats, so samples come back
// bit for bit and a NaN survives the trip; the exact comparisons and the refusal test depend on
// both.
juce::File writeWav(const juce::String& name, const std::vector<std::vector<float>>& channels, double rate)
{
    work.createDirectory();
    const auto file = work.getChildFile(name);
    // A FileOutputStream opened on an existing file appends to it, so the file of an earlier run
    // has to go first.
    file.deleteFile();
    juce::AudioBuffer<float> buffer(int(channels.size()), int(channels[0].size()));
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom(ch, 0, channels[std::size_t(ch)].data(), buffer.getNumSamples());
    juce::WavAudioFormat wav;
    // Once created, the writer owns the stream. It completes the header and closes the file when
    // it is destroyed at the return.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, unsigned(buffer.getNumChannels()), 32, {}, 0));
    EXPECT_NE(writer, nullptr);
    EXPECT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()));
    return file;
}

// Reads the file from start to end and reports its sample rate through rate. If no reader can be
// made, the test is marked as failed, rate keeps its old value and an empty buffer comes back.
juce::AudioBuffer<float> readWav(const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(file), true));
    juce::AudioBuffer<float> buffer;
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return buffer;
    }
    rate = reader->sampleRate;
    buffer.setSize(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// Decaying noise behind 30 near-silent samples, so trimming has something to take.
std::vector<float> cabinetLikeResponse(int length, unsigned seed)
{
    // The lead-in of 2e-5 is about -94 dB, below the tool's -80 dB trim threshold, while the noise
    // envelope ends near 0.7 * exp(-4) = 0.013, well above it. The result has length + 30 samples,
    // so 4000 gives 4030. The seed makes a failure repeatable.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> h(30, 2e-5f);
    for (int i = 0; i < length; ++i)
        h.push_back(0.7f * dist(rng) * std::exp(-4.0f * float(i) / float(length)));
    return h;
}

TEST(IrToolTest, InfoPrintsTheAutomaticGainTrimAndPreparedLength)
{
    std::vector<float> impulse(100, 0.0f);
    impulse[10] = 1.0f;
    const auto mono = writeWav("impulse.wav", { impulse }, 48000.0);
    auto run = irtool({ "info", mono.getFullPathName(), "--rate", "96000" });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // A lone sample of 1 gets a gain of 0.15, which is -16.478 dB. The trim line counts samples
    // from 0, so the sample set at index 10 is both first and last.
    EXPECT_TRUE(run.output.contains("automatic gain: -16.478 dB")) << run.output;
    EXPECT_TRUE(run.output.contains("trim at -80 dB keeps samples 10 to 10 (1 samples)")) << run.output;
    EXPECT_TRUE(run.output.contains("channels: 1")) << run.output;

    // With peaks of 2 and 4 the expected gain is 0.15 / 4 = 0.0375, or -28.519 dB: the louder
    // channel decides it for both.
    std::vector<float> two(100, 0.0f), four(100, 0.0f);
    two[0] = 2.0f;
    four[0] = 4.0f;
    const auto stereo = writeWav("stereo.wav", { two, four }, 44100.0);
    // Without --rate, the length is reported at the file's own 44100 Hz.
    run = irtool({ "info", stereo.getFullPathName() });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("automatic gain: -28.519 dB")) << run.output;
    EXPECT_TRUE(run.output.contains("channel 2: prepared length at 44100 Hz: 1 samples")) << run.output;
}

TEST(IrToolTest, PrepareWritesWhatTheConvolverPrepares)
{
    const auto h = cabinetLikeResponse(4000, 1);
    const auto file = writeWav("cab44k.wav", { h }, 44100.0);
    struct Case
    {
        juce::StringArray options;
        bool trim, normalise;
    };
    for (const auto& c : { Case { {}, true, true }, Case { { "--no-trim", "--no-normalise" }, false, false } })
    {
        const auto out = work.getChildFile("prepared.wav");
        out.deleteFile();
        juce::StringArray arguments { "prepare", file.getFullPathName(), "--rate", "48000", "--out",
            out.getFullPathName() };
        arguments.addArray(c.options);
        const auto run = irtool(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;

        // The reference uses the same samples, rates and switches in this process. The settings
        // and the response go in before prepare, and the prepared response is read only after it.
        cnv::FftConvolver convolver;
        convolver.setTrimEnabled(c.trim);
        convolver.setNormaliseEnabled(c.normalise);
        convolver.setImpulseResponse(h.data(), int(h.size()), 44100.0);
        convolver.prepare(48000.0, 512);
        const auto& expected = convolver.getPreparedResponse();

        double rate = 0.0;
        const auto written = readWav(out, rate);
        EXPECT_EQ(rate, 48000.0);
        ASSERT_EQ(written.getNumSamples(), expected.getNumSamples());
        // Equality is exact on purpose: the file holds floats, so even a rounding difference
        // between the tool and the convolver counts as a failure.
        for (int i = 0; i < written.getNumSamples(); ++i)
            ASSERT_EQ(written.getSample(0, i), expected.getSample(0, i)) << i;
        EXPECT_FALSE(work.getChildFile("prepared.wav.part").exists());
    }
}

// Convolving with a single sample of 1 returns the response itself, scaled by the gain. The output
// length is N + 1 - 1 = N, the length of the prepared response.
TEST(IrToolTest, ConvolvingAnImpulseGivesThePreparedResponseTimesTheGain)
{
    const auto h = cabinetLikeResponse(3000, 2);
    const auto response = writeWav("cab.wav", { h }, 44100.0);
    const auto impulse = writeWav("click.wav", { { 1.0f } }, 48000.0);

    cnv::FftConvolver convolver;
    convolver.setImpulseResponse(h.data(), int(h.size()), 44100.0);
    convolver.prepare(48000.0, 512);
    const auto& prepared = convolver.getPreparedResponse();
    // The automatic gain comes from the response as given, before trimming and resampling, so raw
    // takes all 3030 samples.
    juce::AudioBuffer<float> raw(1, int(h.size()));
    raw.copyFrom(0, 0, h.data(), int(h.size()));
    const auto automatic = cnv::IRProcessor::computeAutomaticGain(raw);

    struct Case
    {
        juce::StringArray options;
        float gain;
    };
    // The cases vary the block size, including 100, which is not a power of two, and the two-stage
    // mode; neither may change the result. An explicit -6 dB replaces the automatic gain with
    // 10^(-6/20) = 0.5011872.
    for (const auto& c : { Case { {}, automatic }, Case { { "--two-stage", "--block", "64" }, automatic },
             Case { { "--gain", "-6", "--block", "100" }, 0.5011872f } })
    {
        const auto out = work.getChildFile("convolved.wav");
        out.deleteFile();
        juce::StringArray arguments { "convolve", response.getFullPathName(), impulse.getFullPathName(), "--out",
            out.getFullPathName() };
        arguments.addArray(c.options);
        const auto run = irtool(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;

        double rate = 0.0;
        const auto y = readWav(out, rate);
        EXPECT_EQ(rate, 48000.0);
        ASSERT_EQ(y.getNumSamples(), prepared.getNumSamples()) << c.options.joinIntoString(" ");
        // Unlike the prepared file, this output has been through the transforms, so it is compared
        // with a small tolerance for rounding.
        for (int i = 0; i < y.getNumSamples(); ++i)
            ASSERT_NEAR(y.getSample(0, i), prepared.getSample(0, i) * c.gain, 2e-6f)
                << c.options.joinIntoString(" ") << ", sample " << i;
    }
}

// Exit code 1 stands for input that cannot be used and 64 for a wrong command line. A refused run
// must leave neither the output nor its .part file.
TEST(IrToolTest, RefusesNonFiniteSamplesMissingFilesAndBadArguments)
{
    std::vector<float> h(50, 0.1f);
    h[3] = std::numeric_limits<float>::quiet_NaN();
    const auto nan = writeWav("nan.wav", { h }, 48000.0);
    const auto out = work.getChildFile("refused.wav");
    out.deleteFile();

    auto run = irtool({ "prepare", nan.getFullPathName(), "--rate", "48000", "--out", out.getFullPathName() });
    EXPECT_EQ(run.exitCode, 1);
    // The message counts samples from 0 and channels from 1, so h[3] of the only channel is sample
    // 3 of channel 1.
    EXPECT_TRUE(run.output.contains("nan.wav: sample 3 of channel 1 is not a finite number")) << run.output;
    EXPECT_FALSE(out.exists());
    EXPECT_FALSE(work.getChildFile("refused.wav.part").exists());

    run = irtool({ "convolve", work.getChildFile("missing.wav").getFullPathName(), nan.getFullPathName(), "--out",
        out.getFullPathName() });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("missing.wav: no such file")) << run.output;

    const auto notAudio = work.getChildFile("notes.wav");
    notAudio.replaceWithText("not a sound");
    run = irtool({ "info", notAudio.getFullPathName() });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("notes.wav: cannot read it as a WAV, AIFF or FLAC file")) << run.output;

    // The file named here is the one with the NaN, which gives 1 when it is processed. Getting 64
    // shows that the missing --rate and the unknown --loud are reported ahead of its contents.
    EXPECT_EQ(irtool({ "prepare", nan.getFullPathName(), "--out", out.getFullPathName() }).exitCode, 64);
    EXPECT_EQ(irtool({ "info", nan.getFullPathName(), "--loud" }).exitCode, 64);
    EXPECT_EQ(irtool({ "transform" }).exitCode, 64);
}

TEST(IrToolTest, PictureWritesAPngOfTheAskedSize)
{
    const auto h = cabinetLikeResponse(20000, 3);
    const auto response = writeWav("room.wav", { h, cabinetLikeResponse(15000, 4) }, 48000.0);
    // The two sizes differ in both directions and in proportion, so a fixed size or a swapped
    // width and height would show.
    for (const auto& [size, width, height] : { std::tuple { "320x200", 320, 200 }, std::tuple { "800x300", 800, 300 } })
    {
        const auto out = work.getChildFile(juce::String("room-") + size + ".png");
        out.deleteFile();
        const auto run = irtool(
            { "picture", response.getFullPathName(), "--out", out.getFullPathName(), "--size", size, "--bpm", "140" });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto image = juce::ImageFileFormat::loadFrom(out);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), width);
        EXPECT_EQ(image.getHeight(), height);
        // The background's top colour in the right margin.
        EXPECT_EQ(image.getPixelAt(width - 1, 0).getARGB(), 0xffeee8aau);
    }
}
} // namespace
