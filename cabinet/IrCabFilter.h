#pragma once

#include "cabinet/CabSet.h"
#include "cabinet/Convolution.h"
#include "cabinet/CutFilter.h"
#include "cabinet/FractionalDelay.h"
#include "concurrency/MessageThreadMailbox.h"
#include "concurrency/YieldingSpinLock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace ircab
{
// The speaker-cabinet stage: two virtual microphones in front of one cabinet. Each microphone
// mixes one impulse response from the cab set by its type, distance and position, convolves
// with it, and is levelled and optionally inverted. In stereo mode the two microphones are
// panned into a pair with a fractional delay per side; in dual-mono mode they run as two mono
// chains with the first microphone's settings and its pan as a balance. Low cut, high cut and
// output gain follow on each side.
//
// Every setter may be called from any thread. Mixes run on the calling thread (or on the
// thread already mixing, which picks the request up), never on the audio thread's process
// call, which takes a finished mix with a single try of a short lock. Listeners are called on
// the message thread.
class IrCabFilter
{
public:
    // Told about microphone changes; always called on the message thread.
    class Listener
    {
    public:
        virtual void micChanged(IrCabFilter& stage, int mic, int key) = 0;
        virtual void distanceChanged(IrCabFilter& stage, int mic, int distance) = 0;
        virtual void positionChanged(IrCabFilter& stage, int mic, int position) = 0;

    protected:
        ~Listener() = default;
    };

    // The four responses a microphone mixes (rows by distance, responses by position) and
    // their integer-percent weights.
    struct MixKey
    {
        int key = -1;
        int lowerRow = 0;
        int lowerRowWeight = 0;
        int upperRow = 0;
        int upperRowWeight = 0;
        int lowerPosition = 0;
        int lowerPositionWeight = 0;
        int upperPosition = 0;
        int upperPositionWeight = 0;

        bool operator==(const MixKey&) const = default;
    };

    // Notifications go through the owner's message-thread mailbox (a null one: the stage's own).
    explicit IrCabFilter(std::shared_ptr<obx::concurrency::MessageThreadMailbox> mailbox = {});
    virtual ~IrCabFilter();

    IrCabFilter(const IrCabFilter&) = delete;
    IrCabFilter& operator=(const IrCabFilter&) = delete;

    // Reads a cab set from stored bytes (a zlib stream when the sizes differ). On success the
    // set replaces the current one and both microphones are mixed again; a damaged set is
    // refused with its error text and the current set stays.
    juce::String loadCabSet(const void* data, int storedSize, int uncompressedSize);

    // Not while the audio thread processes.
    void prepare(double sampleRate, int maximumBlockSize);
    void reset();

    // Audio thread. Reads channel 0 (and 1) of the input and writes channel 0 (and 1) of the
    // output; both may be the same memory.
    void process(const juce::dsp::AudioBlock<const float>& input, const juce::dsp::AudioBlock<float>& output) noexcept;

    void setEnabled(float value) noexcept { enabled.store(value > 0.5f, std::memory_order_relaxed); }
    void setStereo(float value);
    void setMic(int mic, int key, Listener* leaveOut);
    void setDistance(int mic, int distance, Listener* leaveOut);
    void setPosition(int mic, int position, Listener* leaveOut);
    void setLevel(int mic, int level) noexcept;
    void setPan(int mic, int pan) noexcept;
    void setPhaseInvert(int mic, float value) noexcept;
    void setDelay(int mic, int milliseconds) noexcept;
    void setLowCut(int mic, float hz) noexcept;
    void setHighCut(int mic, float hz) noexcept;
    void setMakeup(float decibels) noexcept;
    void setOutputTrim(float factor) noexcept { outputTrim.store(factor, std::memory_order_relaxed); }
    void updateOutputGains() noexcept;

    // Mixes the microphone's response and leaves it for the audio thread. Without force the
    // mix is skipped when its responses and weights are those of the last mix.
    void updateMicIr(int mic, bool force);

    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    // Who is registered now (tests check that views come and go without leaving any behind).
    std::vector<Listener*> getListeners() const;

    // Queue a notification for every listener but leaveOut; delivered on the message thread.
    void notifyMicChanged(Listener* leaveOut, int mic) noexcept;
    void notifyDistanceChanged(Listener* leaveOut, int mic) noexcept;
    void notifyPositionChanged(Listener* leaveOut, int mic) noexcept;

    // Message thread: delivers queued notifications now instead of from the message loop.
    void deliverPendingNotifications();
    const std::shared_ptr<obx::concurrency::MessageThreadMailbox>& getMailbox() const noexcept
    {
        return notifier->getMailbox();
    }

    // Which responses a microphone at (distance, position), both 0..100, mixes from a grid of
    // numRows distance rows with numPositions responses each.
    static MixKey makeMixKey(int key, int numRows, int numPositions, int distance, int position) noexcept;

    int getNumMics() const noexcept { return micCount; }
    int getMicKey(int mic) const noexcept;
    int getDistance(int mic) const noexcept;
    int getPosition(int mic) const noexcept;
    bool isEnabled() const noexcept { return enabled.load(std::memory_order_relaxed); }
    bool isStereo() const noexcept { return stereo.load(std::memory_order_relaxed); }
    float getOutputTrim() const noexcept { return outputTrim.load(std::memory_order_relaxed); }
    float getMakeup() const noexcept { return makeup.load(std::memory_order_relaxed); }
    // Targets of a microphone's level and of its gains into the left (side 0) and right side.
    float getLevelGain(int mic) const noexcept
    {
        return isValidMic(mic) ? level[static_cast<std::size_t>(mic)].target.load() : 0.0f;
    }
    float getPanGain(int mic, int side) const noexcept
    {
        return isValidMic(mic) ? pan[static_cast<std::size_t>(mic)][static_cast<std::size_t>(side & 1)].target.load()
                               : 0.0f;
    }
    bool isPolarityInverted(int mic) const noexcept
    {
        return isValidMic(mic) && polarity[static_cast<std::size_t>(mic)].load();
    }
    float getDelayTime(int mic) const noexcept
    {
        return isValidMic(mic) ? delay[static_cast<std::size_t>(mic)]->getDelayTime() : 0.0f;
    }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    std::shared_ptr<const CabSet> getCabSet() const { return cabSet.load(); }
    // Filters of the output sides (0 left, 1 right).
    const CutFilter& getLowCut(int side) const noexcept { return *lowCut[static_cast<std::size_t>(side & 1)]; }
    const CutFilter& getHighCut(int side) const noexcept { return *highCut[static_cast<std::size_t>(side & 1)]; }

private:
    static constexpr int micCount = 2;

    // A gain ramp whose target any thread may set; the audio thread follows it.
    struct GainRamp
    {
        explicit GainRamp(float initial) : target(initial), value(initial) {}

        void setTarget(float gain) noexcept { target.store(gain, std::memory_order_relaxed); }
        void followTarget() noexcept { value.setTargetValue(target.load(std::memory_order_relaxed)); }
        void prepare(int rampLength);
        void fill(float* gains, int numSamples) noexcept;
        void apply(float* samples, int numSamples) noexcept;
        void skip(int numSamples) noexcept { value.skip(numSamples); }
        bool isSmoothing() const noexcept { return value.isSmoothing(); }
        float current() const noexcept { return value.getCurrentValue(); }
        float next() noexcept { return value.getNextValue(); }

        std::atomic<float> target;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> value;
    };

    struct PendingResponse
    {
        juce::AudioBuffer<float> response;
        double sampleRate = 0.0;
        bool waiting = false;
    };

    enum NoticeKind
    {
        micNotice,
        distanceNotice,
        positionNotice,
        numNoticeKinds
    };

    struct Notice
    {
        bool due = false;
        Listener* leaveOut = nullptr;
    };

    static bool isValidMic(int mic) noexcept { return mic >= 0 && mic < micCount; }

    void runRequestedMixes();
    void mixMicrophone(int mic, bool force);
    juce::AudioBuffer<float> mixResponse(const CabSet& set, const MixKey& mixKey);
    void publishResponse(int mic, juce::AudioBuffer<float>&& response, double rate);

    void postNotice(NoticeKind kind, Listener* leaveOut, int mic) noexcept;
    void deliverNotices();

    void handOverPendingResponses() noexcept;
    void clearModePaths() noexcept;
    void processChunk(
        const float* in0, const float* in1, float* out0, float* out1, int numSamples, bool stereoMode) noexcept;

    std::atomic<bool> enabled { true };
    double sampleRate = 0.0;
    int blockSize = 0;
    std::array<std::atomic<int>, micCount> micKey { -1, -1 };
    std::array<std::atomic<int>, micCount> distance { 0, 0 };
    std::array<std::atomic<int>, micCount> position { 0, 0 };

    // Mixing: one mix at a time. A thread that finds the lock taken leaves its request to the
    // thread holding it, which serves every request before it lets go; nobody waits, and the
    // audio thread's process call never touches it.
    obx::concurrency::YieldingSpinLock mixLock;
    std::atomic<unsigned> mixRequests { 0 };
    juce::AudioBuffer<float> mixScratch;
    std::array<MixKey, micCount> lastMixKey {};

    std::atomic<std::shared_ptr<const CabSet>> cabSet;
    std::atomic<double> setGain { 0.0 };
    std::atomic<float> outputTrim { 1.0f };
    std::atomic<bool> stereo { true };

    // Guards only the pending slots: the mixing thread swaps a response in, the audio thread
    // makes one attempt per block to take them.
    obx::concurrency::YieldingSpinLock pendingLock;
    std::array<PendingResponse, micCount> pending;

    std::array<cnv::Convolution, micCount> convolution;
    std::array<GainRamp, micCount> level { GainRamp(1.0f), GainRamp(1.0f) };
    std::array<GainRamp, micCount> outputGain { GainRamp(1.0f), GainRamp(1.0f) };
    std::atomic<float> makeup { 0.0f };
    // Per microphone: gain into the left and into the right side.
    std::array<std::array<GainRamp, 2>, micCount> pan { { { GainRamp(0.5f), GainRamp(0.5f) },
        { GainRamp(0.5f), GainRamp(0.5f) } } };
    std::array<std::atomic<bool>, micCount> polarity { false, false };
    std::array<std::unique_ptr<FractionalDelay>, 2> delay;
    std::array<std::unique_ptr<CutFilter>, 2> lowCut;
    std::array<std::unique_ptr<CutFilter>, 2> highCut;
    std::unique_ptr<CutFilter> dualMonoLowCut;
    std::unique_ptr<CutFilter> dualMonoHighCut;
    juce::AudioBuffer<float> processScratch;
    bool processedInStereo = true; // the mode of the last block, audio thread only

    mutable juce::CriticalSection listenerLock;
    juce::ListenerList<Listener> listeners;
    obx::concurrency::YieldingSpinLock noticeLock;
    std::array<std::array<Notice, micCount>, numNoticeKinds> notices {};
    std::unique_ptr<obx::concurrency::MessageThreadMailbox::Slot> notifier;
};
} // namespace ircab
