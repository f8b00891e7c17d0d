#pragma once

#include "models/AmpCommandQueue.h"
#include "dsp/EngineCrossfade.h"
#include "concurrency/YieldingSpinLock.h"

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <mutex>

namespace nmdl
{
class ModelEngine;

// The 50 ms engine crossfade, shared with the cabinet's convolution.
using EngineCrossfade = obx::dsp::EngineCrossfade;

// Runs the current model engine on the amplifier's mono signal and changes engines without a
// gap: a new engine is built on the shared command queue's thread, handed over through a
// one-place slot, and crossfaded in over 50 ms while the previous one fades out; the previous
// engine then goes back to the command thread to be deleted.
class VelModelFilter
{
public:
    using CommandQueue = AmpCommandQueue;
    using Command = CommandQueue::Command;

    class EngineQueue;
    class ModelPair;
    // The two kinds of command this filter posts to the command queue.
    class LoadModelCommand;
    class DeleteEngineCommand;

    // The queue must outlive this filter (the amplifier's model stage holds it).
    explicit VelModelFilter(CommandQueue& queue);
    // Deletes both engines on the calling thread.
    ~VelModelFilter();

    VelModelFilter(const VelModelFilter&) = delete;
    VelModelFilter& operator=(const VelModelFilter&) = delete;

    // Not while a block is processed. Runs every waiting command of the shared queue, ends a
    // running fade and re-prepares the pending and current engines for the spec.
    void prepare(const juce::dsp::ProcessSpec& spec);

    // Audio thread, one channel; input and output may be the same memory. Passes the block
    // unchanged while there is no engine (or before the first prepare).
    void process(const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output,
        float morphPosition) noexcept;
    void process(const float* input, float* output, int numSamples, float morphPosition) noexcept;

    // Audio thread, before process: may the engines render their model pairs in parallel.
    void setParallelRender(bool shouldRenderInParallel) noexcept;

    EngineQueue& getEngineQueue() noexcept { return *engineQueue; }

    bool hasEngine() const noexcept { return currentEngine != nullptr; }
    bool isCrossfading() const noexcept { return crossfade.isRunning(); }
    int getCrossfadeLength() const noexcept { return crossfade.getRampLength(); }

private:
    void processChunk(const float* input, float* output, int numSamples, float morphPosition) noexcept;
    void installEngine(std::unique_ptr<ModelEngine> engine) noexcept;
    void retirePreviousEngine() noexcept;

    CommandQueue* commandQueue;
    std::shared_ptr<EngineQueue> engineQueue;
    std::unique_ptr<ModelEngine> previousEngine; // fading out
    std::unique_ptr<ModelEngine> currentEngine;  // fading in or running alone
    EngineCrossfade crossfade;
};

// Builds the engines of one model filter. Load commands refer to it weakly, so a command that
// outlives its filter does nothing.
class VelModelFilter::EngineQueue : public std::enable_shared_from_this<VelModelFilter::EngineQueue>
{
public:
    explicit EngineQueue(CommandQueue& queue);
    ~EngineQueue();

    EngineQueue(const EngineQueue&) = delete;
    EngineQueue& operator=(const EngineQueue&) = delete;

    // Audio thread: wraps the data into a load command and posts it (waiting for the queue's
    // lock). A command that does not fit stays parked, replacing an older parked one.
    void loadModel(std::unique_ptr<juce::MemoryBlock> data, float gainDb) noexcept;
    // Audio thread: posts a parked load command; true when nothing stays parked.
    bool postParkedCommand() noexcept;

    // Command thread (or a preparing thread draining the queue): builds an engine from the
    // data and puts it into the pending slot; a failed build empties the slot. Never throws.
    void setModelData(std::unique_ptr<juce::MemoryBlock> data, float gainDb) noexcept;

    // Preparing thread: new engines follow the spec; a pending engine is re-prepared for it.
    void setProcessSpec(const juce::dsp::ProcessSpec& spec);

    // Audio thread, one attempt: empty when nothing waits or the slot is busy.
    std::unique_ptr<ModelEngine> tryTakeEngine() noexcept;

private:
    // The engine for modelData and spec, or none when the data cannot be read or the engine
    // cannot be made (allocation failures included). Caller holds buildMutex.
    std::unique_ptr<ModelEngine> buildEngine(float gainDb) const noexcept;

    CommandQueue& queue;
    juce::dsp::ProcessSpec spec { 44100.0, 128, 2 };
    std::unique_ptr<juce::MemoryBlock> modelData; // the data of the build in progress
    obx::concurrency::HandOverSlot<ModelEngine> pendingEngine;
    std::mutex buildMutex;
    Command parkedCommand; // a load command that did not fit into the queue
};
} // namespace nmdl
