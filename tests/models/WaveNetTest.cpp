/*
 * Tests which layouts and weights a WaveNet accepts and whether its output is right. The plain
 * tests cover construction: weight counts, receptive fields, the head scale and refused layouts.
 * The parameterised ones run at two SIMD levels and render signals that cross history rewinds.
 * They compare the result with a separate reference within a small relative error, or with another
 * render of the same model sample for sample. In those exact comparisons firstDifference returns
 * -1 when nothing differs.
 */
#include "ModelFixtures.h"

#include "models/WaveNet.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using nmdl::wavenet::LayerArray;
using nmdl::wavenet::LayerArrayParams;
using nmdl::wavenet::WaveNet;

namespace
{
using Level = nmdl::simd::Level;

// GoogleTest needs names that are unique and made of letters, digits or underscores. A third level
// would also come out as Baseline, so it needs a name of its own here.
std::string levelName(const testing::TestParamInfo<Level>& info)
{
    return info.param == Level::avx2 ? "Avx2" : "Baseline";
}

class WaveNetPaths : public testing::TestWithParam<Level>
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so no model renders at a level the
        // processor lacks.
        if (GetParam() == Level::avx2 && nmdl::simd::detectedLevel() != Level::avx2)
            GTEST_SKIP() << "this processor has no AVX2";
    }

    // These members are initialised before SetUp runs, so the level is requested even for a test
    // that is then skipped. Their destructors run when the test object goes, after the body.
    fixtures::ScopedSimdLevel level { GetParam() };
    fixtures::ScopedFastTanh fastTanh { true };
};

std::vector<float> embeddedWeights()
{
    // Returned by value, so a test can shorten or extend its weights without affecting the others.
    return fixtures::embeddedDescription(7).weights;
}

// Long enough to cross several history rewinds of the longest layer buffers.
const size_t longSignal = 3 * WaveNet::historyRoom + 1234;
} // namespace

TEST(WaveNet, EmbeddedLayoutConsumesItsWeightsAndTakesTheHeadScaleFromThem)
{
    const auto layout = fixtures::embeddedLayout();
    EXPECT_EQ(WaveNet::weightCount(layout), 6554);
    EXPECT_EQ(LayerArray::receptiveField(layout[0]), 255);
    EXPECT_EQ(LayerArray::receptiveField(layout[1]), 3839);

    // The 0.5 passed here differs on purpose from the 0.02 expected below: the last weight wins
    // over the argument.
    const WaveNet model(layout, 0.5f, embeddedWeights(), 48000.0);
    EXPECT_EQ(model.getHeadScale(), 0.02f);
    // The arrays run in series, so their receptive fields add up with the shared current sample
    // counted once: 255 + 3839 - 1 = 4093.
    EXPECT_EQ(model.prewarmSamples(), 4093);
    EXPECT_LT(model.memoryBytes(), size_t { 4 } << 20);

    auto shorter = embeddedWeights();
    // Leaves 6553 weights, one too few for the layout.
    shorter.pop_back();
    EXPECT_THROW(WaveNet(layout, 0.02f, shorter, 48000.0), std::invalid_argument);
}

TEST(WaveNet, IgnoresWeightsAfterTheHeadScale)
{
    auto longer = embeddedWeights();
    // If this value were taken as the head scale in place of 0.02, the output would be 6150 times
    // larger.
    longer.push_back(123.0f);
    WaveNet exact(fixtures::embeddedLayout(), 0.02f, embeddedWeights(), 48000.0);
    WaveNet extended(fixtures::embeddedLayout(), 0.02f, longer, 48000.0);
    exact.reset(48000.0, 256);
    extended.reset(48000.0, 256);

    const auto input = fixtures::testSignal(3000, 1);
    EXPECT_EQ(
        fixtures::firstDifference(fixtures::render(exact, input, { 256 }), fixtures::render(extended, input, { 256 })),
        -1);
}

TEST(WaveNet, RefusesArraysThatDoNotFitTogether)
{
    const auto valid = fixtures::embeddedLayout();
    const auto weights = embeddedWeights();
    // An empty string means accepted. Without this check, the cases below could be refused for a
    // reason other than their damage.
    ASSERT_EQ(WaveNet::check(valid, weights.size()), "");

    struct Case
    {
        const char* what;
        std::function<void(std::vector<LayerArrayParams>&)> damage;
    };
    const Case cases[] = {
        { "no arrays", [](auto& a) { a.clear(); } },
        { "first input not 1", [](auto& a) { a[0].inputSize = 2; } },
        { "condition not 1", [](auto& a) { a[1].conditionSize = 2; } },
        { "input differs from previous channels", [](auto& a) { a[1].inputSize = 6; } },
        { "channels differ from previous head", [](auto& a) { a[0].headSize = 5; } },
        { "no dilations", [](auto& a) { a[1].dilations.clear(); } },
        { "zero dilation", [](auto& a) { a[0].dilations[3] = 0; } },
        { "negative dilation", [](auto& a) { a[0].dilations[3] = -4; } },
        { "negative channels", [](auto& a) { a[0].channels = -12; } },
        { "zero kernel", [](auto& a) { a[1].kernelSize = 0; } },
        { "unknown activation", [](auto& a) { a[1].activation = 7; } },
        { "receptive field beyond the limit", [](auto& a) { a[1].dilations[0] = 1 << 20; } },
        { "huge channels",
            [](auto& a) {
                // Both sizes change together so that the link between the arrays still holds and
                // the refusal must come from the size. Products such as 2^30 x 2^30 = 2^60 do not
                // fit in 32 bits.
                a[1].channels = 1 << 30;
                a[0].headSize = 1 << 30;
            } },
    };
    for (const auto& c : cases)
    {
        // A fresh copy for each case, so damage does not build up.
        auto layout = valid;
        c.damage(layout);
        EXPECT_NE(WaveNet::check(layout, weights.size()), "") << c.what;
        // The constructor has to refuse on its own as well, since a caller may not have run check
        // first.
        EXPECT_THROW(WaveNet(layout, 0.02f, weights, 48000.0), std::invalid_argument) << c.what;
    }
}

TEST(WaveNet, ZeroWeightsGiveSilence)
{
    for (const float headScale : { 0.0f, 0.02f })
    {
        std::vector<float> weights(6554, 0.0f);
        // The head scale is the last weight. With 0.02 the silence must come from the network
        // itself, because a scale of 0 would hide any output.
        weights.back() = headScale;
        WaveNet model(fixtures::embeddedLayout(), 0.02f, weights, 48000.0);
        model.reset(48000.0, 64);
        const auto output = fixtures::render(model, fixtures::testSignal(500, 2), { 64 });
        EXPECT_EQ(fixtures::firstDifference(output, std::vector<float>(500, 0.0f)), -1) << "head scale " << headScale;
    }
}

TEST_P(WaveNetPaths, EmbeddedLayoutMatchesReferenceAcrossRewinds)
{
    const auto layout = fixtures::embeddedLayout();
    const auto weights = embeddedWeights();
    const auto input = fixtures::testSignal(longSignal, 3);

    WaveNet model(layout, 0.02f, weights, 48000.0);
    model.setMaxBufferSize(64);
    const auto output = fixtures::render(model, input, { 64 });
    // The final true selects the fast tanh in the reference too, matching the mode set by the
    // fixture.
    const auto expected = reference::waveNet(fixtures::toReference(layout), weights, input, true);
    EXPECT_LT(fixtures::relativeError(output, expected), 2.0e-5);
}

TEST_P(WaveNetPaths, OtherLayoutsMatchReference)
{
    struct Case
    {
        const char* what;
        std::vector<LayerArrayParams> layout;
        bool fastTanhForId1;
    };
    // Consecutive arrays must fit together. In the three-array case the inputs 7 and 5 repeat the
    // channels of the array before, and the channels 5 and 2 repeat its head size.
    const Case cases[] = {
        { "gated, one array", { { 1, 1, 1, 3, 2, { 1, 3, 9 }, 3, true, true } }, true },
        { "three arrays, kernel 4, odd channels",
            { { 1, 1, 5, 7, 4, { 1, 2, 5 }, 5, false, false }, { 7, 1, 2, 5, 1, { 2, 2 }, 2, true, false },
                { 5, 1, 3, 2, 3, { 17, 1 }, 6, false, true } },
            true },
        { "exact tanh, wide", { { 1, 1, 1, 16, 3, { 1, 2, 4, 8, 300 }, 1, false, true } }, false },
        { "relu", { { 1, 1, 1, 9, 2, { 4, 1 }, 4, false, false } }, true },
    };

    for (const auto& c : cases)
    {
        // Replaces the fixture's tanh mode until the end of this pass of the loop. The reference
        // below gets the same flag; otherwise the two would compute different curves.
        fixtures::ScopedFastTanh tanhMode { c.fastTanhForId1 };
        const auto weights = fixtures::randomValues(static_cast<size_t>(WaveNet::weightCount(c.layout)), 11, 0.4f);
        const auto input = fixtures::testSignal(longSignal, 4);

        WaveNet model(c.layout, 1.0f, weights, 48000.0);
        model.setMaxBufferSize(100);
        // Uneven block sizes, none above the maximum of 100 set just before.
        const auto output = fixtures::render(model, input, { 100, 3, 29 });
        const auto expected = reference::waveNet(fixtures::toReference(c.layout), weights, input, c.fastTanhForId1);
        EXPECT_LT(fixtures::relativeError(output, expected), 2.0e-5) << c.what;
    }
}

TEST_P(WaveNetPaths, OutputDoesNotDependOnBlockSizesOrInPlaceUse)
{
    const auto input = fixtures::testSignal(longSignal, 5);
    // Builds a new model for each call, so no history carries over from one block pattern to the
    // next.
    const auto renderIn = [&input](const std::vector<int>& blocks) {
        WaveNet model(fixtures::embeddedLayout(), 0.02f, embeddedWeights(), 48000.0);
        model.reset(48000.0, 4096);
        return fixtures::render(model, input, blocks);
    };

    const auto onePass = renderIn({ static_cast<int>(input.size()) });
    for (const auto& blocks :
        std::vector<std::vector<int>> { { 1 }, { 7 }, { 64 }, { 4096 }, { 1, 300, 64, 7, 4096, 13, 16, 17 } })
        EXPECT_EQ(fixtures::firstDifference(renderIn(blocks), onePass), -1) << "first block size " << blocks[0];

    // Input and output share one buffer here, so a sample overwritten before the model has read it
    // would show up as a difference.
    WaveNet inPlace(fixtures::embeddedLayout(), 0.02f, embeddedWeights(), 48000.0);
    inPlace.reset(48000.0, 4096);
    auto buffer = input;
    for (size_t done = 0; done < buffer.size(); done += 512)
        inPlace.process(
            buffer.data() + done, buffer.data() + done, static_cast<int>(std::min<size_t>(512, buffer.size() - done)));
    EXPECT_EQ(fixtures::firstDifference(buffer, onePass), -1);
}

// The history rewinds whenever a layer buffer is full, so where the rewinds fall depends on how
// many samples the model has seen. Silence longer than the receptive field leaves the same state
// whatever its length; the output that follows must then be identical however the rewinds fall.
TEST_P(WaveNetPaths, RewindsLeaveTheOutputIdentical)
{
    const auto input = fixtures::testSignal(longSignal, 6);
    const auto renderAfterSilence = [&input](int silence) {
        WaveNet model(fixtures::embeddedLayout(), 0.02f, embeddedWeights(), 48000.0);
        model.reset(48000.0, 64);
        const std::vector<float> zeros(static_cast<size_t>(silence), 0.0f);
        fixtures::render(model, zeros, { 64 });
        return fixtures::render(model, input, { 64 });
    };

    // 4096 is just above the 4093 samples the model looks back over. A layout with a longer reach
    // needs more silence here, or the states would differ for a reason other than the rewinds.
    const auto first = renderAfterSilence(4096);
    for (const int silence : { 4097, 4096 + 777, 4096 + WaveNet::historyRoom - 5, 4096 + 2 * WaveNet::historyRoom })
        EXPECT_EQ(fixtures::firstDifference(renderAfterSilence(silence), first), -1)
            << silence << " samples of silence";
}

// Gives names such as Models/WaveNetPaths.OtherLayoutsMatchReference/Avx2. Both levels are listed
// on any machine; SetUp decides whether the AVX2 one runs.
INSTANTIATE_TEST_SUITE_P(Models, WaveNetPaths, testing::Values(Level::baseline, Level::avx2), levelName);
