#pragma once

#include <atomic>
#include <memory>
#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include "dsp/FftImpl.h"
#include "look/FrameAverager.h"

namespace cmn
{
// Turns audio offered on the audio thread into an averaged magnitude spectrum on its own
// "analyzer" thread, for display clients that draw it as a path. The audio thread only copies
// into a one-second ring (it is the ring's only writer); windowing, transform and averaging run
// on the analyser thread. Without audio the thread analyses a frame of silence about once per
// idle timeout, so the spectrum decays to zero, and otherwise sleeps on an event.
template <typename FloatType>
class FftAnalyser
    : public juce::Thread
    , public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FftAnalyser>;

    enum Flags : uint32_t
    {
        spectrumAnalysis = 4,
        peakHold = 8,
        rmsLevelMode = 0x10,
        peakLevelMode = 0x20
    };

    // Level mode measures at most this many channels.
    static constexpr int maxLevelChannels = 8;
    static constexpr int levelBlockLength = 1024;
    // The lowest frequency a logarithmic axis starts at: frequencies at or below it map to the
    // left edge, and a smaller minimum is raised to it.
    static constexpr float lowestAxisFrequency = 0.01f;

    // One display's registration; it keeps the analyser alive while it exists.
    class Client
    {
    public:
        ~Client();

        // Rebuilds the path from the averaged spectrum; false once the client has been removed.
        bool createSpectrumPath(juce::Path& path, const juce::Rectangle<int>& area, float cornerRadius, float minFreq,
            float maxFreq, float bottomDb, float topDb);
        // Whether a frame was analysed since the last call.
        bool takeUpdated() noexcept { return updated.exchange(false); }

    private:
        friend class FftAnalyser;
        explicit Client(FftAnalyser& owner);

        FftAnalyser* analyser;
        std::atomic<bool> updated { false };
        Ptr reference;
    };

    explicit FftAnalyser(uint32_t flags = spectrumAnalysis | peakHold);
    ~FftAnalyser() override;

    // Stops the thread, sizes everything for the rate and restarts the thread (spectrum mode).
    void prepare(double sampleRate, int blockSize);
    // Stops the thread (waiting at most 1000 ms).
    void stop();

    // Audio thread: offers one block; a block that does not fit is dropped, nothing waits.
    void pushSamples(const juce::AudioBuffer<FloatType>& buffer, int firstChannel, int numChannels);

    void createSpectrumPath(juce::Path& path, const juce::Rectangle<int>& area, float cornerRadius, float minFreq,
        float maxFreq, float bottomDb, float topDb);

    std::unique_ptr<Client> addClient();
    bool hasDisplayClient() const noexcept { return numClients.load() > 0; }

    int getFrameSize() const noexcept { return frameSize; }
    int getIdleTimeoutMs() const noexcept { return idleTimeoutMs; }
    int getRingCapacity() const noexcept { return ring.getNumSamples(); }
    int getNumWaitingSamples() const noexcept { return fifo.getNumReady(); }
    float getLevelDb() const noexcept { return level.load(); }
    // Copies of the averaged spectrum and the held peaks (N values each).
    std::vector<float> copyAverageSpectrum();
    std::vector<float> copyPeaks();
    // How often the thread has woken without a frame to analyse.
    int getNumIdleWakeups() const noexcept { return idleWakeups.load(); }

    void run() override;

private:
    void readFrame();
    void analyseFrame();
    void pushLevels(const juce::AudioBuffer<FloatType>& buffer, int firstChannel, int numChannels);
    static int freeSpace(const juce::AbstractFifo& fifo) noexcept;

    bool skipNextFrame = true;
    const uint32_t flags;
    juce::WaitableEvent dataEvent;
    juce::CriticalSection spectrumLock;
    float sampleRate = 0.0f;
    FftImpl transform;
    std::vector<float> realParts, imagParts;
    juce::AudioBuffer<float> magnitudes;
    juce::AbstractFifo fifo { 9600 };
    juce::AudioBuffer<float> ring;
    // The ring's memory, shared by the writer and the reader through raw access only: the
    // buffer object's own bookkeeping must not be touched from two threads.
    float* ringData = nullptr;
    juce::AudioBuffer<float> frame;
    int frameSize = 0;
    FrameAverager spectrumAverager;
    juce::AudioBuffer<float> peak;
    std::unique_ptr<juce::dsp::WindowingFunction<float>> window;
    juce::AbstractFifo levelFifo { 9600 };
    juce::AudioBuffer<float> levelRing;
    juce::AudioBuffer<float> levelBlock;
    int levelBlockSize = 0;
    std::atomic<juce::int64> lastActivity { 0 };
    int idleTimeoutMs = 100;
    std::atomic<float> level { -100.0f };
    FrameAverager levelAverager;
    juce::Array<Client*> clients;
    juce::CriticalSection clientsLock;
    std::atomic<int> numClients { 0 };
    std::atomic<bool> discardWaiting { false };
    std::atomic<int> idleWakeups { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE(FftAnalyser)
    JUCE_DECLARE_NON_COPYABLE(FftAnalyser)
};

extern template class FftAnalyser<float>;
}
