/*
 * Checks how an engine built from a row of captures turns a morph position into samples: which
 * pair plays, at what weight, how that weight ramps, how the decibel gain applies and at which
 * rate the models run. Apart from the test of a chain without captures, the tests build engines
 * through makeEngine, feed them block by block and look at samples or at the state of a pair.
 * Constant-gain captures reduce the expected mix to plain arithmetic, while the parallel tests
 * compare two engines for exact equality. An engine carries its selection and weight between
 * calls, so the order of positions matters.
 */
#include "AmpStageSupport.h"

#include "models/ModelDataReader.h"
#include "models/ModelEngine.h"
#include "models/ModelFactory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Goes from container bytes to descriptions, to models, to an engine. The checks are EXPECT
// because ASSERT needs a function returning void.
std::unique_ptr<nmdl::ModelEngine> makeEngine(
    const juce::MemoryBlock& data, float gainDb, double hostRate, int blockSize)
{
    std::vector<nmdl::ModelDescription> descriptions;
    EXPECT_EQ(nmdl::readModelData(data.getData(), data.getSize(), descriptions), "");
    std::vector<std::shared_ptr<nmdl::NeuralModel>> models;
    EXPECT_EQ(nmdl::createModelChain(descriptions, models), "");
    // The first model's rate serves as the model rate of the whole engine, so the chain must hold
    // at least one model here. It is read before the chain is moved away.
    const auto modelRate = models.front()->getExpectedSampleRate();
    return std::make_unique<nmdl::ModelEngine>(std::move(models), gainDb, modelRate, hostRate, blockSize);
}

// Four captures that multiply by 1, 2, 3 and 4: with a constant input of 1 the output is the mix.
const juce::MemoryBlock& fourGains()
{
    // Built once and kept for the whole run, so the returned reference stays valid for every test.
    static const auto data = amptest::gainContainer({ 1.0f, 2.0f, 3.0f, 4.0f });
    return data;
}

// Feeds ones and returns every output sample, so ramps can be inspected by index. The last block
// is shorter when needed: 2400 samples make 37 blocks of 64 and one of 32. The engine is not
// reset, so a second call continues from the weight the first one left.
std::vector<float> renderConstant(nmdl::ModelEngine& engine, int numSamples, float position, int blockSize = 64)
{
    std::vector<float> out(static_cast<std::size_t>(numSamples));
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto n = std::min(blockSize, numSamples - start);
        std::vector<float> in(static_cast<std::size_t>(n), 1.0f);
        engine.process(in.data(), out.data() + start, n, position);
    }
    return out;
}

TEST(ModelEngine, MorphPositionSelectsPairAndWeight)
{
    // The expected values follow from position x 4: 0.6 gives 2.4, so pair 2 at weight 0.4.
    // Position 1 gives 4, which has no pair of its own and becomes pair 3 at weight 1.
    struct Case
    {
        float position;
        int pair;
        float weight;
    };
    // Silence and four captures make four pairs; position 0 is pair 0 at weight 0, which still
    // plays 5 % of the first capture.
    const Case cases[] = { { 0.0f, 0, 0.0f }, { 0.25f, 1, 0.0f }, { 0.6f, 2, 0.4f }, { 1.0f, 3, 1.0f } };
    for (const auto& c : cases)
    {
        // A fresh engine for each case, since a later selection on the same engine would ramp
        // instead of taking its weight at once.
        auto engine = makeEngine(fourGains(), 0.0f, 48000.0, 64);
        ASSERT_EQ(engine->getNumPairs(), 4);
        engine->setMorphPosition(c.position);
        EXPECT_EQ(engine->getCurrentPairIndex(), c.pair) << c.position;
        const auto& weight = engine->getPair(c.pair).getWeight();
        EXPECT_NEAR(weight.getCurrentValue(), c.weight, 1e-6f) << c.position;
        EXPECT_FALSE(weight.isSmoothing()) << "the first selection takes its weight at once";
    }

    auto engine = makeEngine(fourGains(), 0.0f, 48000.0, 64);
    // The smoothed weight is 0 here, as the first case shows, yet 5 % of gain 1 is heard: the
    // minimum belongs to the pair and is applied apart from the weight. Only pair 0 is expected to
    // have it, not pair 1.
    EXPECT_FLOAT_EQ(renderConstant(*engine, 64, 0.0f).back(), 0.05f * 1.0f);
    EXPECT_FLOAT_EQ(engine->getPair(0).getMinimumWeightB(), 0.05f);
    EXPECT_FLOAT_EQ(engine->getPair(1).getMinimumWeightB(), 0.0f);
}

TEST(ModelEngine, ChangingPairStartsAtTheNearEdgeAndRamps)
{
    struct Case
    {
        float from, to;
        int pair;
        float start, target;
    };
    // Going up, 0.8 x 4 = 3.2 enters pair 3 at its lower edge, 0, and heads for 0.2. Going down,
    // 0.2 x 4 = 0.8 enters pair 0 at its upper edge, 1, and heads for 0.8.
    const Case cases[] = { { 0.2f, 0.8f, 3, 0.0f, 0.2f }, { 0.8f, 0.2f, 0, 1.0f, 0.8f } };
    for (const auto& c : cases)
    {
        auto engine = makeEngine(fourGains(), 0.0f, 48000.0, 64);
        engine->setMorphPosition(c.from);
        // Nothing is rendered after this move, so the weight still shows its starting value below.
        engine->setMorphPosition(c.to);
        const auto& weight = engine->getPair(c.pair).getWeight();
        EXPECT_EQ(engine->getCurrentPairIndex(), c.pair);
        EXPECT_NEAR(weight.getCurrentValue(), c.start, 1e-6f);
        EXPECT_NEAR(weight.getTargetValue(), c.target, 1e-6f);
        EXPECT_TRUE(weight.isSmoothing());
    }
}

TEST(ModelEngine, PositionInsideThePairRampsOver25MillisecondsAtTheModelRate)
{
    auto engine = makeEngine(fourGains(), 0.0f, 48000.0, 64);
    // Pair 1 mixes the captures of gain 1 (A) and 2 (B): output = 1 + weight.
    auto before = renderConstant(*engine, 640, 0.3f);
    EXPECT_NEAR(before.back(), 1.2f, 1e-5f);

    // 0.3 x 4 = 1.2 and 0.31 x 4 = 1.24 both lie in pair 1, so the weight ramps from 0.2 to 0.24
    // without jumping to an edge. Rendering 2400 samples also shows that the output then holds.
    const auto ramp = renderConstant(*engine, 2400, 0.31f);
    constexpr int length = 1200; // floor(48000 x 0.025)
    // The first sample already contains one step, hence i + 1: index 599 is halfway, at 1.22, and
    // index 1199 lands on the target.
    for (const int i : { 0, 299, 599, length - 2 })
        EXPECT_NEAR(ramp[static_cast<std::size_t>(i)], 1.2f + 0.04f * static_cast<float>(i + 1) / length, 1e-5f) << i;
    EXPECT_NEAR(ramp[length - 1], 1.24f, 1e-6f);
    EXPECT_NEAR(ramp.back(), 1.24f, 1e-6f);
    EXPECT_FALSE(engine->getPair(1).getWeight().isSmoothing());
}

TEST(ModelEngine, OutputGainFromDecibels)
{
    struct Case
    {
        float gainDb;
        float factor;
    };
    // The factor is 10^(dB / 20): -15.6 dB gives 10^-0.78 = 0.16596. The two lowest gains are
    // expected to be zero within the tolerance.
    const Case cases[]
        = { { -15.6f, 0.16596f }, { 0.0f, 1.0f }, { 6.0f, 1.99526f }, { -100.0f, 0.0f }, { -130.0f, 0.0f } };
    for (const auto& c : cases)
    {
        auto engine = makeEngine(fourGains(), c.gainDb, 48000.0, 64);
        EXPECT_NEAR(engine->getOutputGain(), c.factor, 1e-5f) << c.gainDb;
        // Position 1 is the last capture alone (gain 4).
        EXPECT_NEAR(renderConstant(*engine, 64, 1.0f).back(), 4.0f * c.factor, 1e-4f) << c.gainDb;
    }
    // Compared exactly, unlike the table above: 0 dB must leave samples unscaled, without a
    // rounding error.
    EXPECT_EQ(makeEngine(fourGains(), 0.0f, 48000.0, 64)->getOutputGain(), 1.0f);
}

TEST(ModelEngine, DataWithoutACaptureMakesNoEngine)
{
    std::vector<std::shared_ptr<nmdl::NeuralModel>> silentOnly;
    std::vector<nmdl::ModelDescription> descriptions(1);
    descriptions[0].sampleRate = 48000.0;
    descriptions[0].architecture = 99; // no model class
    // An unknown architecture still yields one model, and these checks make sure of it, so the
    // exception below comes from the engine refusing a chain with no capture.
    ASSERT_EQ(nmdl::createModelChain(descriptions, silentOnly), "");
    ASSERT_EQ(silentOnly.size(), 1u);
    EXPECT_THROW(nmdl::ModelEngine(silentOnly, 0.0f, 48000.0, 48000.0, 64), std::invalid_argument);
}

// A pair rendered on the pool gives exactly what the serial render gives.
TEST(ModelEngine, ParallelRenderMatchesSerialRender)
{
    const auto data = amptest::waveNetContainer(4, 7);
    // Two engines from the same data, because each keeps its own signal history and weight.
    auto serial = makeEngine(data, -15.6f, 48000.0, 128);
    auto parallel = makeEngine(data, -15.6f, 48000.0, 128);
    serial->setParallelRender(false);
    parallel->setParallelRender(true);
    // Without a pool thread there would be no helper to share the work, and the comparison would
    // prove little.
    ASSERT_GT(nmdl::ModelRenderer<float>::getNumPoolThreads(), 0);

    const auto input = amptest::sine(220.0, 48000.0, 4096, 0.4f);
    std::vector<float> a(input.size()), b(input.size());
    // Moves across pairs 1 to 3 (two captures each) and through a ramp.
    for (std::size_t start = 0; start < input.size(); start += 128)
    {
        const auto position = start < 1024 ? 0.4f : (start < 2048 ? 0.6f : 0.9f);
        serial->process(input.data() + start, a.data() + start, 128, position);
        parallel->process(input.data() + start, b.data() + start, 128, position);
    }
    // Two silent outputs would also be equal, so the signal must be shown to be present first.
    EXPECT_GT(amptest::peak(a, 0, a.size()), 1e-4f);
    EXPECT_EQ(a, b);
}

// A helper thread that is late with its half of each pair (as on a busy machine, where it wakes
// long after the post) still hands the audio thread the right samples: the pair waits for it, or
// renders the job itself when nobody took it.
TEST(ModelEngine, ParallelRenderWithASlowHelperMatchesSerialRender)
{
    const auto data = amptest::waveNetContainer(4, 9);
    auto serial = makeEngine(data, -15.6f, 48000.0, 128);
    auto parallel = makeEngine(data, -15.6f, 48000.0, 128);
    serial->setParallelRender(false);
    parallel->setParallelRender(true);
    ASSERT_GT(nmdl::ModelRenderer<float>::getNumPoolThreads(), 0);

    // The delay is static and outlives the engines, so the destructor sets it back to zero however
    // the test ends. At 1500 microseconds it takes up more than half of a 128-sample block, which
    // lasts about 2667 at 48 kHz.
    struct SlowHelper
    {
        SlowHelper() { nmdl::ModelRenderer<float>::setHelperDelayForTests(std::chrono::microseconds(1500)); }
        ~SlowHelper() { nmdl::ModelRenderer<float>::setHelperDelayForTests(std::chrono::microseconds(0)); }
    } slow;

    const auto input = amptest::sine(330.0, 48000.0, 2048, 0.5f);
    std::vector<float> a(input.size()), b(input.size());
    for (std::size_t start = 0; start < input.size(); start += 128)
    {
        // 0.45 x 4 = 1.8 and 0.7 x 4 = 2.8, so the pair changes from 1 to 2 at sample 1024.
        const auto position = start < 1024 ? 0.45f : 0.7f;
        serial->process(input.data() + start, a.data() + start, 128, position);
        parallel->process(input.data() + start, b.data() + start, 128, position);
    }
    EXPECT_GT(amptest::peak(a, 0, a.size()), 1e-4f);
    EXPECT_EQ(a, b);
}

// A model that differentiates (y = x[n] - x[n-1]) shows the rate it runs at: a 1 kHz sine comes
// out with 2 sin(pi f / rate) times its amplitude.
TEST(ModelEngine, RunsAtTheModelRateWhateverTheHostRate)
{
    const auto data = amptest::tapsContainer({ { 1.0f, -1.0f } });
    // About 0.065 at 48 kHz. Running at 44.1 kHz would give about 0.071, well outside the 2 %
    // tolerance.
    const auto expected
        = 0.5f * 2.0f * static_cast<float>(std::sin(juce::MathConstants<double>::pi * 1000.0 / 48000.0));
    for (const double hostRate : { 44100.0, 48000.0, 48000.4, 88200.0, 96000.0 })
    {
        auto engine = makeEngine(data, 0.0f, hostRate, 256);
        // The host rate is rounded before comparing, so 48000.4 counts as 48000 and needs no
        // resampling.
        EXPECT_EQ(engine->rendersDirect(), std::nearbyint(hostRate) == 48000.0) << hostRate;
        const auto input = amptest::sine(1000.0, hostRate, static_cast<int>(hostRate / 4));
        std::vector<float> output(input.size());
        for (std::size_t start = 0; start < input.size(); start += 256)
        {
            const auto n = std::min<std::size_t>(256, input.size() - start);
            engine->process(input.data() + start, output.data() + start, static_cast<int>(n), 1.0f);
        }
        // Only the second half is measured, which leaves out the start-up of the signal path.
        EXPECT_NEAR(amptest::peak(output, output.size() / 2, output.size()), expected, 0.02f * expected) << hostRate;
    }
}
} // namespace
