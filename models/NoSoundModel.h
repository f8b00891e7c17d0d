#pragma once

#include "models/NeuralModel.h"

namespace nmdl
{

/** The silent first model of every engine: morphing starts from it. */
class NoSoundModel final : public NeuralModel
{
public:
    using NeuralModel::NeuralModel;

    void prewarm() override {}
    void reset(double, int) override {}
    void process(const float* input, float* output, int numFrames) override;
    bool canRenderInParallel() const override { return false; }
};

} // namespace nmdl
