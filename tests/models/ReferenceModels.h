#pragma once

// Straightforward double-precision versions of the networks, written from the layer definitions
// with plain loops over the whole signal, no history buffers and no rewinds. The tests compare the
// real models against them.

#include <vector>

namespace reference
{

/** The activation functions in double precision (id 1 as the fast tanh when fastTanhForId1). */
double activate(int id, double x, bool fastTanhForId1);

struct WaveNetArray
{
    int inputSize, conditionSize, headSize, channels, kernelSize;
    std::vector<int> dilations;
    int activation;
    bool gated, headBias;
};

/** Output of a WaveNet for the whole input signal, starting from silence. */
std::vector<double> waveNet(const std::vector<WaveNetArray>& arrays, const std::vector<float>& weights,
    const std::vector<float>& input, bool fastTanhForId1);

/** Output of an LSTM for the whole input signal, starting from the states in the weights. */
std::vector<double> lstm(
    int numLayers, int hiddenSize, const std::vector<float>& weights, const std::vector<float>& input);

/** Output of a ConvNet for the whole input signal, starting from silence. */
std::vector<double> convNet(int channels, const std::vector<int>& dilations, bool batchnorm, int activation,
    const std::vector<float>& weights, const std::vector<float>& input);

} // namespace reference
