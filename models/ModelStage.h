#pragma once

#include "models/AmpCommandQueue.h"
#include "models/EqFilter.h"
#include "models/VelModelFilter.h"

#include <atomic>
#include <memory>

namespace nmdl
{
// The neural part of the amplifier stage: the model filter, a 5 Hz high-pass after it and, in a
// stand-alone application, a clip to +-1. Holds the process-wide command queue for the filter.
class ModelStage
{
public:
    ModelStage();
    // Lets the command queue go first (the last user stops its thread, waiting for a running
    // command), then deletes the model filter with its engines on this thread.
    ~ModelStage();

    ModelStage(const ModelStage&) = delete;
    ModelStage& operator=(const ModelStage&) = delete;

    void prepare(double sampleRate, int maximumBlockSize);

    // Audio thread, in place, at most the prepared block size.
    void process(float* samples, int numSamples) noexcept;

    // Any thread: the morph position the engine gets with every block, 0 to 1.
    void setMorphPosition(float position) noexcept { morphPosition.store(position); }
    float getMorphPosition() const noexcept { return morphPosition.load(); }

    VelModelFilter& getModelFilter() noexcept { return *modelFilter; }
    bool clipsOutput() const noexcept { return clipOutput; }

private:
    bool clipOutput;
    std::atomic<float> morphPosition { 1.0f };
    EqFilter highPass;
    double sampleRate = 48000.0;
    int blockSize = 1024;
    std::unique_ptr<VelModelFilter> modelFilter;
    std::shared_ptr<AmpCommandQueue> commandQueue; // released before the filter goes
};
} // namespace nmdl
