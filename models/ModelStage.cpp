/*
 * Runs a block through the model filter, then the high-pass, then the optional clip, all in the
 * caller's buffer. prepare() hands both filters the same single-channel spec.
 */
#include "models/ModelStage.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace nmdl
{
ModelStage::ModelStage()
    : clipOutput(juce::JUCEApplicationBase::getInstance() != nullptr)
    , highPass(EqFilter::highPass, 6, 5.0f, 0.707f, 0.0f)
    , commandQueue(AmpCommandQueue::getShared())
{
    // Built in the body because modelFilter is declared before commandQueue: in the initialiser
    // list it would be constructed while the queue pointer was still unset.
    modelFilter = std::make_unique<VelModelFilter>(*commandQueue);
}

ModelStage::~ModelStage()
{
    commandQueue.reset();
    modelFilter.reset();
}

void ModelStage::prepare(double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = maximumBlockSize;
    // A negative size would wrap when made unsigned, -1 becoming 4294967295.
    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32>(std::max(0, blockSize)), 1 };
    modelFilter->prepare(spec);
    highPass.prepare(spec);
}

void ModelStage::process(float* samples, int numSamples) noexcept
{
    modelFilter->process(samples, samples, numSamples, morphPosition.load(std::memory_order_relaxed));
    highPass.process(samples, numSamples);
    if (clipOutput)
        juce::FloatVectorOperations::clip(samples, samples, -1.0f, 1.0f, numSamples);
}
} // namespace nmdl
