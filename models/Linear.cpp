/*
 * Convolves the input with a fixed set of weights and adds a bias, using the sample history that
 * the Buffer base class keeps across blocks.
 */
#include "models/Linear.h"

#include "models/ModelErrors.h"

#include <stdexcept>

namespace nmdl
{

size_t Linear::weightCount(int field, bool hasBias) noexcept
{
    return static_cast<size_t>(field < 0 ? 0 : field) + (hasBias ? 1 : 0);
}

Linear::Linear(int field, bool hasBias, const std::vector<float>& weights, double rate) : Buffer(field, rate)
{
    if (field < 0 || weights.size() != weightCount(field, hasBias))
        throw std::invalid_argument(errors::linearWeightCount);

    // The bias comes last in the list and is skipped: {w0, w1, w2, bias} becomes taps {w2, w1,
    // w0}, which lets process walk history forwards.
    taps.assign(weights.rbegin() + (hasBias ? 1 : 0), weights.rend());
    biasValue = hasBias ? weights[static_cast<size_t>(field)] : 0.0f;
}

Linear::~Linear() = default;

void Linear::process(const float* input, float* output, int numFrames)
{
    if (numFrames <= 0)
        return;

    updateBuffers(input, numFrames);

    // Points at the oldest sample the first output needs, so history[i + receptiveField - 1] is
    // input[i].
    const float* history = inputBuffer.data() + inputBufferOffset - receptiveField + 1;
    for (int i = 0; i < numFrames; ++i)
    {
        float sum = biasValue;
        for (int j = 0; j < receptiveField; ++j)
            sum += taps[static_cast<size_t>(j)] * history[i + j];
        output[i] = sum;
    }

    inputBufferOffset += numFrames;
}

} // namespace nmdl
