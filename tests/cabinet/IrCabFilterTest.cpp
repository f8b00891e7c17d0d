/*
 * Checks the cabinet filter stage from the outside: grid weights, gains, full renders, mode
 * switches, listeners and the loading of cab sets. Most tests build a set in memory, load it into
 * a stage, apply settings, prepare, and let the stage settle so that its responses are in use
 * before anything is measured. Renders are compared with plain-loop references, with a second
 * stage in another mode, or channel against channel. The tests of moving settings skip the
 * settling on purpose, because they look at what happens while new responses are still arriving.
 */
#include "cabinet/CabinetStageSupport.h"
#include "state/BinaryResources.h"
#include "support/RandomSignal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>

namespace
{
using namespace obx::test;
using ircab::IrCabFilter;

constexpr double rate = 44100.0;
constexpr int blockSize = 64;

// Passes 0 as the last argument of loadCabSet because the bytes are plain; a zlib block needs its
// unpacked size there. A failed load is reported but the stage is still returned.
std::unique_ptr<IrCabFilter> stageWith(const CabSetWriter& writer)
{
    auto stage = std::make_unique<IrCabFilter>();
    const auto bytes = writer.write();
    EXPECT_EQ(stage->loadCabSet(bytes.getData(), static_cast<int>(bytes.getSize()), 0), "");
    return stage;
}

// Both microphones have a grid of 4 distance rows and 6 positions, the counts the hand-written
// weights below rely on. They hold different noise, so a mix-up between keys 7 and 0 shows in the
// output.
CabSetWriter twoMicrophoneSet(double gain = 0.0)
{
    CabSetWriter writer;
    writer.gain = gain;
    writer.mics.push_back(noiseMic(7, 4, 6, 40, 200, 11));
    writer.mics.push_back(noiseMic(0, 4, 6, 40, 200, 12));
    return writer;
}

// Noise in the first nonZero samples (all of them by default), silence after.
std::vector<float> noise(int length, unsigned seed, int nonZero = -1)
{
    auto v = obx::test::uniformNoise(static_cast<std::size_t>(nonZero < 0 ? length : nonZero), seed);
    v.resize(static_cast<std::size_t>(length), 0.0f);
    return v;
}

// Asks for values outside the ranges. They clamp to 20 Hz and 20 kHz, where the filters are
// inactive, so a render can be compared with a reference that has no filters.
void cutsOff(IrCabFilter& stage)
{
    for (int mic = 0; mic < 2; ++mic)
    {
        stage.setLowCut(mic, 10.0f);
        stage.setHighCut(mic, 25000.0f);
    }
}

//==============================================================================
TEST(IrCabFilterMixing, WeightsFollowDistanceAndPositionInWholePercents)
{
    // The percentage is spread over the gaps between grid points. With 4 rows, 99 lies at 2.97, so
    // row 2 gets 3 and row 3 gets 97. At 100 the lower row stays at 2 with weight 0 instead of
    // moving past the last pair.
    const struct
    {
        int rows, positions, distance, position;
        GridWeights expected;
    } cases[] = {
        { 4, 6, 33, 0, { 1, 100, 2, 0, 0, 100, 1, 0 } }, // 33 is the second row alone
        { 4, 6, 50, 50, { 1, 50, 2, 50, 2, 50, 3, 50 } },
        { 4, 6, 99, 100, { 2, 3, 3, 97, 4, 0, 5, 100 } },
        { 4, 6, 100, 20, { 2, 0, 3, 100, 1, 100, 2, 0 } },
        { 4, 6, 66, 70, { 2, 100, 3, 0, 3, 50, 4, 50 } },
        { 4, 6, 0, 10, { 0, 100, 1, 0, 0, 50, 1, 50 } },
        { 4, 6, -20, -5, { 0, 100, 1, 0, 0, 100, 1, 0 } },
        { 4, 6, 250, 180, { 2, 0, 3, 100, 4, 0, 5, 100 } },
        { 2, 3, 25, 75, { 0, 75, 1, 25, 1, 50, 2, 50 } },
        { 1, 1, 50, 50, { 0, 100, 1, 0, 0, 100, 1, 0 } },
    };
    for (const auto& c : cases)
    {
        const auto k = IrCabFilter::makeMixKey(5, c.rows, c.positions, c.distance, c.position);
        // Filled in the order of the table: lower row and weight, upper row and weight, then the
        // same for the position. The memcmp below depends on both sides using that order.
        const GridWeights got { k.lowerRow, k.lowerRowWeight, k.upperRow, k.upperRowWeight, k.lowerPosition,
            k.lowerPositionWeight, k.upperPosition, k.upperPositionWeight };
        EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0)
            << c.rows << "x" << c.positions << " at " << c.distance << "/" << c.position << ": " << got.lowerRow << ","
            << got.lowerRowWeight << "," << got.upperRow << "," << got.upperRowWeight << " " << got.lowerPosition << ","
            << got.lowerPositionWeight << "," << got.upperPosition << "," << got.upperPositionWeight;
        EXPECT_EQ(k.key, 5);
    }

    // Any grid, any value: the lower neighbour lies in the grid and the weights in 0..100.
    for (const int count : { 1, 2, 3, 7, 101, 102, 300 })
        for (int value = -300; value <= 400; value += 7)
        {
            // Counts of 102 and 300 have more gaps than there are percents, so a whole-number
            // division of 100 by the gaps would give 0. The upper row is not checked against the
            // count: a grid of one row names row 1 with weight 0, as in the last case above.
            const auto k = IrCabFilter::makeMixKey(0, count, count, value, value);
            ASSERT_GE(k.lowerRow, 0);
            ASSERT_LT(k.lowerRow, count);
            ASSERT_GE(k.lowerRowWeight, 0);
            ASSERT_LE(k.lowerRowWeight, 100);
            ASSERT_GE(k.upperRowWeight, 0);
            ASSERT_LE(k.upperRowWeight, 100);
        }
}

//==============================================================================
TEST(IrCabFilterGains, LevelPanPolarityMakeupAndTrimMapToTheOutput)
{
    // These are 10^(-6/20) and 10^(6/20). Levels 1 to 100 run evenly in decibels between them:
    // level 50 is -6 + 49 x 12 / 99 = -0.0606 dB. Level 0 lies outside that line and mutes.
    constexpr double minus6 = 0.50118723, plus6 = 1.99526231;
    const struct
    {
        const char* name;
        int level0, pan0, level1, pan1;
        bool invert0;
        double setGain;
        // Make-up and set gain add in decibels, so -103 with a set gain of 3 reaches exactly the
        // -100 dB at which the output is silent. The trim is a plain factor.
        float makeup, trim;
        double left, right;
    } cases[] = {
        { "level 0 mutes", 0, 50, 0, 50, false, 0, 0, 1, 0, 0 },
        { "level 1 is -6 dB", 1, 50, 0, 50, false, 0, 0, 1, minus6, minus6 },
        { "level 50 is -0.0606 dB", 50, 50, 0, 50, false, 0, 0, 1, 0.99304621, 0.99304621 },
        { "level 100 is +6 dB", 100, 50, 0, 50, false, 0, 0, 1, plus6, plus6 },
        { "levels above 100 stay at +6 dB", 170, 50, 0, 50, false, 0, 0, 1, plus6, plus6 },
        { "negative levels mute", -4, 50, 0, 50, false, 0, 0, 1, 0, 0 },
        { "pan 0 is 2 and 0", 100, 0, 0, 50, false, 0, 0, 1, 2 * plus6, 0 },
        { "pan 25 is 1.5 and 0.5", 1, 25, 0, 50, false, 0, 0, 1, 1.5 * minus6, 0.5 * minus6 },
        { "second microphone panned right", 0, 50, 100, 100, false, 0, 0, 1, 0, 2 * plus6 },
        { "both microphones add", 1, 50, 1, 50, false, 0, 0, 1, 2 * minus6, 2 * minus6 },
        { "inverted first microphone cancels", 1, 50, 1, 50, true, 0, 0, 1, 0, 0 },
        { "inverted alone", 1, 50, 0, 50, true, 0, 0, 1, -minus6, -minus6 },
        { "set gain adds to the output", 1, 50, 0, 50, false, -6, 0, 1, minus6 * minus6, minus6 * minus6 },
        { "make-up", 1, 50, 0, 50, false, 0, 6, 1, minus6 * plus6, minus6 * plus6 },
        { "at or below -100 dB silence", 1, 50, 0, 50, false, 3, -103, 1, 0, 0 },
        { "trim", 1, 50, 0, 50, false, 0, 0, 0.707946f, minus6 * 0.707946, minus6 * 0.707946 },
    };

    for (const auto& c : cases)
    {
        // No microphone type chosen: both convolutions keep a unit impulse.
        CabSetWriter writer;
        writer.gain = c.setGain;
        writer.mics.push_back(noiseMic(7, 1, 1, 4, 4, 1));
        auto stage = stageWith(writer);
        stage->setLevel(0, c.level0);
        stage->setPan(0, c.pan0);
        stage->setLevel(1, c.level1);
        stage->setPan(1, c.pan1);
        // The switches are set with floats, 1 for on and 0 for off, like a host parameter.
        stage->setPhaseInvert(0, c.invert0 ? 1.0f : 0.0f);
        stage->setMakeup(c.makeup);
        stage->setOutputTrim(c.trim);
        cutsOff(*stage);
        // Preparing after the settings must put the gains straight at their targets. The 256
        // samples rendered below last about 6 ms, so a 50 ms ramp would still be under way at the
        // sample that is checked.
        stage->prepare(rate, 256);

        // With a constant input of 1 the last output sample is the gain itself. The first sample
        // would not do, since stereo output is one sample late.
        Channels io(2, std::vector<float>(256, 1.0f));
        render(*stage, io, 256);
        // The tolerance grows with the expected value but never drops below 2e-5, which keeps the
        // muted cases testable.
        EXPECT_NEAR(io[0].back(), c.left, 2e-5 * std::max(1.0, std::abs(c.left))) << c.name;
        EXPECT_NEAR(io[1].back(), c.right, 2e-5 * std::max(1.0, std::abs(c.right))) << c.name;
    }
}

TEST(IrCabFilterGains, CutsClampToTheirRangesAndSwitchOffAtTheEnds)
{
    // A new stage has its cuts at 80 Hz and 12 kHz, both inside the ranges. Tests that need a flat
    // path therefore have to call cutsOff.
    IrCabFilter stage;
    EXPECT_EQ(stage.getLowCut(0).getFrequency(), 80.0f);
    EXPECT_EQ(stage.getHighCut(1).getFrequency(), 12000.0f);

    cutsOff(stage);
    for (int side = 0; side < 2; ++side)
    {
        EXPECT_EQ(stage.getLowCut(side).getFrequency(), 20.0f);
        EXPECT_FALSE(stage.getLowCut(side).isActive());
        EXPECT_EQ(stage.getHighCut(side).getFrequency(), 20000.0f);
        EXPECT_FALSE(stage.getHighCut(side).isActive());
    }

    // Only side 1 is changed, so side 0 must stay inactive: the cuts are held per side.
    stage.setLowCut(1, 120.0f);
    stage.setHighCut(1, 4000.0f);
    EXPECT_TRUE(stage.getLowCut(1).isActive());
    EXPECT_TRUE(stage.getHighCut(1).isActive());
    EXPECT_FALSE(stage.getLowCut(0).isActive());
}

TEST(IrCabFilterGains, GainChangesRampLinearlyOverFiftyMilliseconds)
{
    // No set is loaded, so the convolutions pass the signal and the output shows the gain alone.
    IrCabFilter stage;
    stage.setLevel(0, 100);
    stage.setLevel(1, 0);
    stage.setPan(0, 50);
    cutsOff(stage);
    stage.prepare(rate, blockSize);

    Channels io(2, std::vector<float>(4096, 1.0f));
    render(stage, io, blockSize);
    // Changed after prepare and between two renders, so this level has to ramp. The second render
    // continues from the state the first one left.
    stage.setLevel(0, 1);
    std::fill(io[0].begin(), io[0].end(), 1.0f);
    std::fill(io[1].begin(), io[1].end(), 1.0f);
    render(stage, io, blockSize);

    // One sample late (the stereo delay line), then 2205 linear steps from +6 to -6 dB.
    const auto from = 1.99526231, to = 0.50118723;
    // Sample 0 still comes from the previous render through the delay line. Sample 1 carries the
    // first step of the ramp and sample 2205 the last, since 0.05 x 44100 = 2205.
    EXPECT_NEAR(io[0][0], from, 1e-5);
    EXPECT_NEAR(io[0][1], from + (to - from) / 2205.0, 1e-5);
    EXPECT_NEAR(io[0][1103], from + (to - from) * 1103.0 / 2205.0, 1e-4);
    EXPECT_NEAR(io[0][2205], to, 1e-5);
    EXPECT_NEAR(io[0][2204], from + (to - from) * 2204.0 / 2205.0, 1e-4);
}

//==============================================================================
struct MicSettings
{
    int key, distance, position, level, pan, delayMs;
    bool invert;
    // Worked out by hand from distance and position, not taken from makeMixKey, so an error there
    // cannot cancel itself out in the comparison.
    GridWeights weights;
};

struct RenderCase
{
    const char* name;
    bool stereo;
    MicSettings mics[2];
    float makeup, trim;
};

// Covers everything a case describes and switches the cuts off, because expectedOutput models no
// filters.
void apply(IrCabFilter& stage, const RenderCase& c)
{
    stage.setStereo(c.stereo ? 1.0f : 0.0f);
    for (int mic = 0; mic < 2; ++mic)
    {
        const auto& m = c.mics[mic];
        stage.setMic(mic, m.key, nullptr);
        stage.setDistance(mic, m.distance, nullptr);
        stage.setPosition(mic, m.position, nullptr);
        stage.setLevel(mic, m.level);
        stage.setPan(mic, m.pan);
        stage.setDelay(mic, m.delayMs);
        stage.setPhaseInvert(mic, m.invert ? 1.0f : 0.0f);
    }
    stage.setMakeup(c.makeup);
    stage.setOutputTrim(c.trim);
    cutsOff(stage);
}

// The stage's output computed with plain loops: mixed responses, direct convolution, gains,
// pans and whole-sample delays.
Channels expectedOutput(const CabSetWriter& set, const RenderCase& c, const Channels& input)
{
    // An unknown key throws: a case that names a microphone outside the set is an error in the
    // test, not a render to compare.
    const auto micOf = [&set](int key) -> const CabSetWriter::Mic& {
        for (const auto& mic : set.mics)
            if (mic.key == key)
                return mic;
        throw std::logic_error("no such microphone");
    };
    const auto length = input[0].size();
    // Decibels are added first and the trim multiplies afterwards. In the first case 1.5 - 2 =
    // -0.5 dB gives 0.944, and with the trim 0.668.
    const auto outputGain = std::pow(10.0, (set.gain + c.makeup) / 20.0) * c.trim;
    const auto& m0 = c.mics[0];
    const auto& m1 = c.stereo ? c.mics[1] : c.mics[0]; // dual-mono: the first microphone's settings

    // One chain: an input channel convolved with a microphone's mixed response, then scaled by
    // level and polarity. Pan, delay and output gain come later, because they act on the output
    // sides.
    const auto chain = [&](const MicSettings& m, const std::vector<float>& in) {
        auto y = convolve(in, expectedMix(micOf(m.key), m.weights));
        const auto gain = levelGain(m.level) * (m.invert ? -1.0 : 1.0);
        for (auto& v : y)
            v *= gain;
        return y;
    };
    const auto y0 = chain(m0, input[0]);
    const auto y1 = chain(m1, input[1]);
    // Centre gives 1 on both sides and the two factors always add up to 2. Pan 30 is 1.4 left and
    // 0.6 right.
    const auto panLeft = [](const MicSettings& m) { return 2.0 * (1.0 - m.pan / 100.0); };
    const auto panRight = [](const MicSettings& m) { return 2.0 * (m.pan / 100.0); };

    Channels out(2, std::vector<float>(length, 0.0f));
    for (std::size_t n = 0; n < length; ++n)
    {
        if (c.stereo)
        {
            // The delay belongs to an output side, not to a microphone: the first setting delays
            // the whole left mix and the second the whole right mix. 10 ms is 441 samples, plus
            // the one the delay line adds, so 442.
            const auto lagLeft = 1 + static_cast<std::size_t>(std::lround(m0.delayMs * 44.1));
            const auto lagRight = 1 + static_cast<std::size_t>(std::lround(m1.delayMs * 44.1));
            if (n >= lagLeft)
                out[0][n]
                    = static_cast<float>((y0[n - lagLeft] * panLeft(m0) + y1[n - lagLeft] * panLeft(m1)) * outputGain);
            if (n >= lagRight)
                out[1][n] = static_cast<float>(
                    (y0[n - lagRight] * panRight(m0) + y1[n - lagRight] * panRight(m1)) * outputGain);
        }
        else
        {
            // Dual-mono has no delay lines, hence neither the extra sample nor the delay settings.
            // Each chain feeds its own side and the first microphone's pan acts as a balance
            // between them.
            out[0][n] = static_cast<float>(y0[n] * outputGain * panLeft(m0));
            out[1][n] = static_cast<float>(y1[n] * outputGain * panRight(m0));
        }
    }
    return out;
}

// The assertion leaves only this helper at the first bad sample, so a caller goes on with its next
// check.
void expectClose(const Channels& got, const Channels& expected, const char* name)
{
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t n = 0; n < expected[ch].size(); ++n)
            ASSERT_NEAR(got[ch][n], expected[ch][n], 2e-4) << name << " channel " << ch << " sample " << n;
}

TEST(IrCabFilterRender, ImpulseRenderMatchesMixedResponsesConvolvedByAPlainLoop)
{
    // Beside the plain stereo case, the second one gives both microphones the same grid point with
    // different levels, and the third gives the second microphone settings that must not be heard.
    const RenderCase cases[] = {
        { "stereo, two microphones", true,
            { { 7, 50, 50, 100, 30, 0, false, { 1, 50, 2, 50, 2, 50, 3, 50 } },
                { 0, 99, 10, 20, 80, 10, true, { 2, 3, 3, 97, 0, 50, 1, 50 } } },
            -2.0f, 0.707946f },
        { "second microphone on the settings the first was just mixed with", true,
            { { 7, 33, 20, 60, 50, 0, false, { 1, 100, 2, 0, 1, 100, 2, 0 } },
                { 7, 33, 20, 30, 50, 0, false, { 1, 100, 2, 0, 1, 100, 2, 0 } } },
            0.0f, 1.0f },
        { "dual-mono runs both chains on the first microphone", false,
            { { 7, 66, 70, 80, 40, 10, true, { 2, 100, 3, 0, 3, 50, 4, 50 } },
                { 0, 0, 0, 5, 90, 30, false, { 0, 100, 1, 0, 0, 100, 1, 0 } } },
            3.0f, 1.0f },
    };

    const auto set = twoMicrophoneSet(1.5);
    for (const auto& c : cases)
    {
        auto stage = stageWith(set);
        // Disabled before prepare, so the mixes for the case are requested while the stage is off.
        // Enabling it below must be enough to bring them into use.
        stage->setEnabled(0.0f);
        apply(*stage, c);
        stage->prepare(rate, blockSize);

        // Switched off, the stage leaves the block alone and keeps its mixes waiting.
        Channels passed { noise(512, 1), noise(512, 2) };
        const auto original = passed;
        render(*stage, passed, blockSize);
        ASSERT_EQ(passed, original) << c.name;

        stage->setEnabled(1.0f);
        settle(*stage, 2, blockSize);
        // Noise in the first 50 samples and silence after it, so most of the render checks the
        // tails of the responses and delays.
        const Channels input { noise(1024, 3, 50), noise(1024, 4, 50) };
        const auto expected = expectedOutput(set, c, input);
        auto output = input;
        render(*stage, output, blockSize);
        expectClose(output, expected, c.name);

        // Released and prepared again, the stage rebuilds its engines from the same mixes.
        stage->reset();
        stage->prepare(rate, blockSize);
        settle(*stage, 2, blockSize);
        output = input;
        render(*stage, output, blockSize);
        expectClose(output, expected, c.name);
    }
}

//==============================================================================
TEST(IrCabFilterModes, StereoLagsDualMonoByOneSample)
{
    // Both stages get the same settings, and the second microphone is muted. Stereo then plays the
    // first chain on both sides, which a centred dual-mono stage should equal apart from the lag.
    const auto set = twoMicrophoneSet();
    auto stereo = stageWith(set);
    auto dual = stageWith(set);
    for (auto* stage : { stereo.get(), dual.get() })
    {
        stage->setMic(0, 7, nullptr);
        stage->setDistance(0, 40, nullptr);
        stage->setPosition(0, 30, nullptr);
        stage->setLevel(0, 70);
        stage->setPan(0, 50);
        stage->setLevel(1, 0);
        stage->setLowCut(0, 150.0f);
        stage->setLowCut(1, 150.0f);
        stage->setHighCut(0, 6000.0f);
        stage->setHighCut(1, 6000.0f);
        stage->prepare(rate, blockSize);
    }
    dual->setStereo(0.0f);
    settle(*stereo, 2, blockSize);
    settle(*dual, 2, blockSize);

    // The same noise goes into both channels. In stereo both outputs come from the left input
    // through the first microphone, while dual-mono uses the right input for the right side.
    const auto in = noise(2048, 5);
    Channels a { in, in }, b { in, in };
    render(*stereo, a, blockSize);
    render(*dual, b, blockSize);
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        // Two silent stages would pass the comparison below, so this makes sure there is a signal.
        EXPECT_GT(std::abs(b[ch][100]), 0.0f);
        for (std::size_t n = 1; n < in.size(); ++n)
            ASSERT_NEAR(a[ch][n], b[ch][n - 1], 1e-5) << ch << " " << n;
    }
}

// Dual-mono, both chains on the first microphone's type-7 response at distance 20, pan centred.
std::unique_ptr<IrCabFilter> settledDualMonoStage()
{
    auto stage = stageWith(twoMicrophoneSet());
    stage->setStereo(0.0f);
    stage->setMic(0, 7, nullptr);
    // The second microphone is given a different type on purpose: a chain that used it by mistake
    // would make the channels differ.
    stage->setMic(1, 0, nullptr);
    stage->setDistance(0, 20, nullptr);
    stage->setPan(0, 50);
    stage->prepare(rate, blockSize);
    settle(*stage, 2, blockSize);
    return stage;
}

TEST(IrCabFilterModes, DualMonoChainsStayIdenticalWhileSettingsMove)
{
    auto stage = settledDualMonoStage();

    const auto in = noise(blockSize * 400, 6);
    Channels io { in, in };
    std::vector<float*> pointers { io[0].data(), io[1].data() };
    for (int block = 0; block < 400; ++block)
    {
        // Most changes are at least 40 blocks apart, 2560 samples or 58 ms, so a 50 ms gain ramp
        // ends before the next one begins. Blocks 90 and 91 overlap deliberately.
        switch (block)
        {
            case 10: stage->setLevel(0, 20); break;
            case 50: stage->setMakeup(-9.0f); break;
            case 90: stage->setLowCut(0, 400.0f); break;   // a large jump: crossfaded
            case 91: stage->setHighCut(0, 1500.0f); break; // crossfaded too
            case 130: // the second microphone's settings do not reach a dual-mono chain
                stage->setLevel(1, 0);
                stage->setPan(1, 0);
                stage->setPhaseInvert(1, 1.0f);
                stage->setLowCut(1, 500.0f);
                stage->setDelay(1, 40);
                stage->setPosition(1, 90, nullptr);
                break;
            case 200: stage->setPhaseInvert(0, 1.0f); break;
            default: break;
        }
        // The third argument is the start sample, so the block is a window on the long buffers and
        // is processed in place.
        juce::dsp::AudioBlock<float> audio(
            pointers.data(), 2, static_cast<std::size_t>(block * blockSize), static_cast<std::size_t>(blockSize));
        stage->process(audio, audio);
    }

    float peak = 0.0f;
    for (std::size_t n = 0; n < in.size(); ++n)
    {
        peak = std::max(peak, std::abs(io[0][n]));
        ASSERT_NEAR(io[0][n], io[1][n], 1e-6f) << n;
    }
    // Identical channels prove nothing if both are silent.
    EXPECT_GT(peak, 0.01f);
}

// Renders identical noise into both channels block by block, without pausing for the engine
// builds, and counts the samples where the two output channels differ.
struct DualMonoRun
{
    explicit DualMonoRun(IrCabFilter& s) : stage(s) {}

    void blocks(int count)
    {
        for (int b = 0; b < count; ++b)
        {
            Channels io { noise(blockSize, seed), {} };
            io[1] = io[0];
            // A new seed for each block keeps the noise from repeating. The seed, peak and
            // difference count carry over between calls, so one run can cover many changes.
            ++seed;
            std::vector<float*> pointers { io[0].data(), io[1].data() };
            juce::dsp::AudioBlock<float> audio(pointers.data(), 2, static_cast<std::size_t>(blockSize));
            stage.process(audio, audio);
            for (int n = 0; n < blockSize; ++n)
            {
                const auto i = static_cast<std::size_t>(n);
                peak = std::max(peak, std::abs(io[0][i]));
                // Counts instead of asserting, so the run goes on through the fades and the test
                // decides when to look.
                if (std::abs(io[0][i] - io[1][i]) > tolerance)
                    ++differing;
            }
        }
    }

    // Keeps processing while the queue builds the engines, then lets their fades run out.
    void untilFadedIn()
    {
        auto queue = cnv::Convolution::CommandQueue::getShared();
        // Audio has to keep running during the wait, since the point is to hear the new responses
        // arrive. The deadline keeps a stuck queue from holding the test here for ever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            blocks(1);
            // An empty queue alone does not end the wait; its lock must be obtainable too. A
            // successful tryEnter has to be paired with the exit below.
            if (queue->getNumWaiting() == 0 && queue->getLock().tryEnter())
            {
                queue->getLock().exit();
                break;
            }
        }
        // 2205 / 64 is 34 in whole numbers, and 4 more blocks make 38, or 2432 samples: a little
        // over 50 ms.
        blocks(static_cast<int>(rate * 0.05) / blockSize + 4);
    }

    IrCabFilter& stage;
    unsigned seed = 100;
    float peak = 0.0f;
    float tolerance = 1e-6f;
    int differing = 0;
};

TEST(IrCabFilterModes, DualMonoChainsStayIdenticalWhileTheMicrophoneMoves)
{
    // The last change leaves key 7, distance 100 and position 35, so when the list starts again
    // each entry still alters something. A repeated value would test nothing.
    const std::function<void(IrCabFilter&)> changes[] = {
        [](IrCabFilter& s) { s.setDistance(0, 70, nullptr); },
        [](IrCabFilter& s) { s.setPosition(0, 90, nullptr); },
        [](IrCabFilter& s) { s.setMic(0, 0, nullptr); },
        [](IrCabFilter& s) {
            s.setDistance(0, 10, nullptr);
            s.setPosition(0, 35, nullptr);
        },
        [](IrCabFilter& s) {
            s.setMic(0, 7, nullptr);
            s.setDistance(0, 100, nullptr);
        },
    };
    auto stage = settledDualMonoStage();

    DualMonoRun run(*stage);
    for (int round = 0; round < 4; ++round)
    {
        // Each change fades in on its own, then all of them follow one another block by block,
        // so that new responses arrive while fades are running.
        for (const auto& change : changes)
        {
            change(*stage);
            run.untilFadedIn();
        }
        for (const auto& change : changes)
        {
            change(*stage);
            // The changes follow 1 to 4 blocks apart, 64 to 256 samples, so each round lets the
            // fades overlap differently.
            run.blocks(1 + round);
        }
        run.untilFadedIn();
        ASSERT_EQ(run.differing, 0) << "round " << round;
    }
    EXPECT_GT(run.peak, 0.01f);
}

// Both chains run on one two-channel convolution: before the first microphone has a response
// they both pass unconvolved, and its first response fades into both in the same samples,
// whatever the second microphone holds.
TEST(IrCabFilterModes, DualMonoChainsFadeTheFirstResponseInTogether)
{
    auto stage = stageWith(twoMicrophoneSet());
    // Only the second microphone has a type here. If its response reached the dual-mono chains,
    // the probe below would not come out unchanged.
    stage->setMic(1, 7, nullptr);
    stage->setDistance(1, 40, nullptr);
    stage->setPosition(1, 30, nullptr);
    stage->setPan(0, 50);
    stage->prepare(rate, blockSize);
    stage->setStereo(0.0f); // the first microphone has no type yet: nothing is mixed for it
    settle(*stage, 2, blockSize);
    // The default cuts would alter the probe. They are switched off before the 8 blocks that
    // follow, so the change has time to pass.
    cutsOff(*stage);

    DualMonoRun before(*stage);
    before.blocks(8);
    EXPECT_EQ(before.differing, 0);

    // Compared at the same sample index, which works because dual-mono does not have the
    // one-sample lag of stereo.
    Channels probe { noise(blockSize, 3), {} };
    probe[1] = probe[0];
    const auto unconvolved = probe[0];
    render(*stage, probe, blockSize);
    float change = 0.0f;
    for (std::size_t n = 0; n < unconvolved.size(); ++n)
        change = std::max(change, std::abs(probe[0][n] - unconvolved[n]));
    EXPECT_LT(change, 1e-5f) << "no response yet: the chains pass the signal";

    stage->setMic(0, 7, nullptr);
    stage->setDistance(0, 40, nullptr);
    DualMonoRun run(*stage);
    run.untilFadedIn();
    // Another 40 blocks after the fade check that the chains also stay together once the response
    // is fully in.
    run.blocks(40);
    EXPECT_EQ(run.differing, 0);
    EXPECT_GT(run.peak, 0.01f);
}

// A mode switch starts the paths the other mode left unfed from silence: returning to stereo
// plays nothing of the delay lines' audio from before dual-mono, and returning to dual-mono
// nothing of its right-side filters' state from before stereo.
TEST(IrCabFilterModes, ReturningToAModePlaysNothingFromBeforeTheSwitch)
{
    for (const bool startInStereo : { true, false })
    {
        SCOPED_TRACE(startInStereo ? "stereo, dual-mono, stereo" : "dual-mono, stereo, dual-mono");
        auto stage = stageWith(twoMicrophoneSet());
        stage->setStereo(startInStereo ? 1.0f : 0.0f);
        stage->setMic(0, 7, nullptr);
        stage->setMic(1, 0, nullptr);
        for (int mic = 0; mic < 2; ++mic)
        {
            // A long delay and active cuts give both kinds of path something to remember: 100 ms
            // of audio in the delay lines and the state of the filters.
            stage->setDelay(mic, 100);
            stage->setLowCut(mic, 200.0f);
            stage->setHighCut(mic, 3000.0f);
        }
        stage->prepare(rate, blockSize);
        settle(*stage, 2, blockSize);

        // 0.3 s of noise is longer than the 100 ms delay, so the delay lines are full of it when
        // the mode changes.
        const auto loud = noise(static_cast<int>(rate * 0.3), 8);
        Channels io { loud, loud };
        render(*stage, io, blockSize);

        // Long enough in the other mode for every tail that mode plays to end.
        stage->setStereo(startInStereo ? 0.0f : 1.0f);
        Channels quiet(2, std::vector<float>(static_cast<std::size_t>(rate), 0.0f));
        render(*stage, quiet, blockSize);

        stage->setStereo(startInStereo ? 1.0f : 0.0f);
        // Silent input again for 0.3 s, long enough for anything left in a 100 ms delay line to
        // come out and be measured.
        Channels after(2, std::vector<float>(static_cast<std::size_t>(rate * 0.3), 0.0f));
        render(*stage, after, blockSize);
        float peak = 0.0f;
        for (const auto& channel : after)
            for (const auto x : channel)
                peak = std::max(peak, std::abs(x));
        EXPECT_LT(peak, 1e-6f);
    }
}

TEST(IrCabFilterModes, OneOutputChannelGetsTheLeftSideWithoutBalance)
{
    for (const bool stereoMode : { true, false })
    {
        const auto set = twoMicrophoneSet();
        auto mono = stageWith(set);
        auto pair = stageWith(set);
        // The same settings go to both stages; they differ only in the number of channels they are
        // settled and rendered with.
        for (auto* stage : { mono.get(), pair.get() })
        {
            stage->setStereo(stereoMode ? 1.0f : 0.0f);
            stage->setMic(0, 7, nullptr);
            stage->setMic(1, 0, nullptr);
            stage->setPan(0, 0); // in dual-mono: left x2, right x0
            stage->setPan(1, 60);
            stage->prepare(rate, blockSize);
        }
        settle(*mono, 1, blockSize);
        settle(*pair, 2, blockSize);

        const auto in = noise(1024, 7);
        Channels one { in }, two { in, in };
        render(*mono, one, blockSize);
        render(*pair, two, blockSize);
        // In stereo the pan is part of the mix and stays in the single output. In dual-mono it is
        // only a balance, which one channel does without, so the pair's left side at pan 0 is
        // twice as loud and the ratio is 0.5.
        const auto expectedRatio = stereoMode ? 1.0f : 0.5f;
        for (std::size_t n = 0; n < in.size(); ++n)
            ASSERT_NEAR(one[0][n], two[0][n] * expectedRatio, 1e-5f) << stereoMode << " " << n;
    }
}

//==============================================================================
struct RecordingListener : IrCabFilter::Listener
{
    struct Call
    {
        char kind;
        int mic, value;
        // Lets whole call lists be compared, so a missing, extra or reordered call fails the test
        // as much as a wrong value.
        bool operator==(const Call&) const = default;
    };

    void micChanged(IrCabFilter&, int mic, int key) override { calls.push_back({ 'm', mic, key }); }
    void distanceChanged(IrCabFilter&, int mic, int distance) override { calls.push_back({ 'd', mic, distance }); }
    void positionChanged(IrCabFilter&, int mic, int position) override { calls.push_back({ 'p', mic, position }); }

    std::vector<Call> calls;
};

using Calls = std::vector<RecordingListener::Call>;

TEST(IrCabFilterListeners, MicrophoneChangeOnAnotherThreadNeverWaitsForTheMessageThread)
{
    auto stage = stageWith(twoMicrophoneSet());
    RecordingListener source, view;
    stage->addListener(&source);
    stage->addListener(&view);

    // The message thread is busy waiting right here: a change that needed it would hang.
    auto change = std::async(std::launch::async, [&] { stage->setMic(0, 7, &source); });
    ASSERT_EQ(change.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The new key can be read as soon as the setter returns; only the notification waits for
    // delivery.
    EXPECT_EQ(stage->getMicKey(0), 7);
    EXPECT_TRUE(view.calls.empty()) << "listeners hear about it on the message thread";

    stage->deliverPendingNotifications();
    EXPECT_EQ(view.calls, (Calls { { 'm', 0, 7 } }));
    EXPECT_TRUE(source.calls.empty());

    // Keys the set lacks, the same key again and microphones outside 0..1 change nothing.
    view.calls.clear();
    stage->setMic(0, 3, nullptr);
    stage->setMic(0, 7, nullptr);
    stage->setMic(2, 0, nullptr);
    stage->setMic(-1, 0, nullptr);
    stage->deliverPendingNotifications();
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(stage->getMicKey(0), 7);
    // -1 means no type has been chosen, which also shows that the calls for microphones 2 and -1
    // did not spill into this one.
    EXPECT_EQ(stage->getMicKey(1), -1);
    stage->removeListener(&view);
    stage->removeListener(&source);
}

TEST(IrCabFilterListeners, DistanceAndPositionReachEveryListenerButTheSource)
{
    auto stage = stageWith(twoMicrophoneSet());
    RecordingListener a, b, c;
    stage->addListener(&a);
    stage->addListener(&b);
    stage->addListener(&b); // once only

    // Each change names a different source, so each of the two listeners must hear exactly the
    // change it did not make.
    stage->setDistance(1, 40, &a);
    stage->setPosition(1, 60, &b);
    stage->deliverPendingNotifications();
    EXPECT_EQ(a.calls, (Calls { { 'p', 1, 60 } }));
    EXPECT_EQ(b.calls, (Calls { { 'd', 1, 40 } }));

    // Two sources before delivery: everyone hears the latest value once.
    a.calls.clear();
    b.calls.clear();
    // Pending changes of one setting merge into a single notification. With two different sources
    // there is no one left to skip, so a and b both hear the final 11.
    stage->setDistance(0, 10, &a);
    stage->setDistance(0, 11, &b);
    stage->setDistance(0, 11, nullptr); // unchanged: no notification of its own
    stage->deliverPendingNotifications();
    EXPECT_EQ(a.calls, (Calls { { 'd', 0, 11 } }));
    EXPECT_EQ(b.calls, (Calls { { 'd', 0, 11 } }));

    a.calls.clear();
    b.calls.clear();
    stage->addListener(&c);
    // Removed before the change is made, so b must hear nothing, while c, which has just joined,
    // hears it once.
    stage->removeListener(&b);
    stage->setPosition(0, 5, &a);
    stage->deliverPendingNotifications();
    EXPECT_TRUE(a.calls.empty());
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(c.calls, (Calls { { 'p', 0, 5 } }));
    stage->removeListener(&a);
    stage->removeListener(&c);
}

//==============================================================================
TEST(IrCabFilterCabSet, DamagedSetIsRefusedAndTheCurrentOneStays)
{
    auto stage = stageWith(twoMicrophoneSet());
    // Kept to show that the refused loads below leave the very same set in place, not a reloaded
    // copy or an empty one.
    const auto before = stage->getCabSet();

    CabSetWriter other;
    other.mics.push_back(noiseMic(5, 1, 1, 8, 8, 3));
    // Only the closing value is wrong, so the loader has to read to the end of the set before it
    // can refuse it.
    other.closingMagic = 0;
    const auto damaged = other.write();
    EXPECT_EQ(stage->loadCabSet(damaged.getData(), static_cast<int>(damaged.getSize()), 0), "Invalid cab file");
    EXPECT_EQ(stage->loadCabSet(nullptr, 10, 0), "Invalid cab file");
    EXPECT_EQ(stage->loadCabSet(damaged.getData(), -1, 0), "Invalid cab file");

    // A whole-stream zlib block that is cut short.
    juce::MemoryOutputStream packed;
    {
        // The inner scope matters: the compressor writes out its last data when it is destroyed,
        // and the size is read after that.
        juce::GZIPCompressorOutputStream zlib(packed, 9);
        const auto good = other.write();
        zlib.write(good.getData(), good.getSize());
    }
    // Half of the packed bytes with the correct unpacked size. Only a non-empty message is
    // required, since the wording of this failure is not fixed here.
    EXPECT_NE(stage->loadCabSet(packed.getData(), static_cast<int>(packed.getDataSize() / 2),
                  static_cast<int>(other.write().getSize())),
        "");

    EXPECT_EQ(stage->getCabSet(), before);
    // Key 5 exists only in the refused set, so it must not be selectable, while key 0 of the
    // current set still is.
    stage->setMic(0, 5, nullptr);
    EXPECT_EQ(stage->getMicKey(0), -1);
    stage->setMic(0, 0, nullptr);
    EXPECT_EQ(stage->getMicKey(0), 0);

    // The same set as one zlib block loads.
    other.closingMagic = 0x42435642;
    const auto whole = other.write();
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zlib(compressed, 9);
        zlib.write(whole.getData(), whole.getSize());
    }
    // The last argument is the size after unpacking, which tells the loader that the bytes are one
    // zlib block.
    EXPECT_EQ(stage->loadCabSet(
                  compressed.getData(), static_cast<int>(compressed.getDataSize()), static_cast<int>(whole.getSize())),
        "");
    // Key 5 can be chosen now, which shows that the new set has replaced the old one.
    stage->setMic(1, 5, nullptr);
    EXPECT_EQ(stage->getMicKey(1), 5);
}
} // namespace
