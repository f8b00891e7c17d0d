#include "ModelFixtures.h"

#include "models/Lstm.h"

#include <gtest/gtest.h>

#include <stdexcept>

using nmdl::LSTM;

namespace
{
// Weights of one layer with H = 2 (input size 1): matrix 8 x 3, bias 8, hidden 2, cell 2; head 2 + 1.
struct OneLayer
{
    std::vector<float> weights = std::vector<float>(LSTM::weightCount(1, 1, 2), 0.0f);

    float& bias(int row) { return weights[24 + static_cast<size_t>(row)]; }
    float& initialCell(int j) { return weights[34 + static_cast<size_t>(j)]; }
    float& headWeight(int j) { return weights[36 + static_cast<size_t>(j)]; }
    float& headBias() { return weights[38]; }
};
} // namespace

TEST(Lstm, WithoutLayersTheOutputIsTheInput)
{
    LSTM model(0, 1, 3, { 0.1f, 0.2f, 0.3f, 0.4f }, 48000.0);
    const auto input = fixtures::testSignal(100, 1);
    EXPECT_EQ(fixtures::render(model, input, { 64 }), input);
}

TEST(Lstm, PrewarmsWithHalfASecond)
{
    EXPECT_EQ(LSTM(0, 1, 0, { 0.0f }, 48000.0).prewarmSamples(), 24000);
    EXPECT_EQ(LSTM(0, 1, 0, { 0.0f }, 1.5).prewarmSamples(), 1);
}

TEST(Lstm, GateOrderInputForgetCandidateOutput)
{
    const auto input = fixtures::testSignal(200, 2);

    // Forget gate open, everything else off: the cell keeps its start value, so the output stays
    // at sigma(0) * tanh(c) whatever the input. The fast tanh overshoots 1 for large inputs, so the
    // bias is where the gate is closest to 1.
    const float open = 17.12f;
    OneLayer keep;
    keep.initialCell(0) = 0.8f;
    keep.headWeight(0) = 1.0f;
    for (int j = 2; j < 4; ++j)
        keep.bias(j) = open;
    LSTM keeping(1, 1, 2, keep.weights, 48000.0);
    const auto kept = fixtures::render(keeping, input, { 64 });
    EXPECT_NEAR(kept.front(), 0.5f * nmdl::fastTanh(0.8f), 1.0e-6f);
    EXPECT_NEAR(kept.back(), kept.front(), 2.0e-5f);

    // Without the forget bias the cell halves every step.
    OneLayer forget = keep;
    forget.bias(2) = forget.bias(3) = 0.0f;
    LSTM forgetting(1, 1, 2, forget.weights, 48000.0);
    EXPECT_LT(std::fabs(fixtures::render(forgetting, input, { 64 }).back()), 1.0e-6f);

    // Output gate shut: h stays near 0 and the output near the head bias.
    OneLayer shut = keep;
    shut.headBias() = 0.25f;
    for (int j = 6; j < 8; ++j)
        shut.bias(j) = -open;
    LSTM shutModel(1, 1, 2, shut.weights, 48000.0);
    for (const float y : fixtures::render(shutModel, input, { 64 }))
        EXPECT_NEAR(y, 0.25f, 1.0e-5f);
}

TEST(Lstm, MatchesReferenceAndCarriesStateAcrossBlocks)
{
    const int layers = 2, H = 5;
    const auto weights = fixtures::randomValues(static_cast<size_t>(LSTM::weightCount(layers, 1, H)), 5, 0.6f);
    const auto input = fixtures::testSignal(3000, 6);
    const auto expected = reference::lstm(layers, H, weights, input);

    LSTM onePass(layers, 1, H, weights, 48000.0);
    const auto whole = fixtures::render(onePass, input, { 3000 });
    EXPECT_LT(fixtures::relativeError(whole, expected), 1.0e-5);

    LSTM inBlocks(layers, 1, H, weights, 48000.0);
    EXPECT_EQ(fixtures::firstDifference(fixtures::render(inBlocks, input, { 1000, 2000 }), whole), -1);
}

TEST(Lstm, RefusesSizesItCannotRun)
{
    const struct
    {
        const char* what;
        int numLayers, inputSize, hiddenSize;
        int64_t weightDelta;
    } cases[] = {
        { "input size 2", 1, 2, 3, 0 },
        { "input size 0", 1, 0, 3, 0 },
        { "no hidden units", 2, 1, 0, 0 },
        { "negative layers", -1, 1, 3, 0 },
        { "negative hidden size", 0, 1, -2, 0 },
        { "one weight short", 2, 1, 3, -1 },
        { "one weight over", 2, 1, 3, 1 },
    };
    for (const auto& c : cases)
    {
        const auto count
            = std::max<int64_t>(0, LSTM::weightCount(c.numLayers, c.inputSize, c.hiddenSize) + c.weightDelta);
        const std::vector<float> weights(static_cast<size_t>(std::min<int64_t>(count, 10'000)), 0.1f);
        EXPECT_NE(LSTM::check(c.numLayers, c.inputSize, c.hiddenSize, weights.size()), "") << c.what;
        EXPECT_THROW(LSTM(c.numLayers, c.inputSize, c.hiddenSize, weights, 48000.0), std::invalid_argument) << c.what;
    }
}
