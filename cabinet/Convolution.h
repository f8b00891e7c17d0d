#pragma once

#include "cabinet/FftConvolver.h"
#include "concurrency/BackgroundCommandQueue.h"
#include "dsp/EngineCrossfade.h"
#include "concurrency/YieldingSpinLock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace cnv
{
// Convolution processor whose impulse response can be replaced at any time from the audio
// thread without waiting: the new engine is built on the process-wide "Background command
// queue" thread at the processing rate, handed over through a one-place slot and crossfaded in
// over 50 ms; the retired engine goes back to that thread to be deleted. Zero latency; at most
// two channels.
class Convolution
{
public:
    struct CommandQueueTraits
    {
        static constexpr std::size_t payloadBytes = 400;
        static constexpr int capacity = 1000;
        static constexpr auto postMode = obx::concurrency::CommandPostMode::neverWait;
        static const char* threadName() { return "Background command queue"; }
    };
    using CommandQueue = obx::concurrency::BackgroundCommandQueue<CommandQueueTraits>;
    using Command = CommandQueue::Command;

    // One convolver per channel, both partitioned for the same rate and block size.
    struct Engine
    {
        std::array<FftConvolver, 2> convolvers;
    };

    class EngineQueue;
    // The two kinds of command the queue runs for a convolution.
    class LoadCommand;
    class DeleteCommand;

    Convolution();
    ~Convolution();

    Convolution(const Convolution&) = delete;
    Convolution& operator=(const Convolution&) = delete;

    // Builds the engine for the spec on the calling thread and installs it without a fade.
    // Not to be called while the audio thread processes this instance.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void prepareEngine(const juce::dsp::ProcessSpec& spec);

    // Audio thread safe: never waits, never allocates. Mono use: only the first channel, no
    // trimming, no normalisation.
    void loadImpulseResponse(juce::AudioBuffer<float>&& response, double sampleRate);
    void loadImpulseResponse(
        juce::AudioBuffer<float>&& response, double sampleRate, bool stereo, bool trim, bool normalise);

    // Processes the first min(2, channels of both blocks, prepared channels) channels; the
    // output block must be at least as long as the input. Input and output may be the same
    // memory. Does nothing before the first prepare.
    void process(const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output) noexcept;
    void process(float* channel, int numSamples) noexcept;

    // Cuts a running fade and leaves the current engine silent until the next prepare or the
    // next response. Not to be called while the audio thread processes this instance.
    void reset();

    static void resetEngine(Engine& engine);

    // Clears what one channel's convolvers remember of earlier input, in the engines that play
    // now: a channel that was left unfed starts again from silence. Audio thread.
    void clearChannelHistory(int channel) noexcept;

    int getCrossfadeLength() const noexcept { return crossfade.getRampLength(); }
    bool isCrossfading() const noexcept { return crossfade.isRunning(); }

private:
    void installPendingEngine() noexcept;
    void retirePreviousEngine() noexcept;
    void retireEngine(std::unique_ptr<Engine> engine) noexcept;
    void postParkedDelete() noexcept;
    void processChunk(const float* const* inputs, float* const* outputs, int numChannels, int numSamples) noexcept;

    std::shared_ptr<CommandQueue> commandQueue;
    std::shared_ptr<EngineQueue> engineQueue;
    std::unique_ptr<Engine> previousEngine;
    std::unique_ptr<Engine> currentEngine;
    obx::dsp::EngineCrossfade crossfade;
    Command parkedDelete; // a retired engine whose delete could not be posted yet
    bool active = false;
};

// Builds engines for one convolution: keeps the latest response and the spec, turns a loaded
// response into an engine on the queue thread and offers the newest engine to the audio thread.
class Convolution::EngineQueue : public std::enable_shared_from_this<Convolution::EngineQueue>
{
public:
    explicit EngineQueue(CommandQueue& queue);
    ~EngineQueue();

    // Audio thread: parks a load command (replacing one parked earlier) and tries to post it.
    void loadImpulseResponse(
        juce::AudioBuffer<float>&& response, double sampleRate, bool stereo, bool trim, bool normalise) noexcept;
    // Audio thread: posts a parked load command; true when nothing stays parked.
    bool postParkedCommand() noexcept;

    // Responses are resampled by at most this factor either way; a rate further from the
    // processing rate is refused like a failed build.
    static constexpr double maximumRateRatio = 16.0;

    // Queue thread (or a preparing thread draining the queue): builds an engine from the
    // response and puts it into the hand-over slot, then keeps the response for later prepares.
    // A build that fails leaves both the slot and the stored response as they were.
    void setImpulseResponse(
        juce::AudioBuffer<float>&& response, double sampleRate, bool stereo, bool trim, bool normalise) noexcept;

    // Preparing thread: stores the spec and puts an engine for it into the hand-over slot;
    // false when none could be built for it.
    bool setProcessSpec(const juce::dsp::ProcessSpec& spec) noexcept;

    // One attempt; empty when nothing waits or the slot is busy.
    std::unique_ptr<Engine> tryTakeEngine() noexcept { return handOver.tryTake(); }

    // Drops leading and trailing samples below -80 dB (counted over all channels).
    static juce::AudioBuffer<float> trimImpulseResponse(const juce::AudioBuffer<float>& response);

private:
    // Null when the response's rate is too far from the processing rate. Caller holds the mutex.
    std::unique_ptr<Engine> makeEngine(
        const juce::AudioBuffer<float>& response, double responseRate, bool normalise) const;

    CommandQueue& queue;
    juce::dsp::ProcessSpec spec { 44100.0, 128, 2 };
    juce::AudioBuffer<float> response;
    // The default response, a unit impulse, is the same at every rate: 0 means "at the
    // processing rate", so it is neither resampled nor scaled and the engine passes the signal.
    double responseRate = 0.0;
    bool normalise = false;
    obx::concurrency::HandOverSlot<Engine> handOver;
    mutable std::mutex mutex;
    Command parkedCommand;
};
} // namespace cnv
