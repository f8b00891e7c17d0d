/*
 * Convolves one or two channels with a response that can be replaced while audio runs. load queues
 * a request, the loader thread builds a convolver per side, and each side then crossfades from the
 * old one to the new. prepare instead rebuilds from the last response on the calling thread and
 * installs without a fade. loadMutex lets only one of these builds run at a time, while short
 * locks guard the settings and the pointers shared with the audio thread. Replaced convolvers are
 * handed back to be freed outside the side's lock.
 */
#include "cabinet/ir/IRProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace cnv
{
// One processed channel: the current convolver fading in, the previous one fading out. The
// audio thread never drops a convolver: one whose fade-out has ended waits here until the
// loader thread (or the next install) takes it away.
class IRProcessor::Side
{
public:
    using ConvolverPtr = std::shared_ptr<FftConvolver>;

    // Sizes the scratch buffers, ends any fade and hands back the previous convolver.
    ConvolverPtr prepare(int blockSize, int fadeLength)
    {
        // Blocks process while the buffers are resized. The previous convolver is moved out, so
        // the caller frees it after this lock is released.
        const juce::ScopedLock sl(lock);
        currentOutput.assign(static_cast<std::size_t>(std::max(0, blockSize)), 0.0f);
        previousOutput.assign(currentOutput.size(), 0.0f);
        fadeIn.reset(fadeLength);
        fadeOut.reset(fadeLength);
        fadeIn.setCurrentAndTargetValue(1.0f);
        fadeOut.setCurrentAndTargetValue(0.0f);
        return std::move(previous);
    }

    // The current convolver fades out from where its fade-in stands; the new one (null for a
    // clear) fades in from 0. Returns the convolver that drops out for the caller to release.
    ConvolverPtr give(ConvolverPtr convolver)
    {
        const juce::ScopedLock sl(lock);
        auto dropped = std::move(previous);
        previous = std::move(current);
        // Has to read fadeIn before it restarts below. If a load arrives while the fade-in stands
        // at 0.4, the outgoing convolver starts from 0.4 and not from 1, so its level does not
        // jump. One that was still fading out is cut off, as only one previous convolver is kept.
        fadeOut.setCurrentAndTargetValue(previous != nullptr ? fadeIn.getCurrentValue() : 0.0f);
        fadeOut.setTargetValue(0.0f);
        cleared = convolver == nullptr;
        current = std::move(convolver);
        // The jump to 0 comes first, so that the new target starts a ramp.
        fadeIn.setCurrentAndTargetValue(0.0f);
        fadeIn.setTargetValue(1.0f);
        return dropped;
    }

    // Installs without a fade; returns what drops out.
    std::pair<ConvolverPtr, ConvolverPtr> replace(ConvolverPtr convolver)
    {
        const juce::ScopedLock sl(lock);
        std::pair<ConvolverPtr, ConvolverPtr> dropped { std::move(previous), std::move(current) };
        cleared = convolver == nullptr;
        current = std::move(convolver);
        fadeIn.setCurrentAndTargetValue(1.0f);
        fadeOut.setCurrentAndTargetValue(0.0f);
        return dropped;
    }

    ConvolverPtr takeFinishedPrevious()
    {
        const juce::ScopedLock sl(lock);
        // The audio thread no longer runs a convolver in this state, so it can be taken away
        // without being heard.
        if (previous != nullptr && ! fadeOut.isSmoothing())
            return std::move(previous);
        return {};
    }

    std::shared_ptr<const FftConvolver> getCurrent() const
    {
        const juce::ScopedLock sl(lock);
        return current;
    }

    // numSamples is at most the prepared block size.
    void process(float* channel, int numSamples) noexcept
    {
        // Convolvers are built before they are handed to a side, so this lock is never held during
        // a build.
        const juce::ScopedLock sl(lock);
        const bool previousFading = previous != nullptr && fadeOut.isSmoothing();
        if (current == nullptr && ! previousFading)
        {
            // Never loaded: the signal passes. Cleared: the fade-out has ended in silence.
            if (cleared)
                std::fill(channel, channel + numSamples, 0.0f);
            return;
        }

        const auto n = static_cast<std::size_t>(numSamples);
        auto* out = currentOutput.data();
        if (current != nullptr)
        {
            // Goes to a scratch buffer because the previous convolver below still needs the
            // untouched input in channel.
            current->process(channel, out, n);
            if (fadeIn.isSmoothing())
                for (std::size_t i = 0; i < n; ++i)
                    out[i] *= fadeIn.getNextValue();
        }
        else
        {
            std::fill(out, out + n, 0.0f);
        }

        if (previousFading)
        {
            auto* faded = previousOutput.data();
            previous->process(channel, faded, n);
            // A ramp that ends inside the block yields 0 for the remaining samples.
            for (std::size_t i = 0; i < n; ++i)
                out[i] += faded[i] * fadeOut.getNextValue();
        }
        std::copy(out, out + n, channel);
    }

private:
    juce::CriticalSection lock;
    ConvolverPtr current;
    juce::LinearSmoothedValue<float> fadeIn { 1.0f };
    ConvolverPtr previous;
    juce::LinearSmoothedValue<float> fadeOut { 0.0f };
    bool cleared = false;
    std::vector<float> currentOutput;
    std::vector<float> previousOutput;
};

// Runs queued loads in order and, between them, releases convolvers whose fade-out has ended.
class IRProcessor::LoaderThread : public juce::Thread
{
public:
    explicit LoaderThread(IRProcessor& processorToServe) : juce::Thread("IR loader"), processor(processorToServe) {}

    void run() override
    {
        const AbortTest abortTest = [this] { return threadShouldExit(); };
        while (! threadShouldExit())
        {
            // An aborted request also returns true, so the exit test is repeated before each
            // request.
            while (! threadShouldExit() && processor.runNextRequest(abortTest))
            {}
            processor.releaseFinishedConvolvers();
            // The notify in load cuts this wait short, even if it came while the loader was still
            // busy.
            wait(releaseIntervalMs);
        }
    }

private:
    // A finished fade-out is released within this time; the audio thread never signals (that
    // would take the event's lock), the loader looks.
    static constexpr int releaseIntervalMs = 50;

    IRProcessor& processor;
};

IRProcessor::IRProcessor(int numSides)
{
    const auto count = std::clamp(numSides, 1, 2);
    for (int i = 0; i < count; ++i)
        sides.push_back(std::make_unique<Side>());
    // Created after the sides, because the thread uses them as soon as it runs.
    loader = std::make_unique<LoaderThread>(*this);
    loader->startThread();
}

IRProcessor::~IRProcessor()
{
    // The loader's abort test is its exit request, so a running build ends at its next step.
    loader->signalThreadShouldExit();
    loader->notify();
    // A time-out of -1 waits without limit: the thread uses the sides and must be gone before they
    // are destroyed.
    loader->stopThread(-1);
}

void IRProcessor::prepare(double newSampleRate, int newBlockSize)
{
    // Held to the end, so the loader cannot install convolvers built for the old rate or block
    // size. A load already running is waited for.
    const std::lock_guard<std::mutex> loading(loadMutex);
    std::shared_ptr<const Response> response;
    {
        const juce::ScopedLock sl(lock);
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 0.0;
        blockSize = std::max(0, newBlockSize);
        response = lastResponse;
    }

    const auto fadeLength = static_cast<int>(std::floor(sampleRate * fadeSeconds));
    // Keeps the replaced convolvers alive until the function ends, when the sides' locks are free
    // again.
    std::vector<std::shared_ptr<FftConvolver>> dropped;
    for (auto& side : sides)
        dropped.push_back(side->prepare(blockSize, fadeLength));

    if (response != nullptr)
    {
        // The empty abort test never stops the build, so there is one convolver for each side.
        auto convolvers = buildConvolvers(*response, sampleRate, blockSize, {});
        for (std::size_t i = 0; i < sides.size(); ++i)
        {
            auto [previous, current] = sides[i]->replace(std::move(convolvers[i]));
            dropped.push_back(std::move(previous));
            dropped.push_back(std::move(current));
        }
    }
}

double IRProcessor::getSampleRate() const noexcept
{
    const juce::ScopedLock sl(lock);
    return sampleRate;
}

int IRProcessor::getBlockSize() const noexcept
{
    const juce::ScopedLock sl(lock);
    return blockSize;
}

// Only queues the request and wakes the loader, so the caller does not wait for the build. A null
// response asks for a clear. The callback is posted later, and not at all if the load is aborted.
void IRProcessor::load(std::shared_ptr<const Response> response, Callback onLoaded)
{
    {
        const std::lock_guard<std::mutex> guard(requestsMutex);
        requests.push_back({ std::move(response), std::move(onLoaded) });
    }
    loader->notify();
}

bool IRProcessor::runNextRequest(const AbortTest& abortTest)
{
    Request request;
    {
        const std::lock_guard<std::mutex> guard(requestsMutex);
        if (requests.empty())
            return false;
        // Taken off the queue before it runs, so requestsMutex is free during the build and load
        // can go on adding requests.
        request = std::move(requests.front());
        requests.pop_front();
    }
    runLoad(std::move(request.response), request.onLoaded, abortTest);
    return true;
}

std::unique_ptr<FftConvolver> IRProcessor::makeConvolver(const Response& response, int channel)
{
    auto convolver = std::make_unique<FftConvolver>();
    const auto* samples = response.samples.get();
    // A missing buffer, a missing channel or zero samples all give a convolver with an empty
    // response instead of an error.
    if (samples != nullptr && channel < samples->getNumChannels() && samples->getNumSamples() > 0)
        convolver->setImpulseResponse(samples->getReadPointer(channel), samples->getNumSamples(), response.sampleRate);
    else
        convolver->setImpulseResponse(nullptr, 0, response.sampleRate);
    convolver->setName(response.name);
    convolver->setSourceText(response.sourceText);
    convolver->setInfoValue(response.infoValue);
    return convolver;
}

std::vector<std::shared_ptr<FftConvolver>> IRProcessor::buildConvolvers(
    const Response& response, double rate, int block, const AbortTest& abortTest) const
{
    const auto responseChannels = response.samples != nullptr ? response.samples->getNumChannels() : 0;
    std::vector<std::shared_ptr<FftConvolver>> convolvers;
    // Side 1 takes channel 1 of a response that has one; channels beyond the second are not used.
    for (std::size_t i = 0; i < sides.size(); ++i)
    {
        // A mono response feeds both sides.
        const int channel = i == 1 && responseChannels > 1 ? 1 : 0;
        convolvers.push_back(makeConvolver(response, channel));
        // Before prepare has given a valid rate, the convolvers are left unprepared; prepare later
        // rebuilds them from lastResponse.
        if (rate > 0.0)
            convolvers.back()->prepare(rate, block, abortTest);
        // May leave the list shorter than the number of sides, so runLoad repeats the test before
        // it indexes the list.
        if (abortTest && abortTest())
            break;
    }
    return convolvers;
}

// Returns false if aborted, with the current convolvers and the last response left as they were.
// Once the install has begun, nothing stops it.
bool IRProcessor::runLoad(
    std::shared_ptr<const Response> response, const Callback& onLoaded, const AbortTest& abortTest)
{
    const auto aborted = [&] { return abortTest && abortTest(); };
    const std::lock_guard<std::mutex> loading(loadMutex);
    // Declared before the inner lock, so the dropped convolvers are freed after that lock is
    // released.
    std::vector<std::shared_ptr<FftConvolver>> dropped;

    if (response != nullptr)
    {
        const auto gain = computeGain(*response);
        // An automatic gain is reported as the level it came to, for example 0.15 as about -16.5
        // dB; a requested level is reported as given.
        const auto dB = response->gainDb <= automaticGainDb ? gainToDb(gain) : response->gainDb;
        double rate;
        int block;
        {
            // The copies stay valid during the build, because prepare needs loadMutex to change
            // them.
            const juce::ScopedLock sl(lock);
            rate = sampleRate;
            block = blockSize;
        }
        auto convolvers = buildConvolvers(*response, rate, block, abortTest);
        if (aborted())
            return false;

        const auto channels = response->samples != nullptr ? response->samples->getNumChannels() : 0;
        // Convolvers, response and gain figures change together under this lock. The sides' own
        // locks are taken inside it.
        const juce::ScopedLock sl(lock);
        lastResponse = response;
        for (std::size_t i = 0; i < sides.size(); ++i)
            dropped.push_back(sides[i]->give(std::move(convolvers[i])));
        channelMode = std::clamp(channels, 0, 2);
        linearGain = gain;
        gainDb = dB;
    }
    else
    {
        if (aborted())
            return false;
        const juce::ScopedLock sl(lock);
        lastResponse = nullptr;
        for (auto& side : sides)
            dropped.push_back(side->give(nullptr));
        // -1 stands for no response; a loaded one gives 0 to 2, where 0 means it had no channels.
        channelMode = -1;
        linearGain = 0.0f;
        gainDb = automaticGainDb;
    }

    // Posted to the message thread, so the callback does not run on the loader or under loadMutex.
    if (onLoaded)
        juce::MessageManager::callAsync(onLoaded);
    return true;
}

void IRProcessor::releaseFinishedConvolvers()
{
    for (auto& side : sides)
        side->takeFinishedPrevious(); // released here, on the loader thread
}

// Cuts the call into pieces that fit the sides' scratch buffers: 1200 samples at a block size of
// 512 run as 512, 512 and 176. Channels beyond the number of sides stay untouched, as does
// everything before a valid prepare. The load's gain is not applied here.
void IRProcessor::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto chunkLength = blockSize; // set by prepare, which never runs alongside
    if (chunkLength <= 0 || numSamples <= 0)
        return;
    const auto activeSides = std::min(numChannels, static_cast<int>(sides.size()));
    for (int offset = 0; offset < numSamples; offset += chunkLength)
    {
        const auto n = std::min(chunkLength, numSamples - offset);
        for (int i = 0; i < activeSides; ++i)
            sides[static_cast<std::size_t>(i)]->process(channels[i] + offset, n);
    }
}

// Side 0 speaks for both sides, as they are built from the same response.
int IRProcessor::getResponseLength() const
{
    const auto convolver = getCurrentConvolver(0);
    return convolver != nullptr ? convolver->getPreparedResponse().getNumSamples() : 0;
}

double IRProcessor::getResponseSampleRate() const
{
    const auto convolver = getCurrentConvolver(0);
    return convolver != nullptr ? convolver->getSampleRate() : 0.0;
}

double IRProcessor::getResponseDuration() const
{
    const auto convolver = getCurrentConvolver(0);
    if (convolver == nullptr || convolver->getSampleRate() <= 0.0)
        return 0.0;
    // For example, 24000 samples at 48000 Hz give 0.5 seconds.
    return convolver->getPreparedResponse().getNumSamples() / convolver->getSampleRate();
}

// The shared pointer keeps the convolver alive for the caller even if a load replaces it
// meanwhile. An index out of range gives null.
std::shared_ptr<const FftConvolver> IRProcessor::getCurrentConvolver(int side) const
{
    if (side < 0 || side >= getNumSides())
        return {};
    return sides[static_cast<std::size_t>(side)]->getCurrent();
}

// Scales 0.15 by one over the root of the channel's energy, but never upwards: an energy of 4
// gives 0.15 * 0.5 = 0.075, an energy of 0.25 stays at 0.15. With two channels the smaller gain
// serves both, which keeps their balance.
float IRProcessor::computeAutomaticGain(const juce::AudioBuffer<float>& response) noexcept
{
    const auto channelGain = [&](int channel) {
        double energy = 0.0;
        const auto* x = response.getReadPointer(channel);
        for (int i = 0; i < response.getNumSamples(); ++i)
            energy += static_cast<double>(x[i]) * x[i];
        // A silent channel cannot be measured: it gets the plain 0.15.
        return energy > 0.0 ? std::min(1.0 / std::sqrt(energy), 1.0) : 1.0;
    };

    const auto channels = response.getNumChannels();
    double gain = 0.15 * (channels > 0 ? channelGain(0) : 1.0);
    if (channels >= 2)
        gain = std::min(gain, 0.15 * channelGain(1));
    return static_cast<float>(gain);
}

// The automatic marker is tested first, as it would otherwise be taken for a level. From -100 dB
// down the gain is exactly 0; above that, -20 dB gives 0.1.
float IRProcessor::computeGain(const Response& response) noexcept
{
    if (response.gainDb <= automaticGainDb)
        return response.samples != nullptr ? computeAutomaticGain(*response.samples) : 0.15f;
    if (response.gainDb <= -100.0f)
        return 0.0f;
    return std::pow(10.0f, response.gainDb / 20.0f);
}

float IRProcessor::gainToDb(float gain) noexcept
{
    // The negated test sends 0, negative values and NaN to the floor of -100 dB, where the
    // logarithm would give no usable number.
    if (! (gain > 0.0f))
        return -100.0f;
    return std::max(-100.0f, 20.0f * std::log10(gain));
}
} // namespace cnv
