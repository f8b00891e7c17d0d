/*
 * Reduces one channel of a response to byte levels on a background thread, from coarse to fine, so
 * that a rough picture exists early. run() has buildPass() fill a fresh thumbnail for each pass,
 * then publish() swaps it in under thumbnailLock before telling observers, so a reader gets a
 * finished pass or null. A process-wide builder count under a separate mutex posts the wait cursor
 * on with the first builder and off with the last.
 */
#include "cabinet/ir/IRThumbnail.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace cnv
{
namespace
{
// Builders are counted across the process so that one wait cursor covers them all.
struct WaitCursorState
{
    std::mutex mutex;
    int runningBuilders = 0;
    IRThumbnail::WaitCursorFunction function;
};

WaitCursorState& waitCursorState()
{
    static WaitCursorState state;
    return state;
}

// Caller holds the state's mutex, so requests reach the message thread in the order made.
void postWaitCursorRequest(WaitCursorState& state, bool show)
{
    // The function is copied into the message while the mutex is held, because the lambda runs
    // later without that lock.
    juce::MessageManager::callAsync([function = state.function, show] {
        if (function)
            function(show);
        else if (show)
            juce::MouseCursor::showWaitCursor();
        else
            juce::MouseCursor::hideWaitCursor();
    });
}

// How many samples a pass reads between two looks at its stop request.
constexpr std::size_t samplesBetweenStopChecks = 1 << 14;
} // namespace

IRThumbnail::IRThumbnail(std::shared_ptr<const IRProcessor> processorToRead, int channelToRead)
    : juce::Thread("ir_thumbnail"), processor(std::move(processorToRead)), channel(channelToRead)
{}

IRThumbnail::~IRThumbnail()
{
    // Passes look at their stop request often, so this returns promptly.
    stopThread(-1);
}

IRThumbnail::ThumbnailPtr IRThumbnail::getThumbnail() const
{
    const juce::ScopedLock sl(thumbnailLock);
    return latest;
}

void IRThumbnail::setWaitCursorFunction(WaitCursorFunction function)
{
    auto& state = waitCursorState();
    const std::lock_guard<std::mutex> guard(state.mutex);
    state.function = std::move(function);
}

int IRThumbnail::getNumRunningBuilders()
{
    auto& state = waitCursorState();
    const std::lock_guard<std::mutex> guard(state.mutex);
    return state.runningBuilders;
}

void IRThumbnail::builderStarted()
{
    auto& state = waitCursorState();
    const std::lock_guard<std::mutex> guard(state.mutex);
    // Only the step from 0 to 1 posts: a second overlapping builder raises the count to 2 and
    // leaves the cursor alone.
    if (state.runningBuilders++ == 0)
        postWaitCursorRequest(state, true);
}

void IRThumbnail::builderEnded()
{
    auto& state = waitCursorState();
    const std::lock_guard<std::mutex> guard(state.mutex);
    if (--state.runningBuilders == 0)
        postWaitCursorRequest(state, false);
}

// Silence maps straight to the floor, since zero has no logarithm. With the top at 0 dB, a
// magnitude of 0.1 is -20 dB and gives 80 * 256 / 100 = 204.8, so 205; full scale would give 256
// and is capped at 255 to fit the byte.
std::uint8_t IRThumbnail::levelToByte(float magnitude, float& rangeTopDb) noexcept
{
    const float dB = magnitude > 0.0f ? std::clamp(20.0f * std::log10(magnitude), floorDb, 0.0f) : floorDb;
    rangeTopDb = std::max(rangeTopDb, dB);
    const float span = rangeTopDb - floorDb;
    if (span <= 0.0f)
        return 0;
    return static_cast<std::uint8_t>(std::min(255L, std::lround((dB - floorDb) * 256.0f / span)));
}

bool IRThumbnail::buildPass(const float* samples, std::size_t length, std::size_t bins, bool firstSampleOnly,
    float& rangeTopDb, Thumbnail& thumbnail, const std::function<bool()>& shouldStop)
{
    thumbnail.levels.assign(bins, 0);
    std::size_t sinceCheck = 0;
    for (std::size_t bin = 0; bin < bins; ++bin)
    {
        // Integer bounds tile the samples without gaps: 100 samples in 64 bins give 0..1, 1..3 and
        // so on. bins must not exceed length, or a bin could be empty.
        const auto start = bin * length / bins;
        const auto end = (bin + 1) * length / bins;
        float magnitude = std::abs(samples[start]);
        if (! firstSampleOnly)
            for (auto i = start + 1; i < end; ++i)
                magnitude = std::max(magnitude, std::abs(samples[i]));
        thumbnail.levels[bin] = levelToByte(magnitude, rangeTopDb);

        sinceCheck += firstSampleOnly ? 1 : end - start;
        if (sinceCheck >= samplesBetweenStopChecks)
        {
            sinceCheck = 0;
            if (shouldStop && shouldStop())
                return false;
        }
    }
    return true;
}

void IRThumbnail::publish(Thumbnail&& thumbnail)
{
    auto published = std::make_shared<const Thumbnail>(std::move(thumbnail));
    {
        // The lock covers only the pointer swap, so a slow observer below does not hold up
        // getThumbnail().
        const juce::ScopedLock sl(thumbnailLock);
        latest = published;
    }
    if (onPassPublished)
        onPassPublished(published);
    sendChangeMessage();
}

void IRThumbnail::run()
{
    builderStarted();
    // Its destructor balances builderStarted() on every return below, including the early ones.
    const struct EndOfRun
    {
        ~EndOfRun() { builderEnded(); }
    } endOfRun;

    // The convolver stays alive through this pointer even when the processor moves on.
    const auto convolver = processor != nullptr ? processor->getCurrentConvolver(channel) : nullptr;
    if (convolver == nullptr || convolver->getSampleRate() <= 0.0)
        return;
    const auto& response = convolver->getPreparedResponse();
    const auto length = static_cast<std::size_t>(response.getNumSamples());
    if (length == 0 || response.getNumChannels() == 0)
        return;

    const auto* samples = response.getReadPointer(0);
    const auto shouldStop = [this] { return threadShouldExit(); };
    // A response shorter than the first pass still gets one bin per sample.
    auto bins = std::min<std::size_t>(firstPassBins, length);
    float top = rangeTopDb.load();
    // Bins double while each can still hold a sample: 300 samples give passes of 64, 128 and 256,
    // and 40 samples give a single pass of 40.
    for (bool firstPass = true; bins <= length && ! threadShouldExit(); bins *= 2, firstPass = false)
    {
        Thumbnail thumbnail;
        if (! buildPass(samples, length, bins, firstPass, top, thumbnail, shouldStop))
            return;
        rangeTopDb = top;
        publish(std::move(thumbnail));
        // Pauses only when another pass follows; a stop request wakes the thread early.
        if (bins * 2 <= length)
            wait(5);
    }
}
} // namespace cnv
