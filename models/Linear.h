#pragma once

#include "models/Buffer.h"

#include <vector>

namespace nmdl
{

/** A plain FIR model: output[t] = bias + sum over k of weights[k] * input[t - k]. */
class Linear final : public Buffer
{
public:
    /** Throws std::invalid_argument when the weight count is not receptiveField(+ 1 with a bias). */
    Linear(int receptiveField, bool hasBias, const std::vector<float>& weights, double expectedSampleRate);
    ~Linear() override;

    void process(const float* input, float* output, int numFrames) override;

    static size_t weightCount(int receptiveField, bool hasBias) noexcept;

private:
    std::vector<float> taps; // the weights in reverse order: taps.back() multiplies the newest sample
    float biasValue = 0.0f;
};

} // namespace nmdl
