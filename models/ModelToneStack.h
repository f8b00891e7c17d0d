#pragma once

#include "concurrency/MessageThreadMailbox.h"
#include "models/ToneStackFilter.h"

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
// beyond its reserved capacity, and the message thread deletes them. Rebuilds and deletions are
// left in the owner's message-thread mailbox, which changes off the message thread (automation
// may call from the audio thread) and the audio thread reach with a flag, never a message.
template <typename SampleType>
class ModelToneStack
{
public:
    static constexpr int maxStackType = lastToneStackType;

    // More filters than this are in flight only while the audio thread is stalled; the oldest
    // (inaudible) ones are then dropped by the rebuild.
    static constexpr int maxFiltersInFlight = 32;

    // A null mailbox gives the tone stack one of its own.
    explicit ModelToneStack(std::shared_ptr<obx::concurrency::MessageThreadMailbox> mailbox = {});
    ~ModelToneStack();

    ModelToneStack(const ModelToneStack&) = delete;
    ModelToneStack& operator=(const ModelToneStack&) = delete;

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

    // Message thread: builds the filter a change asked for and deletes faded filters, now.
    void deliverPendingWork() { housekeeping.deliverNow(); }
    bool hasPendingWork() const noexcept { return housekeeping.isWaiting(); }
    const std::shared_ptr<obx::concurrency::MessageThreadMailbox>& getMailbox() const noexcept
    {
        return housekeeping.getMailbox();
    }

    int getNumFilters() const;
    int getNumRetiredFilters() const;

private:
    using FilterList = std::vector<std::unique_ptr<ToneStackFilter>>;

    void requestRebuild();
    void doPendingWork();
    void rebuild();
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
    // Last: gone before the lists it works on.
    obx::concurrency::MessageThreadMailbox::Slot housekeeping;
};

extern template class ModelToneStack<float>;
} // namespace nmdl
