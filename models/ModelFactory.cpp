/*
 * Turns model descriptions into network models and assembles them into the chain an engine plays.
 * createModelChain() puts the silent model first and calls createModel() for each description;
 * that runs checkDescription() before constructing, so sizes and weight counts are judged before a
 * network is built. Refusals travel as exceptions up to createModelChain(), which turns them into
 * one error text, while an unknown architecture yields a null pointer and is skipped.
 */
#include "models/ModelFactory.h"

#include "models/ConvNet.h"
#include "models/Linear.h"
#include "models/Lstm.h"
#include "models/ModelErrors.h"
#include "models/ModelLimits.h"
#include "models/NoSoundModel.h"
#include "models/WaveNet.h"

#include <cmath>
#include <stdexcept>

namespace nmdl
{
namespace
{
// The values are passed by position, so their order must match the fields of LayerArrayParams. The
// kind field is not carried over.
std::vector<wavenet::LayerArrayParams> toLayerArrayParams(const std::vector<LayerArrayDescription>& arrays)
{
    std::vector<wavenet::LayerArrayParams> params;
    params.reserve(arrays.size());
    for (const auto& a : arrays)
        params.push_back({ a.inputSize, a.conditionSize, a.headSize, a.channels, a.kernelSize,
            std::vector<int>(a.dilations.begin(), a.dilations.end()), a.activation, a.gated, a.headBias });
    return params;
}

// Keep this list in step with the switches below: an id added only here would pass the checks and
// be built as Linear by the default branch of createModel().
bool isKnownArchitecture(int id) noexcept
{
    return id == architectureId::waveNet || id == architectureId::convNet || id == architectureId::lstm
           || id == architectureId::linear;
}

std::string checkLinear(const ModelDescription& d)
{
    // The range test comes first and short-circuits, so weightCount() is called only with a length
    // from 0 to 131072.
    if (d.receptiveField < 0 || d.receptiveField > limits::maxReceptiveField
        || d.weights.size() != Linear::weightCount(d.receptiveField, d.bias))
        return errors::linearWeightCount;
    return {};
}
} // namespace

// Both limits are included. The description's default rate of -1 fails, so a rate that was never
// filled in is refused.
bool isUsableSampleRate(double rate) noexcept
{
    return std::isfinite(rate) && rate >= limits::minSampleRate && rate <= limits::maxSampleRate;
}

std::string checkDescription(const ModelDescription& d)
{
    // Tested before the rate, so an unknown id with a bad rate is still no error. An empty result
    // therefore does not mean that a model can be built.
    if (! isKnownArchitecture(d.architecture))
        return {};
    if (! isUsableSampleRate(d.sampleRate))
        return "Model sample rate out of range";

    switch (d.architecture)
    {
        case architectureId::waveNet:
            return wavenet::WaveNet::check(toLayerArrayParams(d.layerArrays), d.weights.size());
        case architectureId::convNet:
            return convnet::ConvNet::check(d.channels, std::vector<int>(d.dilations.begin(), d.dilations.end()),
                d.batchnorm, d.activation, d.weights.size());
        case architectureId::lstm: return LSTM::check(d.numLayers, d.inputSize, d.hiddenSize, d.weights.size());
        case architectureId::linear: return checkLinear(d);
        default: return {};
    }
}

// Applies no range checks of its own; the description's sizes go straight to the architecture's
// count.
int64_t expectedWeightCount(const ModelDescription& d)
{
    switch (d.architecture)
    {
        case architectureId::waveNet: return wavenet::WaveNet::weightCount(toLayerArrayParams(d.layerArrays));
        case architectureId::convNet:
            return convnet::ConvNet::weightCount(
                d.channels, std::vector<int>(d.dilations.begin(), d.dilations.end()), d.batchnorm);
        case architectureId::lstm: return LSTM::weightCount(d.numLayers, d.inputSize, d.hiddenSize);
        case architectureId::linear: return static_cast<int64_t>(Linear::weightCount(d.receptiveField, d.bias));
        default: return -1;
    }
}

std::unique_ptr<NeuralModel> createModel(const ModelDescription& d)
{
    // Null means "skip this one" and an exception means "refused"; createModelChain() relies on
    // the difference.
    if (! isKnownArchitecture(d.architecture))
        return nullptr;

    if (const auto problem = checkDescription(d); ! problem.empty())
        throw std::invalid_argument(problem);

    std::unique_ptr<NeuralModel> model;
    switch (d.architecture)
    {
        case architectureId::waveNet:
            model = std::make_unique<wavenet::WaveNet>(
                toLayerArrayParams(d.layerArrays), d.headScale, d.weights, d.sampleRate);
            break;
        case architectureId::convNet:
            model = std::make_unique<convnet::ConvNet>(d.channels,
                std::vector<int>(d.dilations.begin(), d.dilations.end()), d.batchnorm, d.activation, d.weights,
                d.sampleRate);
            break;
        case architectureId::lstm:
            model = std::make_unique<LSTM>(d.numLayers, d.inputSize, d.hiddenSize, d.weights, d.sampleRate);
            break;
        // Only the linear id can arrive here, since unknown ids returned above.
        default: model = std::make_unique<Linear>(d.receptiveField, d.bias, d.weights, d.sampleRate); break;
    }

    // Loudness is handed over even when absent, whereas the levels are set only when present and
    // otherwise stay as the model constructed them.
    model->setLoudness(d.loudness);
    if (d.inputLevelDbu)
        model->setInputLevel(static_cast<float>(*d.inputLevelDbu));
    if (d.outputLevelDbu)
        model->setOutputLevel(static_cast<float>(*d.outputLevelDbu));
    return model;
}

std::string createModelChain(
    const std::vector<ModelDescription>& descriptions, std::vector<std::shared_ptr<NeuralModel>>& models)
{
    models.clear();
    if (descriptions.empty())
        return errors::allocateFailed;

    try
    {
        // The first description's rate is the rate of the whole engine, even when its
        // architecture is skipped.
        const double modelRate = descriptions.front().sampleRate;
        // Needed although createModel() checks rates too: it skips that check for an unknown
        // architecture, which the first description may have.
        if (! isUsableSampleRate(modelRate))
            return errors::allocateFailed;

        // Must come first, as ModelEngine treats models[0] as silence. If all descriptions are
        // skipped, this model stays alone and the call still succeeds, but ModelEngine needs at
        // least two.
        models.push_back(std::make_shared<NoSoundModel>(modelRate));
        for (const auto& description : descriptions)
            if (auto model = createModel(description))
                models.push_back(std::move(model));
    }
    catch (const std::exception&)
    {
        // One refused description discards the whole chain, including models already built. The
        // specific reason is dropped in favour of the general text.
        models.clear();
        return errors::allocateFailed;
    }
    return {};
}

} // namespace nmdl
