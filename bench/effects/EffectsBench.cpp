// Chorus and room/hall reverb engines per stereo sample at 44.1 kHz, with JUCE's own chorus and
// reverb on the same input in the same run as order-of-magnitude anchors (different
// algorithms: compare rows of one run, not absolute times); then the whole effects section per
// stereo host sample, its resampler included.
#include "effects/VelChorusStereo.h"
#include "effects/VelRoomAndHallReverb.h"
#include "effects/EffectsSection.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <random>
#include <vector>

namespace
{
// Both our engines and the JUCE anchors are set up at this rate, so neither side's rows include a
// rate conversion.
constexpr double engineRate = 44100.0;
// This is also the capacity of every buffer below, so no benchmark may ask for more than 512
// frames per call.
constexpr int blockSize = 512;

// The fixed seed gives every benchmark the same noise. Left and right take alternate draws from
// one generator, so the two channels differ.
struct StereoInput
{
    std::vector<float> left, right;

    StereoInput() : left(blockSize), right(blockSize)
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> dist(-0.25f, 0.25f);
        for (int i = 0; i < blockSize; ++i)
        {
            left[std::size_t(i)] = dist(rng);
            right[std::size_t(i)] = dist(rng);
        }
    }
};

// Times process on blocks of framesPerCall stereo frames. It works in place on left and right, and
// framesPerCall must not exceed blockSize, since the copies would otherwise run past the end of
// the input.
template <typename ProcessFn>
void runStereoBlocks(benchmark::State& state, ProcessFn&& process, int framesPerCall = blockSize)
{
    const StereoInput input;
    std::vector<float> left(input.left), right(input.right);
    const auto count = std::ptrdiff_t(framesPerCall);
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        // The input is restored on every pass; otherwise each pass would process the previous
        // pass's output and the signal would drift. The two copies are part of the measured time,
        // for our engines and JUCE's alike.
        std::copy(input.left.begin(), input.left.begin() + count, left.begin());
        std::copy(input.right.begin(), input.right.begin() + count, right.begin());
        process(left.data(), right.data(), framesPerCall);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        // Together with the escaped pointers above, this makes the compiler treat the samples as
        // read, so the writes to them can't be dropped.
        benchmark::ClobberMemory();
        frames += framesPerCall;
    }
    state.SetItemsProcessed(frames);
    // An inverted rate is seconds divided by frames: 1,000 passes of 512 frames in 51.2 ms show as
    // 100 ns per stereo sample.
    state.counters["per_stereo_sample"]
        = benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void benchEngine(benchmark::State& state, vel_effects::VelEffectDsp& engine)
{
    runStereoBlocks(state, [&](float* left, float* right, int n) {
        float* io[2] = { left, right };
        // The same channel array is passed twice, so the engine reads and writes the same buffers.
        engine.process(nullptr, io, io, n);
    });
}

void benchChorus(benchmark::State& state)
{
    vel_effects::VelChorusStereo chorus(0, engineRate);
    chorus.setParameter(vel_effects::VelChorusBase::mixRow, 50.0f);
    benchEngine(state, chorus);
}

void benchRoom(benchmark::State& state)
{
    vel_effects::VelReverbRoom room(engineRate);
    benchEngine(state, room);
}

void benchHall(benchmark::State& state)
{
    vel_effects::VelReverbHall hall(engineRate);
    benchEngine(state, hall);
}

// The pair as the product runs it: spin lock around the active engine.
void benchPair(benchmark::State& state)
{
    vel_effects::VelRoomAndHallReverb pair(engineRate);
    benchEngine(state, pair);
}

template <typename JuceProcessor>
void benchJuce(benchmark::State& state, JuceProcessor& processor)
{
    // JUCE's processors need the rate, largest block and channel count before the first process
    // call. This stays outside the timed loop.
    processor.prepare({ engineRate, juce::uint32(blockSize), 2 });
    runStereoBlocks(state, [&](float* left, float* right, int n) {
        float* channels[] = { left, right };
        // The block only points at the caller's samples and owns nothing, so building it on each
        // pass copies no audio.
        juce::dsp::AudioBlock<float> block(channels, 2, std::size_t(n));
        processor.process(juce::dsp::ProcessContextReplacing<float>(block));
    });
}

void benchJuceChorus(benchmark::State& state)
{
    juce::dsp::Chorus<float> chorus;
    chorus.setRate(0.23f);
    chorus.setDepth(0.31f);
    chorus.setCentreDelay(16.0f);
    chorus.setMix(0.5f);
    benchJuce(state, chorus);
}

void benchJuceReverb(benchmark::State& state)
{
    juce::dsp::Reverb reverb;
    // Fields not set here keep JUCE's defaults.
    juce::dsp::Reverb::Parameters parameters;
    parameters.roomSize = 0.6f;
    parameters.wetLevel = 0.35f;
    reverb.setParameters(parameters);
    benchJuce(state, reverb);
}
// The section as the product runs it. Arguments: host rate, block size, effects on (0 = both off:
// the resampler alone).
void benchSection(benchmark::State& state)
{
    EffectsSection section;
    // One value sizes both prepare and the calls, so the section never gets a block longer than it
    // was prepared for.
    const int block = int(state.range(1));
    section.prepare(double(state.range(0)), block);
    if (state.range(2) != 0)
    {
        section.getChorus().enabled = true;
        section.getReverb().enabled = true;
        section.getReverb().setHallActive(true);
    }
    // Made once and left empty, so no MIDI events are fed in.
    juce::MidiBuffer midi;
    runStereoBlocks(
        state,
        [&](float* left, float* right, int n) {
            float* channels[2] = { left, right };
            section.process(channels, n, midi);
        },
        block);
}
} // namespace

BENCHMARK(benchChorus)->Name("Engine44k/chorus/ours");
BENCHMARK(benchJuceChorus)->Name("Engine44k/chorus/juce");
BENCHMARK(benchRoom)->Name("Engine44k/room/ours");
BENCHMARK(benchHall)->Name("Engine44k/hall/ours");
BENCHMARK(benchPair)->Name("Engine44k/room_and_hall_pair/ours");
BENCHMARK(benchJuceReverb)->Name("Engine44k/reverb/juce");

// Rows differ from the first in one argument each: block size, effects or host rate. The first
// minus the fourth estimates what the effects add to the resampler at 48 kHz and 512 frames.
BENCHMARK(benchSection)
    ->Name("Section")
    ->ArgNames({ "host", "block", "effects" })
    ->Args({ 48000, 512, 1 })
    ->Args({ 48000, 128, 1 })
    ->Args({ 48000, 64, 1 })
    ->Args({ 48000, 512, 0 })
    ->Args({ 44100, 512, 1 })
    ->Args({ 96000, 512, 1 });

BENCHMARK_MAIN();
