#pragma once

#include <optional>

namespace nmdl
{

/**
    A mono network that maps a block of input samples to as many output samples and keeps its own
    history between blocks.

    Calling order: construction, then reset() (or setMaxBufferSize() and prewarm()), then process()
    with blocks of at most getMaxBufferSize() frames. A model is used by one thread at a time; input
    and output of process() may be the same buffer.
*/
class NeuralModel
{
public:
    explicit NeuralModel(double expectedSampleRate) noexcept;
    virtual ~NeuralModel();

    NeuralModel(const NeuralModel&) = delete;
    NeuralModel& operator=(const NeuralModel&) = delete;

    /** Runs prewarmSamples() frames of silence through the model so that its history settles. */
    virtual void prewarm();

    /** Sizes the model for blocks of up to maxBlockSize frames, then prewarms it. */
    virtual void reset(double sampleRate, int maxBlockSize);

    virtual void process(const float* input, float* output, int numFrames) = 0;

    virtual bool canRenderInParallel() const { return true; }

    virtual int prewarmSamples() const { return 0; }

    virtual void setMaxBufferSize(int size);

    int getMaxBufferSize() const noexcept { return maxBufferSize; }
    double getExpectedSampleRate() const noexcept { return expectedSampleRate; }

    const std::optional<double>& getLoudness() const noexcept { return loudness; }
    const std::optional<float>& getInputLevel() const noexcept { return inputLevel; }
    const std::optional<float>& getOutputLevel() const noexcept { return outputLevel; }

    void setLoudness(std::optional<double> newLoudness) noexcept { loudness = newLoudness; }
    void setInputLevel(std::optional<float> dbu) noexcept { inputLevel = dbu; }
    void setOutputLevel(std::optional<float> dbu) noexcept { outputLevel = dbu; }

private:
    std::optional<double> loudness;
    double expectedSampleRate;
    int maxBufferSize = 0;
    std::optional<float> inputLevel;
    std::optional<float> outputLevel;
};

} // namespace nmdl
