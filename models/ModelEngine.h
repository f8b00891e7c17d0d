#pragma once

#include "models/NeuralModel.h"
#include "models/RenderThreadPool.h"
#include "models/VelModelFilter.h"
#include "dsp/InternalRateResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace nmdl
{
// Two neighbouring models of an engine's chain and the weight of the second one. The pair
// renders both models, one after the other or as two jobs on the render pool, and mixes them.
class VelModelFilter::ModelPair final : public IModelRenderer<float>
{
public:
    // Weight of model B when model A is the silent model: the first capture never fully leaves.
    static constexpr float minimumWeightAfterSilence = 0.05f;

    ModelPair(std::shared_ptr<NeuralModel> modelA, std::shared_ptr<NeuralModel> modelB);
    ~ModelPair() override;

    int getNumJobs() const override { return 2; }
    void render(int job, const float* input, float* output, int numSamples) override;

    // Sizes the mixing buffers for blocks of up to maxBlockSize samples and sets the weight's
    // ramp length; a ramp in progress stops at its target.
    void prepare(double modelSampleRate, int maxBlockSize);

    bool canRenderInParallel() const;

    // At most the prepared block size; input and output may be the same memory.
    void renderSerial(const float* input, float* output, int numSamples) noexcept;
    void renderParallel(const float* input, float* output, int numSamples) noexcept;

    juce::LinearSmoothedValue<float>& getWeight() noexcept { return alpha; }
    const juce::LinearSmoothedValue<float>& getWeight() const noexcept { return alpha; }
    float getMinimumWeightB() const noexcept { return minimumWeightB; }

private:
    void mix(float* output, int numSamples) noexcept;

    float minimumWeightB;
    juce::AudioBuffer<float> scratch; // channel 0: model A's output, channel 1: model B's
    juce::LinearSmoothedValue<float> alpha;
    std::shared_ptr<NeuralModel> modelA;
    std::shared_ptr<NeuralModel> modelB;
    ModelRenderer<float> renderer; // last, so that it releases the pool before the models go
};

// One loaded model set: the silent model followed by the captures, morphed with one control
// from silence through the first capture to the last. The models run at their own rate; when
// the host runs at another one, the engine renders inside a mono internal-rate resampler.
class ModelEngine
{
public:
    using ModelPair = VelModelFilter::ModelPair;

    // models[0] must be the silent model and at least one capture must follow
    // (std::invalid_argument otherwise). Resets and pre-warms every model.
    ModelEngine(std::vector<std::shared_ptr<NeuralModel>> models, float gainDb, double modelSampleRate,
        double hostSampleRate, int blockSize);
    ~ModelEngine();

    ModelEngine(const ModelEngine&) = delete;
    ModelEngine& operator=(const ModelEngine&) = delete;

    // Not while a block is processed. The selected pair and the morph position stay.
    void prepare(const juce::dsp::ProcessSpec& spec);

    // Audio thread, one channel; input and output may be the same memory.
    void process(const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output,
        float morphPosition) noexcept;
    void process(const float* input, float* output, int numSamples, float morphPosition) noexcept;

    // Selects the pair and the weight inside it for a position from 0 to 1.
    void setMorphPosition(float position) noexcept;

    void setParallelRender(bool shouldRenderInParallel) noexcept { parallelRender.store(shouldRenderInParallel); }

    float getOutputGain() const noexcept { return outputGain; }
    double getModelSampleRate() const noexcept { return modelSampleRate; }
    int getNumPairs() const noexcept { return static_cast<int>(pairs.size()); }
    int getCurrentPairIndex() const noexcept { return currentPairIndex; }
    const ModelPair& getPair(int index) const { return *pairs.at(static_cast<std::size_t>(index)); }
    bool rendersDirect() const noexcept;

    // Engines alive in the process (a retired engine that was never deleted shows here).
    static int getNumLiveEngines() noexcept { return liveEngines.load(); }

private:
    void setUpForHost(double hostRate, int maxHostBlock);
    void renderAtModelRate(const float* input, float* output, int numFrames) noexcept;

    std::atomic<float> morphPosition { -1.0f };
    float outputGain;
    std::vector<std::shared_ptr<NeuralModel>> models;
    std::vector<std::shared_ptr<ModelPair>> pairs;
    std::shared_ptr<ModelPair> currentPair;
    int currentPairIndex = -1;
    std::atomic<bool> parallelRender { true };
    double hostSampleRate = 0.0;
    double modelSampleRate;
    InternalRateResampler resampler;
    int blockSize = 0;
    int modelBlockSize = 0;
    InternalRateResampler::Callback render;

    static std::atomic<int> liveEngines;
};
} // namespace nmdl
