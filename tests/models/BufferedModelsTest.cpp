/*
 * Checks the default prewarm of the model base class, the silent model and the Linear model. A
 * recording subclass shows which blocks prewarm asks for. Linear is rendered through the fixtures
 * and compared with hand-worked impulse responses and with a direct convolution, using several
 * block lengths so that errors in carrying history from one block to the next show up.
 */
#include "ModelFixtures.h"

#include "models/Linear.h"
#include "models/ModelErrors.h"
#include "models/NoSoundModel.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
// Records what the default prewarm feeds it.
class CountingModel final : public nmdl::NeuralModel
{
public:
    explicit CountingModel(int samples) : NeuralModel(48000.0), prewarmLength(samples) {}

    void process(const float* input, float* output, int numFrames) override
    {
        blocks.push_back(numFrames);
        for (int i = 0; i < numFrames; ++i)
        {
            // Once a non-zero sample has arrived this stays false, whatever follows.
            allZero = allZero && input[i] == 0.0f;
            output[i] = 1.0f;
        }
    }
    int prewarmSamples() const override { return prewarmLength; }
    void setMaxBufferSize(int size) override
    {
        // Recorded first, then passed on, so the base class still takes the size and prewarm works
        // with it.
        sizesSet.push_back(size);
        NeuralModel::setMaxBufferSize(size);
    }

    int prewarmLength;
    std::vector<int> blocks, sizesSet;
    bool allZero = true;
};
} // namespace

TEST(NeuralModel, PrewarmRunsWholeBlocksOfSilence)
{
    // 4093 samples need four blocks of 1024: three cover 3072, and the last one runs whole, giving
    // 4096.
    CountingModel sized(4093);
    sized.setMaxBufferSize(1024);
    sized.prewarm();
    EXPECT_EQ(sized.blocks, (std::vector<int> { 1024, 1024, 1024, 1024 }));
    EXPECT_TRUE(sized.allZero);

    // With no size set, prewarm chooses 4096 itself and runs one full block although ten samples
    // would do.
    CountingModel unsized(10);
    unsized.prewarm();
    EXPECT_EQ(unsized.sizesSet, std::vector<int> { 4096 });
    EXPECT_EQ(unsized.blocks, std::vector<int> { 4096 });

    // A prewarm length of zero means reset sets the block size without processing anything.
    CountingModel nothingToDo(0);
    nothingToDo.reset(44100.0, 512);
    EXPECT_EQ(nothingToDo.getMaxBufferSize(), 512);
    EXPECT_TRUE(nothingToDo.blocks.empty());
}

TEST(NoSoundModel, OutputsSilenceAndRendersOnTheCallersThread)
{
    nmdl::NoSoundModel model(48000.0);
    model.reset(48000.0, 64);
    const auto output = fixtures::render(model, fixtures::testSignal(100, 1), { 64 });
    EXPECT_EQ(output, std::vector<float>(100, 0.0f));
    EXPECT_FALSE(model.canRenderInParallel());
    EXPECT_EQ(model.getExpectedSampleRate(), 48000.0);
}

TEST(Linear, ImpulseResponses)
{
    // Weights hold the taps first and the bias last. In the first case the impulse gives 1 + 4, 2
    // + 4 and 3 + 4, then the bias 4 alone; with no taps the bias is the whole output.
    const struct
    {
        int receptiveField;
        bool bias;
        std::vector<float> weights, expected;
    } cases[] = {
        { 3, true, { 1, 2, 3, 4 }, { 5, 6, 7, 4, 4 } },
        { 3, false, { 1, 2, 3 }, { 1, 2, 3, 0, 0 } },
        { 0, true, { 0.5f }, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } },
    };
    for (const auto& c : cases)
    {
        nmdl::Linear model(c.receptiveField, c.bias, c.weights, 48000.0);
        // Blocks of two split the three-tap response, so its end has to come from history.
        const auto output = fixtures::render(model, { 1, 0, 0, 0, 0 }, { 2 });
        EXPECT_EQ(output, c.expected) << "receptive field " << c.receptiveField << (c.bias ? " with bias" : "");
    }
}

TEST(Linear, RefusesAWeightCountThatDoesNotMatch)
{
    // Three taps and a bias need four weights; 2 is too few and 5 one too many.
    for (const size_t count : { 2, 5 })
    {
        try
        {
            nmdl::Linear model(3, true, std::vector<float>(count, 1.0f), 48000.0);
            ADD_FAILURE() << count << " weights accepted";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ(e.what(), nmdl::errors::linearWeightCount);
        }
    }
}

TEST(Linear, FirstBlockGrowsTheHistoryToAPowerOfTwo)
{
    nmdl::Linear model(10, false, std::vector<float>(10, 0.1f), 48000.0);
    EXPECT_EQ(model.getInputBufferSize(), 320u);
    fixtures::render(model, std::vector<float>(100, 0.0f), { 100 });
    EXPECT_EQ(model.getInputBufferSize(), 4096u);
}

TEST(Linear, MatchesDirectConvolutionInAnyBlocksAcrossRewinds)
{
    const int taps = 37;
    // One value more than the taps: index 37 holds the bias.
    const auto weights = fixtures::randomValues(taps + 1, 3, 0.5f);
    const auto input = fixtures::testSignal(20'000, 4);

    std::vector<double> expected(input.size());
    for (size_t t = 0; t < input.size(); ++t)
    {
        expected[t] = weights[taps];
        // The bound k <= t treats the samples before the start as zero.
        for (size_t k = 0; k < taps && k <= t; ++k)
            expected[t] += static_cast<double>(weights[k]) * input[t - k];
    }

    // A block longer than any before grows the history and drops it, so the longest comes first.
    for (const auto& blocks : std::vector<std::vector<int>> { { 20'000 }, { 1 }, { 64 }, { 4096, 5, 700, 33, 1 } })
    {
        // A new model for each block pattern, so no history passes from one run to the next.
        nmdl::Linear model(taps, true, weights, 48000.0);
        EXPECT_LT(fixtures::relativeError(fixtures::render(model, input, blocks), expected), 1.0e-6)
            << "first block " << blocks[0];
    }
}
