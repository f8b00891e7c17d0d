/*
 * Tests the ConvNet model from its weight list to its output. Construction is tried with matching
 * and wrong weight counts and with unusable layouts, then prewarm length and batch normalisation
 * are checked on networks small enough to work out by hand. Larger networks are compared with a
 * separate reference implementation over several block patterns.
 */
#include "ModelFixtures.h"

#include "models/Activation.h"
#include "models/ConvNet.h"
#include "models/ModelErrors.h"

#include <gtest/gtest.h>

#include <stdexcept>

using nmdl::convnet::ConvNet;

namespace
{
// Returns the message of the refusal, or no text if the model was built. Another exception type is
// not caught and fails the test.
std::string constructionError(int channels, const std::vector<int>& dilations, bool batchnorm, size_t weightCount)
{
    try
    {
        ConvNet model(
            channels, dilations, batchnorm, nmdl::activationId::relu, std::vector<float>(weightCount, 0.1f), 48000.0);
        return {};
    }
    catch (const std::invalid_argument& e)
    {
        return e.what();
    }
}
} // namespace

TEST(ConvNet, UsesItsWeightListExactly)
{
    // Without normalisation the layers take 4 + 2 and 8 + 2 weights and the head 2 + 1, together
    // 19. With it the layers lose their biases but gain four values per channel and one epsilon: 4
    // + 9, 8 + 9 and 3 make 33.
    EXPECT_EQ(ConvNet::weightCount(2, { 1, 2 }, false), 19);
    EXPECT_EQ(ConvNet::weightCount(2, { 1, 2 }, true), 33);

    EXPECT_EQ(constructionError(2, { 1, 2 }, false, 19), "");
    EXPECT_EQ(constructionError(2, { 1, 2 }, true, 33), "");
    for (const size_t count : { 18, 20 })
        EXPECT_EQ(constructionError(2, { 1, 2 }, false, count), nmdl::errors::convNetWeightCount) << count;
    EXPECT_EQ(constructionError(2, { 1, 2 }, true, 32), nmdl::errors::convNetWeightCount);

    // These counts would fit the layouts, so the refusals come from the missing layers, the zero
    // channels and the zero dilation.
    EXPECT_NE(constructionError(2, {}, false, 3), "");
    EXPECT_NE(constructionError(0, { 1 }, false, 1), "");
    EXPECT_NE(constructionError(1, { 0 }, false, 5), "");
}

TEST(ConvNet, PrewarmCoversTheDilations)
{
    const std::vector<int> dilations { 1, 2, 4, 8 };
    const ConvNet model(1, dilations, false, 4,
        std::vector<float>(static_cast<size_t>(ConvNet::weightCount(1, dilations, false)), 0.0f), 48000.0);
    // The dilations sum to 15 past samples, plus the current one; the receptive field reported
    // below is the largest dilation, 8.
    EXPECT_EQ(model.prewarmSamples(), 16);
    EXPECT_EQ(model.getReceptiveField(), 8);
}

TEST(ConvNet, FoldsBatchNormalisationIntoScaleAndShift)
{
    // One channel whose convolution passes the current sample; mean 1, variance 3, weight 2,
    // bias 0.5, epsilon 1: scale 1, shift -0.5.
    ConvNet model(
        1, { 1 }, true, nmdl::activationId::relu, { 0.0f, 1.0f, 1.0f, 3.0f, 2.0f, 0.5f, 1.0f, 1.0f, 0.0f }, 48000.0);
    // The scale is 2 / sqrt(3 + 1) = 1. Both results are positive, so relu leaves them alone, and
    // the head multiplies by 1 and adds 0.
    EXPECT_EQ(fixtures::render(model, { 1.0f, 3.0f }, { 2 }), (std::vector<float> { 0.5f, 2.5f }));
}

TEST(ConvNet, MatchesReferenceInAnyBlocksAcrossRewinds)
{
    const struct
    {
        int channels;
        std::vector<int> dilations;
        bool batchnorm;
        int activation;
    } cases[] = {
        { 3, { 1, 2, 4, 8 }, false, nmdl::activationId::tanh },
        { 4, { 1, 3, 9, 27 }, true, nmdl::activationId::leakyRelu },
    };
    const auto input = fixtures::testSignal(12'000, 7);

    for (const auto& c : cases)
    {
        auto weights = fixtures::randomValues(
            static_cast<size_t>(ConvNet::weightCount(c.channels, c.dilations, c.batchnorm)), 8, 0.5f);
        if (c.batchnorm)
            for (auto& w : weights)
                w = std::fabs(w); // keeps the running variances positive
        // The reference sees the whole input at once, so block boundaries can affect the model's
        // side alone.
        const auto expected = reference::convNet(c.channels, c.dilations, c.batchnorm, c.activation, weights, input);

        // Blocks of the same length each time, longest first: a longer block than before grows the
        // history and drops it.
        for (const auto& blocks : std::vector<std::vector<int>> { { 12'000 }, { 1 }, { 64 }, { 512, 5, 300, 1 } })
        {
            ConvNet model(c.channels, c.dilations, c.batchnorm, c.activation, weights, 48000.0);
            EXPECT_LT(fixtures::relativeError(fixtures::render(model, input, blocks), expected), 1.0e-5)
                << c.channels << " channels, first block " << blocks[0];
        }
    }
}
