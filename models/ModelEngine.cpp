/*
 * Morphs between neighbouring models of a chain with one position and renders the mix at the
 * models' own rate. process() first turns the position into a pair and a weight, then reaches
 * renderAtModelRate() either directly or as the resampler's callback; there the selected pair runs
 * its two models into scratch and mixes them into the output. Neighbouring pairs share a model,
 * and only the selected pair renders. Models, pairs and resampler must be sized by setUpForHost()
 * before a block arrives, which the constructor does and prepare() repeats.
 */
#include "models/ModelEngine.h"

#include "dsp/Decibels.h"
#include "models/NoSoundModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace nmdl
{
namespace
{
// The ramp counts samples at the model's rate, not the host's: 44100 Hz gives 1102.5, floored to
// 1102 steps.
constexpr double weightRampSeconds = 0.025;

void copySamples(const float* input, float* output, int numSamples) noexcept
{
    if (input != output)
        std::memmove(output, input, static_cast<std::size_t>(numSamples) * sizeof(float));
}
} // namespace

//==============================================================================
VelModelFilter::ModelPair::ModelPair(std::shared_ptr<NeuralModel> a, std::shared_ptr<NeuralModel> b)
    : minimumWeightB(dynamic_cast<const NoSoundModel*>(a.get()) != nullptr ? minimumWeightAfterSilence : 0.0f)
    , modelA(std::move(a))
    , modelB(std::move(b))
    , renderer(*this)
{}

VelModelFilter::ModelPair::~ModelPair() = default;

// Job numbers match the scratch channels mix() reads: 0 is model A, 1 is model B. Both jobs may
// run at the same time.
void VelModelFilter::ModelPair::render(int job, const float* input, float* output, int numSamples)
{
    if (job == 0)
        modelA->process(input, output, numSamples);
    else if (job == 1)
        modelB->process(input, output, numSamples);
}

void VelModelFilter::ModelPair::prepare(double modelSampleRate, int maxBlockSize)
{
    // The current scratch size takes part in the maximum, so a smaller block size later keeps the
    // buffer as it is.
    const auto samples = std::max({ 1, maxBlockSize, scratch.getNumSamples() });
    if (scratch.getNumChannels() != 2 || scratch.getNumSamples() != samples)
        scratch.setSize(2, samples, false, true, true);
    alpha.reset(modelSampleRate > 0.0 ? static_cast<int>(std::floor(modelSampleRate * weightRampSeconds)) : 0);
}

bool VelModelFilter::ModelPair::canRenderInParallel() const
{
    return modelA->canRenderInParallel() && modelB->canRenderInParallel();
}

// Both models read the input before mix() writes the output, which is what lets the two share
// memory.
void VelModelFilter::ModelPair::renderSerial(const float* input, float* output, int numSamples) noexcept
{
    modelA->process(input, scratch.getWritePointer(0), numSamples);
    modelB->process(input, scratch.getWritePointer(1), numSamples);
    mix(output, numSamples);
}

// The jobs work in place, so each needs its own copy of the input in its scratch channel. The
// results land where renderSerial() puts them.
void VelModelFilter::ModelPair::renderParallel(const float* input, float* output, int numSamples) noexcept
{
    scratch.copyFrom(0, 0, input, numSamples);
    scratch.copyFrom(1, 0, input, numSamples);
    renderer.renderInPlace(scratch, numSamples);
    mix(output, numSamples);
}

void VelModelFilter::ModelPair::mix(float* output, int numSamples) noexcept
{
    const auto* a = scratch.getReadPointer(0);
    const auto* b = scratch.getReadPointer(1);
    // The floor lifts only model B's share. With a floor of 0.05 and a weight of 0.02 the output
    // is 0.98 * a + 0.05 * b, so the shares can add up to more than 1.
    const auto floor = minimumWeightB;

    if (! alpha.isSmoothing())
    {
        const auto weight = alpha.getCurrentValue();
        juce::FloatVectorOperations::multiply(output, a, 1.0f - weight, numSamples);
        juce::FloatVectorOperations::addWithMultiply(output, b, std::max(weight, floor), numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto weight = alpha.getNextValue();
        output[i] = std::max(weight, floor) * b[i] + (1.0f - weight) * a[i];
    }
}

//==============================================================================
std::atomic<int> ModelEngine::liveEngines { 0 };

ModelEngine::ModelEngine(
    std::vector<std::shared_ptr<NeuralModel>> chain, float gainDb, double modelRate, double hostRate, int maxHostBlock)
    : outputGain(gainDb == 0.0f ? 1.0f : obx::dsp::decibelsToGain(gainDb))
    , models(std::move(chain))
    , modelSampleRate(modelRate)
    , resampler(modelRate, 1)
{
    if (models.size() < 2 || std::any_of(models.begin(), models.end(), [](const auto& m) { return m == nullptr; }))
        throw std::invalid_argument("an engine needs the silent model and at least one capture");

    // Models 0, 1 and 2 become the pairs (0, 1) and (1, 2).
    pairs.reserve(models.size() - 1);
    for (std::size_t i = 0; i + 1 < models.size(); ++i)
        pairs.push_back(std::make_shared<ModelPair>(models[i], models[i + 1]));

    // The callback captures this, so the engine must stay at one address; the deleted copy
    // operations see to that.
    render = [this](const float* const* input, float* const* output, int numFrames) {
        renderAtModelRate(input[0], output[0], numFrames);
    };

    // The count goes up last: if a step before it throws, the destructor does not run and the
    // count stays balanced.
    setUpForHost(hostRate, maxHostBlock);
    ++liveEngines;
}

ModelEngine::~ModelEngine()
{
    --liveEngines;
}

bool ModelEngine::rendersDirect() const noexcept
{
    // Rates are compared as whole hertz, so 44100.3 and 44100 count as equal and bypass the
    // resampler.
    return std::nearbyint(hostSampleRate) == std::nearbyint(modelSampleRate);
}

void ModelEngine::prepare(const juce::dsp::ProcessSpec& spec)
{
    setUpForHost(spec.sampleRate, static_cast<int>(spec.maximumBlockSize));
}

void ModelEngine::setUpForHost(double hostRate, int maxHostBlock)
{
    hostSampleRate = hostRate;
    blockSize = std::max(1, maxHostBlock);

    // The resampler holds large rings: prepared only when the engine goes through it.
    if (! rendersDirect())
        resampler.prepare(hostSampleRate, blockSize);

    const auto ratio = hostSampleRate / modelSampleRate;
    // Rounded up so that a full host block fits: 512 samples at 44100 Hz with a 48000 Hz model
    // give 557.28, so 558. A rate of zero on either side falls back to the host block size.
    modelBlockSize = std::isfinite(ratio) && ratio > 0.0
                         ? static_cast<int>(std::ceil(static_cast<double>(blockSize) / ratio))
                         : blockSize;
    modelBlockSize = std::max(1, modelBlockSize);

    // Walks the chain rather than the pairs, so a model shared by two pairs is reset once.
    for (auto& model : models)
    {
        model->reset(modelSampleRate, modelBlockSize);
        model->prewarm();
    }
    for (auto& pair : pairs)
        pair->prepare(modelSampleRate, modelBlockSize);
}

void ModelEngine::process(
    const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output, float position) noexcept
{
    if (input.getNumChannels() < 1 || output.getNumChannels() < 1)
        return;
    const auto n = static_cast<int>(std::min(input.getNumSamples(), output.getNumSamples()));
    process(input.getChannelPointer(0), output.getChannelPointer(0), n, position);
}

void ModelEngine::process(const float* input, float* output, int numSamples, float position) noexcept
{
    if (input == nullptr || output == nullptr || numSamples < 1)
        return;

    // Set before rendering, so this block already moves towards the new weight.
    setMorphPosition(position);

    if (rendersDirect())
    {
        renderAtModelRate(input, output, numSamples);
        return;
    }

    // The resampler reads each slice before writing it, so input and output may coincide.
    const float* inputs[] = { input };
    float* outputs[] = { output };
    resampler.processResampled(inputs, outputs, numSamples, render);
}

void ModelEngine::setMorphPosition(float x) noexcept
{
    // NaN cannot be turned into a pair index. The stored start value of -1 lies outside 0 to 1, so
    // the first position in that range gets through.
    if (std::isnan(x) || juce::approximatelyEqual(x, morphPosition.load(std::memory_order_relaxed)))
        return;
    morphPosition.store(x, std::memory_order_relaxed);

    const auto count = static_cast<int>(pairs.size());
    // With 2 pairs, x = 0.75 gives scaled 1.5, index 1, width 0.5 and weight 0.5. At x = 1, scaled
    // is 2 and the index is held at 1, giving weight 1: the last model alone.
    const auto scaled = std::clamp(static_cast<float>(count) * x, 0.0f, static_cast<float>(count));
    const auto index = std::clamp(static_cast<int>(scaled), 0, count - 1);
    const auto width = 1.0f / static_cast<float>(count);
    const auto weight = (x - static_cast<float>(index) * width) / width;

    auto& ramp = pairs[static_cast<std::size_t>(index)]->getWeight();
    if (index == currentPairIndex)
    {
        ramp.setTargetValue(weight);
    }
    else if (currentPairIndex < 0)
    {
        // No pair was selected before, so there is no earlier weight to glide from.
        ramp.setCurrentAndTargetValue(weight);
    }
    else
    {
        // A new pair starts from the edge it shares with the pair it leaves.
        ramp.setCurrentAndTargetValue(currentPairIndex > index ? 1.0f : 0.0f);
        // Going down from pair 1 to pair 0 starts at 1, where their shared model is B; going up
        // starts at 0, where it is A.
        ramp.setTargetValue(weight);
    }

    currentPairIndex = index;
    // The pairs vector still owns the pair being left, so this assignment deletes nothing on the
    // audio thread.
    currentPair = pairs[static_cast<std::size_t>(index)];
}

void ModelEngine::renderAtModelRate(const float* input, float* output, int numFrames) noexcept
{
    // Until a position is set the input passes through, without the output gain.
    if (currentPair == nullptr)
    {
        copySamples(input, output, numFrames);
        return;
    }

    const bool parallel = parallelRender.load(std::memory_order_relaxed) && currentPair->canRenderInParallel();
    // Scratch is only guaranteed to hold modelBlockSize samples, so longer requests are cut: 600
    // frames at a size of 256 run as 256, 256 and 88.
    for (int start = 0; start < numFrames; start += modelBlockSize)
    {
        const auto n = std::min(modelBlockSize, numFrames - start);
        if (parallel)
            currentPair->renderParallel(input + start, output + start, n);
        else
            currentPair->renderSerial(input + start, output + start, n);
    }

    // The exact comparison holds because the constructor stores 1.0f itself for 0 dB.
    if (outputGain != 1.0f)
        juce::FloatVectorOperations::multiply(output, outputGain, numFrames);
}
} // namespace nmdl
