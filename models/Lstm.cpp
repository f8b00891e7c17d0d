/*
 * Runs stacked LSTM layers one sample at a time and maps the last layer's hidden state to one
 * output value. The constructor checks the sizes, then deals a flat weight list out to the layers
 * and the head in a fixed order. Each step feeds the sample through the layers in turn and leaves
 * their hidden and cell states ready for the next sample.
 */
#include "models/Lstm.h"

#include "models/Activation.h"
#include "models/ModelLimits.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nmdl
{
namespace
{
float sigmoid(float v) noexcept
{
    // With an exact tanh this equals 1 / (1 + e^-v), so the gates share one tanh approximation
    // with the rest of the cell.
    return 0.5f * (fastTanh(0.5f * v) + 1.0f);
}
} // namespace

int64_t LSTM::weightCount(int numLayers, int inputSize, int hiddenSize) noexcept
{
    using namespace limits;
    const int64_t H = hiddenSize;
    // A layer holds 4H * (I + H) matrix weights and 6H more: 4H biases, H initial hidden values
    // and H initial cell values. One layer with I = 1 and H = 3 needs 48 + 18, and the head 4, so
    // 70 in all.
    const auto layerCount = [H](int64_t I) { return add(multiply(multiply(4, H), add(I, H)), multiply(6, H)); };
    int64_t count = add(H, 1); // the head
    if (numLayers > 0)
        count = add(count, add(layerCount(inputSize), multiply(numLayers - 1, layerCount(H))));
    return count;
}

std::string LSTM::check(int numLayers, int inputSize, int hiddenSize, size_t numWeights)
{
    if (numLayers < 0 || hiddenSize < 0 || inputSize < 0)
        return "LSTM with negative sizes";
    // Each step feeds one sample, so a first layer can only take one input value.
    if (numLayers > 0 && (inputSize != 1 || hiddenSize < 1))
        return "LSTM with sizes it cannot run";
    if (weightCount(numLayers, inputSize, hiddenSize) != static_cast<int64_t>(numWeights))
        return "LSTM weight count does not match its sizes";
    return {};
}

LSTM::LSTM(int numLayers, int inputSize, int H, const std::vector<float>& weights, double rate)
    : NeuralModel(rate), hiddenSize(H)
{
    // This must come before any read, because the pointer below walks the list without bounds
    // checks.
    if (const auto problem = check(numLayers, inputSize, H, weights.size()); ! problem.empty())
        throw std::invalid_argument(problem);

    const float* position = weights.data();
    layers.resize(static_cast<size_t>(numLayers));
    for (int l = 0; l < numLayers; ++l)
    {
        auto& layer = layers[static_cast<size_t>(l)];
        const int I = l == 0 ? inputSize : H;
        layer.inputSize = I;
        layer.weights.resize(4 * H, I + H);
        // The list is row by row while Eigen stores matrices by column by default, so the values
        // are placed singly instead of mapped.
        for (int r = 0; r < 4 * H; ++r)
            for (int c = 0; c < I + H; ++c)
                layer.weights(r, c) = *position++;

        layer.bias = Eigen::Map<const Eigen::VectorXf>(position, 4 * H);
        position += 4 * H;
        layer.inputAndHidden = Eigen::VectorXf::Zero(I + H);
        layer.inputAndHidden.tail(H) = Eigen::Map<const Eigen::VectorXf>(position, H);
        position += H;
        layer.cell = Eigen::Map<const Eigen::VectorXf>(position, H);
        position += H;
        layer.gates = Eigen::VectorXf::Zero(4 * H);
    }

    headWeights = Eigen::Map<const Eigen::VectorXf>(position, H);
    position += H;
    headBias = *position;
    inputVector = Eigen::VectorXf::Zero(1);
}

LSTM::~LSTM() = default;

int LSTM::prewarmSamples() const
{
    const double samples = std::floor(getExpectedSampleRate() * 0.5);
    // Written as a negation so that a rate that is not a number also gives 1. At 48000 Hz the
    // result is 24000, half a second.
    if (! (samples >= 1.0))
        return 1;
    return samples > 1.0e9 ? 1'000'000'000 : static_cast<int>(samples);
}

float LSTM::step(float x) noexcept
{
    if (layers.empty())
        return x;

    inputVector(0) = x;
    layers.front().inputAndHidden(0) = x;

    const int H = hiddenSize;
    for (size_t l = 0; l < layers.size(); ++l)
    {
        auto& layer = layers[l];
        // All gates are computed before the loop below overwrites the hidden state, so every unit
        // sees the values of the previous sample.
        layer.gates.noalias() = layer.weights * layer.inputAndHidden;
        layer.gates += layer.bias;

        const int I = layer.inputSize;
        for (int j = 0; j < H; ++j)
        {
            auto& c = layer.cell(j);
            c = sigmoid(layer.gates(H + j)) * c + sigmoid(layer.gates(j)) * fastTanh(layer.gates(2 * H + j));
            layer.inputAndHidden(I + j) = sigmoid(layer.gates(3 * H + j)) * fastTanh(c);
        }

        // The next layer takes this sample's new hidden state as its input, so the layers must run
        // in order.
        if (l + 1 < layers.size())
            layers[l + 1].inputAndHidden.head(H) = layer.inputAndHidden.tail(H);
    }

    return headWeights.dot(layers.back().inputAndHidden.tail(H)) + headBias;
}

void LSTM::process(const float* input, float* output, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        output[i] = step(input[i]);
}

} // namespace nmdl
