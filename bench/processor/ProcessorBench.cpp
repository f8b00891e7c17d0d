/*
 * Times the plug-in processor's block callback at three block sizes: alone, with meter clients
 * attached, and with a parameter moving as well. One shared routine prepares a processor, runs it
 * past its start-up, then times repeated calls on a single stereo buffer.
 */
#include <benchmark/benchmark.h>

#include "processor/ObsidianoxProcessor.h"

namespace
{
constexpr double sampleRate = 48000.0;

// The framework's own cost per block with every stage passing through: input level, dry copy,
// input mode, bypass mix, output level and both meters.
void processBlock(benchmark::State& state, bool automate, bool meters)
{
    const int blockSize = static_cast<int>(state.range(0));
    ObsidianoxProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::Random random(7);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(channel, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;

    // Past the initial bypass fade.
    for (int i = 0; i < 8000 / blockSize + 2; ++i)
        processor.processBlock(buffer, midi);

    // An open editor's meters register one client on each measurer.
    LevelMeasurer::Client inputClient, outputClient;
    if (meters)
    {
        processor.getInputMeter()->addClient(&inputClient);
        processor.getOutputMeter()->addClient(&outputClient);
    }

    auto* gain = processor.getParameterTree().getParameter("amp_gain");
    float value = 0.0f;
    for (auto _ : state)
    {
        if (automate)
        {
            // Ramps in steps of 0.01 and drops to 0 once past 0.9, so every timed block follows a
            // real change of value.
            value = value > 0.9f ? 0.0f : value + 0.01f;
            gain->setValueNotifyingHost(value);
        }
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

    // The clients are locals destroyed before the processor, so they must be unregistered here,
    // while both still exist.
    if (meters)
    {
        processor.getInputMeter()->removeClient(&inputClient);
        processor.getOutputMeter()->removeClient(&outputClient);
    }

    state.SetItemsProcessed(state.iterations() * blockSize);
    // A stereo sample is one frame of both channels. For example, 1,000,000 frames in 0.02 s give
    // 0.001 / 0.02 = 0.05, inverted to 20 ns.
    state.counters["ns_per_stereo_sample"]
        = benchmark::Counter(static_cast<double>(state.iterations() * blockSize) * 1.0e-9,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ProcessBlock(benchmark::State& state)
{
    processBlock(state, false, false);
}
void BM_ProcessBlockWithMeters(benchmark::State& state)
{
    processBlock(state, false, true);
}
// Meters stay on here, so the cost of automation is the difference from the run with meters.
void BM_ProcessBlockWithAutomation(benchmark::State& state)
{
    processBlock(state, true, true);
}
}

BENCHMARK(BM_ProcessBlock)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_ProcessBlockWithMeters)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_ProcessBlockWithAutomation)->Arg(32)->Arg(128)->Arg(512);
