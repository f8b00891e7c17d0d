#pragma once

#include "cabinet/FftConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace cnv
{
// Convolves one or two channels with an impulse response loaded from outside at any time: a
// loader thread builds trimmed, resampled and normalised convolvers, and each side crossfades
// from its old convolver to the new one over 50 ms. The gain is computed and reported, never
// applied: the owner multiplies it in.
class IRProcessor
{
public:
    // What a load takes. gainDb of -120 or below asks for the automatic gain.
    struct Response
    {
        juce::String name;
        juce::String sourceText;
        std::int32_t infoValue = 0;
        double sampleRate = 0.0;
        float gainDb = automaticGainDb;
        std::shared_ptr<const juce::AudioBuffer<float>> samples;
    };

    using Callback = std::function<void()>;
    using AbortTest = FftConvolver::AbortTest;

    static constexpr float automaticGainDb = -120.0f;
    static constexpr double fadeSeconds = 0.05;

    // numSides is 1 or 2; side i processes channel i of the blocks it is given.
    explicit IRProcessor(int numSides);
    virtual ~IRProcessor();

    IRProcessor(const IRProcessor&) = delete;
    IRProcessor& operator=(const IRProcessor&) = delete;

    // Sets the rate and the largest block of process() and sizes every buffer. A response loaded
    // before is built again for them on this thread and installed without a fade. Not to be
    // called while another thread is inside process().
    void prepare(double sampleRate, int blockSize);

    // Queues a load on the loader thread; a null response clears. The callback (may be empty)
    // is posted to the message thread when the load has been installed.
    void load(std::shared_ptr<const Response> response, Callback onLoaded = {});
    void clear(Callback onCleared = {}) { load(nullptr, std::move(onCleared)); }

    // The load itself, as the loader thread runs it, on the calling thread. Returns false when
    // abortTest stopped it: then nothing was installed and no callback posted.
    bool runLoad(std::shared_ptr<const Response> response, const Callback& onLoaded, const AbortTest& abortTest);

    // Audio thread: convolves channel i with side i in place, in chunks of the prepared block
    // size. Never allocates or frees; holds a side's lock while it processes that side's channel.
    void process(float* const* channels, int numChannels, int numSamples) noexcept;
    void process(juce::AudioBuffer<float>& buffer) noexcept
    {
        process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
    }

    int getNumSides() const noexcept { return static_cast<int>(sides.size()); }
    // Channels of the last loaded response clamped to 0..2; -1 after a clear.
    int getChannelMode() const noexcept { return channelMode.load(); }
    float getGainDb() const noexcept { return gainDb.load(); }
    float getGain() const noexcept { return linearGain.load(); }
    double getSampleRate() const noexcept;
    int getBlockSize() const noexcept;

    // Side 0's current response as prepared: its length, its rate (0 when there is none) and its
    // duration in seconds.
    int getResponseLength() const;
    double getResponseSampleRate() const;
    double getResponseDuration() const;
    // The current convolver of a side (its prepared response holds the samples), or null. The
    // pointer keeps it alive after the side has moved on.
    std::shared_ptr<const FftConvolver> getCurrentConvolver(int side) const;

    // The automatic gain: 0.15 x min(1 / sqrt(energy), 1) of channel 0, with two channels the
    // smaller of channels 0 and 1; 0.15 for a silent channel.
    static float computeAutomaticGain(const juce::AudioBuffer<float>& response) noexcept;
    // Linear gain for a response's gainDb (automatic at -120 dB and below, 0 at -100 and below).
    static float computeGain(const Response& response) noexcept;
    static float gainToDb(float gain) noexcept;

    // The convolver a load builds for one channel of a response, not yet prepared: trim at -80 dB
    // and normalisation on, the name, source text and info value copied.
    static std::unique_ptr<FftConvolver> makeConvolver(const Response& response, int channel);

private:
    class Side;
    class LoaderThread;

    struct Request
    {
        std::shared_ptr<const Response> response;
        Callback onLoaded;
    };

    std::vector<std::shared_ptr<FftConvolver>> buildConvolvers(
        const Response& response, double rate, int blockSize, const AbortTest& abortTest) const;
    void releaseFinishedConvolvers();
    bool runNextRequest(const AbortTest& abortTest);

    std::vector<std::unique_ptr<Side>> sides;
    juce::CriticalSection lock; // guards the rate, block size and the last response
    double sampleRate = 0.0;
    int blockSize = 0;
    std::shared_ptr<const Response> lastResponse;
    std::atomic<int> channelMode { 0 };
    std::atomic<float> gainDb { automaticGainDb };
    std::atomic<float> linearGain { 0.0f };

    std::mutex loadMutex; // one load (or prepare) at a time
    std::mutex requestsMutex;
    std::deque<Request> requests;
    std::unique_ptr<LoaderThread> loader;
};
} // namespace cnv
