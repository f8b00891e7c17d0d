#include "models/VelModelFilter.h"

#include "models/ModelDataReader.h"
#include "models/ModelEngine.h"
#include "models/ModelFactory.h"

#include <algorithm>
#include <cstring>

namespace nmdl
{
namespace
{
using obx::concurrency::PostResult;

void copySamples(const float* input, float* output, int numSamples) noexcept
{
    if (input != output)
        std::memmove(output, input, static_cast<std::size_t>(numSamples) * sizeof(float));
}
} // namespace

//==============================================================================
// Builds an engine from model data on the command thread. Holds its engine queue weakly: once
// the filter is gone it does nothing, and destroying it unrun frees the data.
class VelModelFilter::LoadModelCommand
{
public:
    LoadModelCommand(std::weak_ptr<EngineQueue> targetToUse, std::unique_ptr<juce::MemoryBlock> dataToLoad,
        float outputGainDb) noexcept
        : target(std::move(targetToUse)), data(std::move(dataToLoad)), gainDb(outputGainDb)
    {}

    void operator()()
    {
        if (auto alive = target.lock())
            alive->setModelData(std::move(data), gainDb);
    }

private:
    std::weak_ptr<EngineQueue> target;
    std::unique_ptr<juce::MemoryBlock> data;
    float gainDb;
};

// Deletes a retired engine on the command thread (or wherever the command is dropped).
class VelModelFilter::DeleteEngineCommand
{
public:
    explicit DeleteEngineCommand(std::unique_ptr<ModelEngine> retired) noexcept : engine(std::move(retired)) {}

    void operator()() { engine.reset(); }

private:
    std::unique_ptr<ModelEngine> engine;
};

//==============================================================================
VelModelFilter::VelModelFilter(CommandQueue& queue)
    : commandQueue(&queue), engineQueue(std::make_shared<EngineQueue>(queue))
{}

VelModelFilter::~VelModelFilter()
{
    currentEngine.reset();
    previousEngine.reset();
}

void VelModelFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    {
        // Lock order: queue lock, then the engine queue's build mutex. Holding the queue lock
        // keeps the command thread from building for the old spec in between.
        const juce::ScopedLock queueGuard(commandQueue->getLock());
        commandQueue->runAll();
        crossfade.prepare(spec);
        engineQueue->setProcessSpec(spec);
    }

    previousEngine.reset();
    if (currentEngine != nullptr)
    {
        try
        {
            currentEngine->prepare(spec);
        }
        catch (...)
        {
            // Half re-sized buffers must never run: without an engine the block passes.
            currentEngine.reset();
        }
    }
}

void VelModelFilter::setParallelRender(bool shouldRenderInParallel) noexcept
{
    if (currentEngine != nullptr)
        currentEngine->setParallelRender(shouldRenderInParallel);
    if (previousEngine != nullptr)
        previousEngine->setParallelRender(shouldRenderInParallel);
}

void VelModelFilter::process(
    const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output, float morphPosition) noexcept
{
    if (input.getNumChannels() < 1 || output.getNumChannels() < 1)
        return;
    const auto n = static_cast<int>(std::min(input.getNumSamples(), output.getNumSamples()));
    process(input.getChannelPointer(0), output.getChannelPointer(0), n, morphPosition);
}

void VelModelFilter::process(const float* input, float* output, int numSamples, float morphPosition) noexcept
{
    if (input == nullptr || output == nullptr || numSamples < 1)
        return;

    engineQueue->postParkedCommand();

    const auto maxChunk = crossfade.getMaxBlockSize();
    if (maxChunk < 1)
    {
        copySamples(input, output, numSamples); // not prepared yet
        return;
    }

    // While an engine fades out, a newer one waits for the fade to end.
    if (previousEngine == nullptr)
        if (auto engine = engineQueue->tryTakeEngine())
            installEngine(std::move(engine));

    // The fade buffers hold only the prepared block size.
    for (int start = 0; start < numSamples; start += maxChunk)
        processChunk(input + start, output + start, std::min(maxChunk, numSamples - start), morphPosition);
}

void VelModelFilter::processChunk(const float* input, float* output, int numSamples, float morphPosition) noexcept
{
    if (! crossfade.isRunning())
    {
        if (currentEngine != nullptr)
            currentEngine->process(input, output, numSamples, morphPosition);
        else
            copySamples(input, output, numSamples);
        return;
    }

    crossfade.advance(numSamples);

    // The previous engine (or, on the first fade-in, the dry signal) reads the input before the
    // current engine overwrites it: they may share memory.
    auto* mix = crossfade.clearedMix(numSamples)[0];
    if (previousEngine != nullptr)
        previousEngine->process(input, mix, numSamples, morphPosition);
    else
        std::memcpy(mix, input, static_cast<std::size_t>(numSamples) * sizeof(float));
    crossfade.scaleMix(1, numSamples);

    if (currentEngine != nullptr)
        currentEngine->process(input, output, numSamples, morphPosition);
    else
        copySamples(input, output, numSamples);

    crossfade.blendInto(&output, 1, numSamples);

    if (! crossfade.isRunning())
        retirePreviousEngine();
}

void VelModelFilter::installEngine(std::unique_ptr<ModelEngine> engine) noexcept
{
    retirePreviousEngine();
    previousEngine = std::move(currentEngine);
    currentEngine = std::move(engine);
    crossfade.start();

    // A ramp of no length (rates below 20 Hz) cannot fade: switch at once.
    if (! crossfade.isRunning())
        retirePreviousEngine();
}

void VelModelFilter::retirePreviousEngine() noexcept
{
    if (previousEngine == nullptr)
        return;

    Command command;
    command.emplace(DeleteEngineCommand(std::move(previousEngine)));
    // A full ring deletes the engine here and now rather than keep it.
    commandQueue->pushOrRunWhenFull(command);
}

//==============================================================================
VelModelFilter::EngineQueue::EngineQueue(CommandQueue& commandQueue) : queue(commandQueue)
{}

VelModelFilter::EngineQueue::~EngineQueue() = default;

void VelModelFilter::EngineQueue::loadModel(std::unique_ptr<juce::MemoryBlock> data, float gainDb) noexcept
{
    // Replaces (and so drops) a load that is still parked: only the newest data matters.
    parkedCommand.emplace(LoadModelCommand(weak_from_this(), std::move(data), gainDb));
    postParkedCommand();
}

bool VelModelFilter::EngineQueue::postParkedCommand() noexcept
{
    if (parkedCommand.isEmpty())
        return true;
    return queue.push(parkedCommand) == PostResult::posted;
}

void VelModelFilter::EngineQueue::setModelData(std::unique_ptr<juce::MemoryBlock> data, float gainDb) noexcept
{
    const std::lock_guard<std::mutex> guard(buildMutex);
    modelData = std::move(data);
    // A failed build empties the slot too: an engine waiting there was the older request.
    pendingEngine.put(buildEngine(gainDb));
    modelData.reset();
}

void VelModelFilter::EngineQueue::setProcessSpec(const juce::dsp::ProcessSpec& newSpec)
{
    const std::lock_guard<std::mutex> guard(buildMutex);
    spec = newSpec;

    if (auto engine = pendingEngine.tryTake())
    {
        try
        {
            engine->prepare(spec);
        }
        catch (...)
        {
            engine.reset();
        }
        pendingEngine.put(std::move(engine));
    }
}

std::unique_ptr<ModelEngine> VelModelFilter::EngineQueue::tryTakeEngine() noexcept
{
    return pendingEngine.tryTake();
}

std::unique_ptr<ModelEngine> VelModelFilter::EngineQueue::buildEngine(float gainDb) const noexcept
{
    // The error texts stay here: the caller only learns that no engine was built.
    try
    {
        if (modelData == nullptr)
            return {};

        std::vector<ModelDescription> descriptions;
        if (! readModelData(modelData->getData(), modelData->getSize(), descriptions).empty())
            return {};

        std::vector<std::shared_ptr<NeuralModel>> models;
        if (! createModelChain(descriptions, models).empty())
            return {};
        std::vector<ModelDescription>().swap(descriptions); // the models hold their own weights

        // Data whose every model is of an unknown architecture leaves only the silent model:
        // nothing to play, so no engine, and the current one keeps running.
        if (models.size() < 2)
            return {};

        const auto modelRate = models.front()->getExpectedSampleRate();
        return std::make_unique<ModelEngine>(
            std::move(models), gainDb, modelRate, spec.sampleRate, static_cast<int>(spec.maximumBlockSize));
    }
    catch (...)
    {
        return {};
    }
}
} // namespace nmdl
