/*
 * Supplies the model tests with model records, input signals, a block-wise renderer and ways to
 * compare outputs. The embedded layout is the common source: embeddedDescription copies it into a
 * record, and toReference turns such a layout into the form the reference model takes. A test
 * typically renders a signal with render, then uses relativeError against a double-precision
 * reference or firstDifference for bit-level agreement between two renders.
 */
#include "ModelFixtures.h"

#include "models/Activation.h"

#include "support/RandomSignal.h"

#include <algorithm>
#include <cmath>

namespace fixtures
{

// The arrays are chained: the 12 channels of the first are the input size of the second, and its
// head size of 6 equals the second's channels. With kernel size 3, each layer reaches back twice
// its dilation, in total 2 x 127 + 2 x 1919 = 4092 samples.
std::vector<nmdl::wavenet::LayerArrayParams> embeddedLayout()
{
    return {
        { 1, 1, 6, 12, 3, { 1, 2, 4, 8, 16, 32, 64 }, 1, false, false },
        { 12, 1, 1, 6, 3, { 128, 256, 512, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 }, 1, false, true },
    };
}

nmdl::ModelDescription embeddedDescription(unsigned seed)
{
    nmdl::ModelDescription d;
    d.kind = 1;
    // The count belongs to embeddedLayout, so a change to the layout needs a new count.
    d.weights = randomValues(6554, seed, 0.25f);
    // The same value as headScale below; keep the two equal.
    d.weights.back() = 0.02f;
    d.sampleRate = 48000.0;
    d.loudness = -9.95;
    d.architecture = nmdl::architectureId::waveNet;
    d.headScale = 0.02f;
    for (const auto& p : embeddedLayout())
    {
        nmdl::LayerArrayDescription a;
        a.kind = 1;
        a.inputSize = p.inputSize;
        a.conditionSize = p.conditionSize;
        a.headSize = p.headSize;
        a.channels = p.channels;
        a.kernelSize = p.kernelSize;
        a.dilations.assign(p.dilations.begin(), p.dilations.end());
        a.activation = p.activation;
        a.gated = p.gated;
        a.headBias = p.headBias;
        d.layerArrays.push_back(a);
    }
    return d;
}

// Weights number receptiveField, plus one when bias is set, such as 65 for a field of 64.
nmdl::ModelDescription linearDescription(int receptiveField, bool bias, std::vector<float> weights)
{
    nmdl::ModelDescription d;
    d.architecture = nmdl::architectureId::linear;
    d.sampleRate = 48000.0;
    d.receptiveField = receptiveField;
    d.bias = bias;
    d.weights = std::move(weights);
    return d;
}

std::vector<reference::WaveNetArray> toReference(const std::vector<nmdl::wavenet::LayerArrayParams>& arrays)
{
    std::vector<reference::WaveNetArray> result;
    // Filled by position, so the order must follow the members of WaveNetArray.
    for (const auto& p : arrays)
        result.push_back({ p.inputSize, p.conditionSize, p.headSize, p.channels, p.kernelSize, p.dilations,
            p.activation, p.gated, p.headBias });
    return result;
}

std::vector<float> randomValues(size_t count, unsigned seed, float scale)
{
    return obx::test::uniformNoise(count, seed, scale);
}

std::vector<float> testSignal(size_t count, unsigned seed)
{
    const auto noise = randomValues(count, seed, 0.02f);
    std::vector<float> signal(count);
    for (size_t t = 0; t < count; ++t)
    {
        const double time = static_cast<double>(t) / 48000.0;
        // The decay restarts every 0.5 s (24000 samples), after falling to e^-1.5, about 0.22.
        const double envelope = std::exp(-3.0 * std::fmod(time, 0.5));
        signal[t] = static_cast<float>(
                        envelope
                        * (0.3 * std::sin(2.0 * M_PI * 110.0 * time) + 0.15 * std::sin(2.0 * M_PI * 330.0 * time)
                            + 0.05 * std::sin(2.0 * M_PI * 1250.0 * time)))
                    + noise[t];
    }
    return signal;
}

// Sizes must be positive and the list not empty, or the loop could not advance. Sizes { 1, 7 }
// split 10 samples into 1, 7, 1 and 1. The model is not reset, so earlier history carries in.
std::vector<float> render(nmdl::NeuralModel& model, const std::vector<float>& input, const std::vector<int>& blockSizes)
{
    std::vector<float> output(input.size());
    size_t done = 0;
    for (size_t i = 0; done < input.size(); ++i)
    {
        const auto n = std::min(static_cast<size_t>(blockSizes[i % blockSizes.size()]), input.size() - done);
        model.process(input.data() + done, output.data() + done, static_cast<int>(n));
        done += n;
    }
    return output;
}

double relativeError(const std::vector<float>& actual, const std::vector<double>& expected)
{
    // The floor avoids dividing by zero on a silent reference: an error of 0.00001 then reads as
    // 0.01.
    double peak = 1.0e-3, error = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        peak = std::max(peak, std::fabs(expected[i]));
        error = std::max(error, std::fabs(static_cast<double>(actual[i]) - expected[i]));
    }
    return error / peak;
}

long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    // Stops at the end of the shorter vector, so lengths 3 and 5 with equal starts give 3.
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (mismatch.first == a.end() && mismatch.second == b.end())
        return -1;
    return static_cast<long>(mismatch.first - a.begin());
}

// Saves the old value before setting the new one, so nested scopes unwind correctly.
ScopedFastTanh::ScopedFastTanh(bool on) : previous(nmdl::Activation::useFastTanh.load())
{
    nmdl::Activation::useFastTanh = on;
}

ScopedFastTanh::~ScopedFastTanh()
{
    nmdl::Activation::useFastTanh = previous;
}

} // namespace fixtures
