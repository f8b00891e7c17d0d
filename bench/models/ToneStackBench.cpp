#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "models/EqFilter.h"
#include "models/ToneControls.h"

#include <chrono>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::vector<float> noiseBlock(int length)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> block((size_t)length);
    for (auto& x : block)
        x = dist(rng);
    return block;
}

// Circuit type 23 built and run for a few blocks of noise; returns the noise block.
std::vector<float> prepareType23(nmdl::ToneControls& tone)
{
    tone.prepare(sampleRate, blockSize);
    tone.setStackType(23);
    tone.getCore().deliverPendingWork();
    auto block = noiseBlock(blockSize);
    for (int i = 0; i < 8; ++i)
        tone.process(block.data(), (int)block.size());
    return block;
}

void reportNsPerSample(benchmark::State& state, int samplesPerIteration)
{
    state.counters["ns_per_sample"] = benchmark::Counter(
        (double)state.iterations() * samplesPerIteration, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The product's tone block: circuit type 23 with its post-equaliser, no fade running.
void toneStackType23Steady(benchmark::State& state)
{
    nmdl::ToneControls tone;
    auto block = prepareType23(tone);
    const auto length = (int)state.range(0);

    for (auto _ : state)
    {
        tone.process(block.data(), length);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }

    reportNsPerSample(state, length);
}

// One fade-length block (240 samples at 48 kHz) right after a pot move: the new filter fades in
// while the previous one fades out. The rebuild itself runs on the message thread, untimed.
void toneStackType23DuringFade(benchmark::State& state)
{
    nmdl::ToneControls tone;
    auto block = prepareType23(tone);

    constexpr int fadeLength = 240;
    float pot = 0.3f;

    for (auto _ : state)
    {
        pot = pot > 0.5f ? 0.3f : 0.7f;
        tone.setBand(0, pot);
        tone.getCore().deliverPendingWork();

        const auto start = std::chrono::steady_clock::now();
        tone.process(block.data(), fadeLength);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }

    reportNsPerSample(state, fadeLength);
}

void fourBandEqualiser(benchmark::State& state)
{
    nmdl::ToneControls tone;
    tone.prepare(sampleRate, blockSize);
    for (int band = 0; band < 4; ++band)
        tone.setBand(band, 0.7f);
    auto block = noiseBlock(blockSize);

    for (auto _ : state)
    {
        tone.process(block.data(), blockSize);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }

    reportNsPerSample(state, blockSize);
}

void highPass5Hz(benchmark::State& state)
{
    nmdl::EqFilter filter(nmdl::EqFilter::highPass, 6, 5.0f, 0.707f, 0.0f);
    filter.prepare({ sampleRate, blockSize, 1 });
    auto block = noiseBlock(blockSize);

    for (auto _ : state)
    {
        filter.process(block.data(), blockSize);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }

    reportNsPerSample(state, blockSize);
}
} // namespace

BENCHMARK(toneStackType23Steady)->Arg(64)->Arg(240)->Arg(512);
BENCHMARK(toneStackType23DuringFade)->UseManualTime();
BENCHMARK(fourBandEqualiser);
BENCHMARK(highPass5Hz);

int main(int argc, char** argv)
{
    // The tone stack's rebuild is a message-thread callback; this thread plays that role.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
