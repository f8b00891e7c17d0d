#include "cabinet/Convolution.h"
#include "dsp/ApproximatelyEqual.h"

#include <algorithm>
#include <cmath>

namespace cnv
{
namespace
{
using obx::concurrency::PostResult;

void copyChannels(const float* const* from, float* const* to, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (from[ch] != to[ch])
            std::copy(from[ch], from[ch] + numSamples, to[ch]);
}
} // namespace

//==============================================================================
// Builds an engine from a loaded response on the queue thread. Holds its engine queue weakly:
// once the convolution is gone it does nothing, and destroying it unrun frees the response.
class Convolution::LoadCommand
{
public:
    LoadCommand(std::weak_ptr<EngineQueue> targetToUse, juce::AudioBuffer<float>&& responseToLoad, double rate,
        bool stereoResponse, bool trimResponse, bool normaliseResponse) noexcept
        : target(std::move(targetToUse))
        , response(std::move(responseToLoad))
        , sampleRate(rate)
        , stereo(stereoResponse)
        , trim(trimResponse)
        , normalise(normaliseResponse)
    {}

    void operator()()
    {
        if (auto alive = target.lock())
            alive->setImpulseResponse(std::move(response), sampleRate, stereo, trim, normalise);
    }

private:
    std::weak_ptr<EngineQueue> target;
    juce::AudioBuffer<float> response;
    double sampleRate;
    bool stereo, trim, normalise;
};

// Deletes a retired engine on the queue thread (or wherever the command is dropped).
class Convolution::DeleteCommand
{
public:
    explicit DeleteCommand(std::unique_ptr<Engine> retired) noexcept : engine(std::move(retired)) {}

    void operator()() { engine.reset(); }

private:
    std::unique_ptr<Engine> engine;
};

//==============================================================================
Convolution::Convolution()
    : commandQueue(CommandQueue::getShared()), engineQueue(std::make_shared<EngineQueue>(*commandQueue))
{}

// Members go in reverse order: engines and the parked delete first, then the factory (load
// commands still queued find it gone), then this instance's share of the queue.
Convolution::~Convolution() = default;

void Convolution::prepare(const juce::dsp::ProcessSpec& spec)
{
    prepareEngine(spec);
    active = true;
}

void Convolution::prepareEngine(const juce::dsp::ProcessSpec& spec)
{
    // Lock order: queue lock, factory mutex, hand-over spin lock. Holding the queue lock
    // throughout keeps the queue thread from putting another engine between build and take.
    const juce::ScopedLock queueGuard(commandQueue->getLock());
    commandQueue->runAll();

    crossfade.prepare(spec);
    if (! engineQueue->setProcessSpec(spec))
        currentEngine.reset(); // nothing to convolve with at this rate: the signal passes
    else if (auto engine = engineQueue->tryTakeEngine())
        currentEngine = std::move(engine);
    previousEngine.reset();
}

void Convolution::loadImpulseResponse(juce::AudioBuffer<float>&& response, double sampleRate)
{
    engineQueue->loadImpulseResponse(std::move(response), sampleRate, false, false, false);
}

void Convolution::loadImpulseResponse(
    juce::AudioBuffer<float>&& response, double sampleRate, bool stereo, bool trim, bool normalise)
{
    engineQueue->loadImpulseResponse(std::move(response), sampleRate, stereo, trim, normalise);
}

void Convolution::process(float* channel, int numSamples) noexcept
{
    float* channels[] = { channel };
    juce::dsp::AudioBlock<float> block(channels, 1, static_cast<std::size_t>(std::max(0, numSamples)));
    process(juce::dsp::AudioBlock<const float>(block), block);
}

void Convolution::process(
    const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output) noexcept
{
    if (! active)
        return;

    engineQueue->postParkedCommand();
    postParkedDelete();

    if (previousEngine == nullptr)
        installPendingEngine();

    const auto numChannels = static_cast<int>(std::min<std::size_t>(
        { 2, input.getNumChannels(), output.getNumChannels(), static_cast<std::size_t>(crossfade.getNumChannels()) }));
    const auto numSamples = static_cast<int>(std::min(input.getNumSamples(), output.getNumSamples()));
    const auto maxChunk = crossfade.getMaxBlockSize();
    if (numChannels == 0 || maxChunk == 0)
        return;

    // Blocks longer than the prepared size go through in pieces: the fade buffers hold only
    // that many samples.
    const float* inputs[2] {};
    float* outputs[2] {};
    for (int start = 0; start < numSamples; start += maxChunk)
    {
        const auto chunk = std::min(maxChunk, numSamples - start);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            inputs[ch] = input.getChannelPointer(static_cast<std::size_t>(ch)) + start;
            outputs[ch] = output.getChannelPointer(static_cast<std::size_t>(ch)) + start;
        }
        processChunk(inputs, outputs, numChannels, chunk);
    }
}

void Convolution::processChunk(
    const float* const* inputs, float* const* outputs, int numChannels, int numSamples) noexcept
{
    const auto n = static_cast<std::uint64_t>(numSamples);

    if (! crossfade.isRunning())
    {
        if (currentEngine != nullptr)
            for (int ch = 0; ch < numChannels; ++ch)
                currentEngine->convolvers[static_cast<std::size_t>(ch)].process(inputs[ch], outputs[ch], n);
        else
            copyChannels(inputs, outputs, numChannels, numSamples);
        return;
    }

    crossfade.advance(numSamples);

    // The retiring engine reads the input before the new one overwrites it (they may share memory).
    auto* const* mix = crossfade.clearedMix(numSamples);
    if (previousEngine != nullptr)
        for (int ch = 0; ch < numChannels; ++ch)
            previousEngine->convolvers[static_cast<std::size_t>(ch)].process(inputs[ch], mix[ch], n);
    else
        copyChannels(inputs, mix, numChannels, numSamples);
    crossfade.scaleMix(numChannels, numSamples);

    if (currentEngine != nullptr)
        for (int ch = 0; ch < numChannels; ++ch)
            currentEngine->convolvers[static_cast<std::size_t>(ch)].process(inputs[ch], outputs[ch], n);
    else
        copyChannels(inputs, outputs, numChannels, numSamples);

    crossfade.blendInto(outputs, numChannels, numSamples);

    if (! crossfade.isRunning())
        retirePreviousEngine();
}

void Convolution::installPendingEngine() noexcept
{
    auto engine = engineQueue->tryTakeEngine();
    if (engine == nullptr)
        return;

    retirePreviousEngine();
    previousEngine = std::move(currentEngine);
    currentEngine = std::move(engine);
    crossfade.start();

    // A ramp of zero length (rates below 20 Hz) cannot fade: switch at once.
    if (! crossfade.isRunning())
        retirePreviousEngine();
}

void Convolution::clearChannelHistory(int channel) noexcept
{
    if (channel < 0 || channel >= 2)
        return;
    for (auto* engine : { currentEngine.get(), previousEngine.get() })
        if (engine != nullptr)
            engine->convolvers[static_cast<std::size_t>(channel)].clearHistory();
}

void Convolution::retirePreviousEngine() noexcept
{
    retireEngine(std::move(previousEngine));
}

void Convolution::retireEngine(std::unique_ptr<Engine> engine) noexcept
{
    if (engine == nullptr)
        return;

    Command command;
    command.emplace(DeleteCommand(std::move(engine)));

    postParkedDelete();
    // A full ring deletes the engine here; another instance posting at this moment leaves it
    // for a later block.
    if (commandQueue->pushOrRunWhenFull(command) == PostResult::busy)
    {
        if (parkedDelete.isEmpty())
            parkedDelete.assign(command);
        else
            command.run();
    }
}

void Convolution::postParkedDelete() noexcept
{
    if (! parkedDelete.isEmpty())
        commandQueue->pushOrRunWhenFull(parkedDelete);
}

void Convolution::reset()
{
    crossfade.settle();
    if (currentEngine != nullptr)
        resetEngine(*currentEngine);
    retirePreviousEngine();
}

void Convolution::resetEngine(Engine& engine)
{
    for (auto& convolver : engine.convolvers)
        convolver.reset();
}

//==============================================================================
Convolution::EngineQueue::EngineQueue(CommandQueue& commandQueue) : queue(commandQueue), response(1, 1)
{
    response.setSample(0, 0, 1.0f);
}

Convolution::EngineQueue::~EngineQueue() = default;

void Convolution::EngineQueue::loadImpulseResponse(
    juce::AudioBuffer<float>&& buffer, double sampleRate, bool stereo, bool trim, bool normaliseResponse) noexcept
{
    // Replaces (and so drops) a load that is still parked: only the newest response matters.
    parkedCommand.emplace(
        LoadCommand(weak_from_this(), std::move(buffer), sampleRate, stereo, trim, normaliseResponse));
    postParkedCommand();
}

bool Convolution::EngineQueue::postParkedCommand() noexcept
{
    if (parkedCommand.isEmpty())
        return true;
    return queue.push(parkedCommand) == PostResult::posted;
}

void Convolution::EngineQueue::setImpulseResponse(
    juce::AudioBuffer<float>&& buffer, double sampleRate, bool stereo, bool trim, bool normaliseResponse) noexcept
{
    // A build that fails (out of memory, or a rate too far from the processing rate) drops this
    // response: the engine that plays and the stored response stay as they are.
    try
    {
        const std::lock_guard<std::mutex> guard(mutex);

        const auto channels = std::min(buffer.getNumChannels(), stereo ? 2 : 1);
        const auto length = buffer.getNumSamples();
        juce::AudioBuffer<float> kept;
        if (channels == 0 || length == 0)
        {
            kept.setSize(1, 1);
            kept.setSample(0, 0, 1.0f);
        }
        else if (channels == buffer.getNumChannels())
        {
            kept = std::move(buffer);
        }
        else
        {
            kept.setSize(channels, length);
            for (int ch = 0; ch < channels; ++ch)
                kept.copyFrom(ch, 0, buffer, ch, 0, length);
        }
        if (trim)
            kept = trimImpulseResponse(kept);

        auto engine = makeEngine(kept, sampleRate, normaliseResponse);
        if (engine == nullptr)
            return;
        response = std::move(kept);
        responseRate = sampleRate;
        normalise = normaliseResponse;
        handOver.put(std::move(engine));
    }
    catch (...)
    {}
}

bool Convolution::EngineQueue::setProcessSpec(const juce::dsp::ProcessSpec& newSpec) noexcept
{
    try
    {
        const std::lock_guard<std::mutex> guard(mutex);
        spec = newSpec;
        auto engine = makeEngine(response, responseRate, normalise);
        if (engine == nullptr)
            return false;
        handOver.put(std::move(engine));
        return true;
    }
    catch (...)
    {
        return false;
    }
}

juce::AudioBuffer<float> Convolution::EngineQueue::trimImpulseResponse(const juce::AudioBuffer<float>& buffer)
{
    const auto threshold = juce::Decibels::decibelsToGain(-80.0f);
    const auto channels = buffer.getNumChannels();
    const auto length = buffer.getNumSamples();

    int leading = length, trailing = length;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* x = buffer.getReadPointer(ch);
        int first = 0;
        while (first < length && std::abs(x[first]) < threshold)
            ++first;
        int after = 0;
        while (after < length && std::abs(x[length - 1 - after]) < threshold)
            ++after;
        leading = std::min(leading, first);
        trailing = std::min(trailing, after);
    }

    if (leading == length)
    {
        juce::AudioBuffer<float> silent(channels, 1);
        silent.clear();
        return silent;
    }

    const auto kept = std::max(1, length - leading - trailing);
    juce::AudioBuffer<float> result(channels, kept);
    for (int ch = 0; ch < channels; ++ch)
        result.copyFrom(ch, 0, buffer, ch, leading, kept);
    return result;
}

std::unique_ptr<Convolution::Engine> Convolution::EngineQueue::makeEngine(
    const juce::AudioBuffer<float>& response, double responseRate, bool normalise) const
{
    const auto rate = spec.sampleRate;
    const auto maxBlock = static_cast<int>(spec.maximumBlockSize);
    const auto channels = response.getNumChannels();
    // A rate that is no sample rate (the default response's 0 included) is taken as the
    // processing rate rather than divided by.
    const auto sourceRate = std::isfinite(responseRate) && responseRate > 0.0 ? responseRate : rate;
    // Resampling further than this would stretch a response into millions of samples (and
    // overflow its length), holding up every instance's builds on the shared thread.
    const auto ratio = sourceRate / rate;
    if (! (ratio >= 1.0 / maximumRateRatio && ratio <= maximumRateRatio))
        return {};

    juce::AudioBuffer<float> resampled;
    if (! obx::dsp::ratesDiffer(sourceRate, rate))
    {
        resampled.makeCopyOf(response);
    }
    else
    {
        const auto length = std::max(1, juce::roundToInt(response.getNumSamples() * rate / sourceRate));
        resampled.setSize(channels, length);
        resampled.clear();
        juce::AudioBuffer<float> source;
        source.makeCopyOf(response);
        juce::MemoryAudioSource memorySource(source, false, false);
        juce::ResamplingAudioSource resampler(&memorySource, false, channels);
        resampler.setResamplingRatio(sourceRate / rate);
        resampler.prepareToPlay(length, rate);
        resampler.getNextAudioBlock(juce::AudioSourceChannelInfo(&resampled, 0, length));
        resampler.releaseResources();
    }

    if (normalise)
    {
        float largestEnergy = 0.0f;
        for (int ch = 0; ch < resampled.getNumChannels(); ++ch)
        {
            const auto* x = resampled.getReadPointer(ch);
            float energy = 0.0f;
            for (int i = 0; i < resampled.getNumSamples(); ++i)
                energy += x[i] * x[i];
            largestEnergy = std::max(largestEnergy, energy);
        }
        if (largestEnergy >= 1e-8f)
            resampled.applyGain(0.2986f / std::sqrt(largestEnergy));
    }
    else
    {
        resampled.applyGain(static_cast<float>(sourceRate / rate));
    }

    auto engine = std::make_unique<Engine>();
    const auto used = std::min(channels, 2);
    for (int ch = 0; ch < used; ++ch)
    {
        auto& convolver = engine->convolvers[static_cast<std::size_t>(ch)];
        convolver.setTrimEnabled(false);
        convolver.setNormaliseEnabled(false);
        convolver.setTrimThresholdDb(-80.0);
        convolver.setImpulseResponse(resampled.getReadPointer(ch), resampled.getNumSamples(), rate);
        convolver.prepare(rate, maxBlock);
    }
    return engine;
}
} // namespace cnv
