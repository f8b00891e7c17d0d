#pragma once

#include "models/ToneStackFilter.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

namespace nmdl
{
// The circuit-model core of the tone controls. Every pot or type change builds a new circuit
// filter on the message thread; the audio thread cross-fades it in over 5 ms while the older
// filters fade out, and then drops them.
//
// The audio thread neither allocates nor frees: it moves faded filters into a list it never grows
// beyond its reserved capacity, and the message thread deletes them. Changes that arrive off the
// message thread (automation may call from the audio thread) only raise a flag, which the message
// thread's timer turns into the rebuild, so the audio thread never posts a message.
template <typename SampleType>
class ModelToneStack
    : public juce::AsyncUpdater
    , private juce::Timer
{
public:
    static constexpr int maxStackType = lastToneStackType;

    // More filters than this are in flight only while the audio thread is stalled; the oldest
    // (inaudible) ones are then dropped by the rebuild.
    static constexpr int maxFiltersInFlight = 32;

    ModelToneStack();
    ~ModelToneStack() override;

    // 0 = four-band equaliser, 1 to 25 = circuit type; anything else is taken as 0.
    void setStackType(int type);
    int getStackType() const noexcept { return stackType.load(std::memory_order_relaxed); }

    // Pot positions, nominally 0 to 1; each change requests a rebuild.
    void setBass(double position);
    void setMiddle(double position);
    void setTreble(double position);
    double getBass() const noexcept { return bass.load(std::memory_order_relaxed); }
    double getMiddle() const noexcept { return middle.load(std::memory_order_relaxed); }
    double getTreble() const noexcept { return treble.load(std::memory_order_relaxed); }

    void prepareFilters(double sampleRate, int blockSize);

    // Audio thread: drops faded-out filters (never the last one) and runs the rest, newest first.
    void processFilters(SampleType* samples, int numSamples) noexcept;

    void handleAsyncUpdate() override;

    int getNumFilters() const;
    int getNumRetiredFilters() const;

private:
    using FilterList = std::vector<std::unique_ptr<ToneStackFilter>>;

    void requestRebuild();
    void timerCallback() override;
    std::unique_ptr<ToneStackFilter> buildFilter(int type, double sampleRate, int blockSize) const;
    void deleteRetiredFilters();
    static FilterList makeEmptyList();

    juce::CriticalSection listLock;
    FilterList filters; // newest first
    FilterList retired; // faded out by the audio thread, deleted on the message thread
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> blockSize { 0 };
    std::atomic<int> stackType { 0 };
    std::atomic<double> bass { 0.5 }, middle { 0.5 }, treble { 0.5 };
    std::atomic<bool> rebuildRequested { false };
};

extern template class ModelToneStack<float>;
} // namespace nmdl
