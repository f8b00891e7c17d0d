#pragma once

#include "models/ModelDescription.h"
#include "models/NeuralModel.h"

#include <memory>
#include <string>
#include <vector>

namespace nmdl
{

/**
    Makes the network model a description names: WaveNet(1), ConvNet(4), LSTM(5) or Linear(6),
    with the description's loudness and levels. Returns nullptr for any other architecture id.

    A description that cannot be built safely(sizes that do not fit together, a weight count that
    does not match, an unknown activation, a sample rate that is not finite or outside 8 kHz to
    384 kHz, a model too large) is refused before anything is built: std::invalid_argument.
*/
std::unique_ptr<NeuralModel> createModel(const ModelDescription& description);

/** Why createModel() would refuse the description, or an empty text(also for unknown ids). */
std::string checkDescription(const ModelDescription& description);

/**
    The models of one engine: the silent model at the rate of the first description, then one model
    per description in order; descriptions of unknown architectures are skipped. Returns the error
    text("Unable to allocate firmware" when a model cannot be made), empty on success; on failure
    models is empty.
*/
std::string createModelChain(
    const std::vector<ModelDescription>& descriptions, std::vector<std::shared_ptr<NeuralModel>>& models);

/** Weights the description's architecture consumes for its sizes, -1 for an unknown architecture. */
int64_t expectedWeightCount(const ModelDescription& description);

/** True for a sample rate a model may run at. */
bool isUsableSampleRate(double rate) noexcept;

} // namespace nmdl
