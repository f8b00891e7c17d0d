/*
 * Times single effect stages on a synthetic stereo signal, at several host rates and block sizes.
 * The stage functions build and configure their processor first, then hand runStage a callable
 * that processes one buffer in place. runStage owns the signal, the work buffer and the timed
 * loop, and reports the time per frame. Rate and block size come from the benchmark arguments in
 * that order, which stageArguments, runStage and the stages' prepare calls all rely on.
 */
#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "BenchSignal.h"
#include "dsp/Booster.h"
#include "dsp/InternalRateResampler.h"
#include "dsp/NoiseGate.h"
#include "dsp/Overdrive.h"

#include <cstring>

namespace
{
// A fixed number of frames whatever the rate: one second at 48 kHz, but half a second at 96 kHz.
constexpr int signalFrames = 48000;

// Runs one stage over a one-second signal in blocks, copying each block in first so every
// iteration sees the same audio. Arguments: host rate, block size.
template <typename ProcessBlock>
void runStage(benchmark::State& state, ProcessBlock&& processBlock)
{
    const double rate = double(state.range(0));
    const int block = int(state.range(1));
    const auto source = obx::bench::makeStereoSignal(signalFrames, rate);
    juce::AudioBuffer<float> work(2, block);
    // Flushes denormal floats to zero on this thread until the function returns, so that decaying
    // filter states don't slow the arithmetic and distort the timing.
    juce::ScopedNoDenormals noDenormals;
    int offset = 0;
    for (auto _ : state)
    {
        // The stages overwrite the work buffer, so without this copy they would process their own
        // output again. The copy is inside the timed loop and counts towards per_frame.
        for (int ch = 0; ch < 2; ++ch)
            std::memcpy(work.getWritePointer(ch), source[size_t(ch)].data() + offset, size_t(block) * sizeof(float));
        processBlock(work);
        benchmark::DoNotOptimize(work.getReadPointer(0));
        offset = offset + 2 * block <= signalFrames ? offset + block : 0;
    }
    obx::bench::reportTimePerFrame(state, block);
}

void NoiseGateStage(benchmark::State& state)
{
    NoiseGate gate;
    gate.setSensitivity(0.5f);
    runStage(state, [&](juce::AudioBuffer<float>& work) {
        float* const* channels = work.getArrayOfWritePointers();
        // Input and output are the same channel pointers, so the gate works in place on the copied
        // block.
        gate.process(channels, channels, work.getNumSamples());
    });
}

void OverdriveStage(benchmark::State& state)
{
    Overdrive overdrive;
    overdrive.setEnabled(true);
    overdrive.setDrive(0.5f);
    overdrive.setToneHz(415.0f);
    overdrive.setLevelDb(-8.0f);
    // Prepared with the same two arguments that runStage reads, so the block size given here
    // matches the buffers that arrive later.
    overdrive.prepare(double(state.range(0)), int(state.range(1)));
    runStage(state, [&](juce::AudioBuffer<float>& work) {
        float* const* channels = work.getArrayOfWritePointers();
        overdrive.process(channels, channels, work.getNumSamples());
    });
}

void BoosterStage(benchmark::State& state)
{
    Booster booster;
    booster.setLevel(0.5f);
    booster.prepare(double(state.range(0)));
    runStage(state, [&](juce::AudioBuffer<float>& work) { booster.process(work); });
}

// The effects section's frame: a stereo pass-through callback at 44.1 kHz inside the host rate.
void EffectsResamplerStage(benchmark::State& state)
{
    InternalRateResampler resampler(44100.0, 2);
    resampler.prepare(double(state.range(0)), int(state.range(1)));
    // Stays empty, as neither this function nor the callback adds events; the figures therefore
    // hold no cost of moving MIDI events between the rates.
    juce::MidiBuffer midi;
    const InternalRateResampler::MidiCallback passOn
        = [](const float* const* in, float* const* out, int n, juce::MidiBuffer&) {
              std::memcpy(out[0], in[0], size_t(n) * sizeof(float));
              std::memcpy(out[1], in[1], size_t(n) * sizeof(float));
          };
    runStage(state, [&](juce::AudioBuffer<float>& work) {
        resampler.process(work.getArrayOfWritePointers(), work.getNumSamples(), midi, passOn);
    });
}

// Three rates by two block sizes give six runs per stage. The names and the values must keep the
// order rate, block, since the stages read them by position.
void stageArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "rate", "block" });
    for (const int rate : { 44100, 48000, 96000 })
        for (const int block : { 64, 512 })
            b->Args({ rate, block });
}
} // namespace

BENCHMARK(NoiseGateStage)->Apply(stageArguments);
BENCHMARK(OverdriveStage)->Apply(stageArguments);
BENCHMARK(BoosterStage)->Apply(stageArguments);
BENCHMARK(EffectsResamplerStage)->Apply(stageArguments);
