// The image cache and the resampler against JUCE's own paths, side by side in each iteration:
//   Decode/<id>:   a strip or photograph decoded through the cache from its embedded bytes,
//                  against JUCE decoding the same pixels saved by JUCE's own PNG or JPEG writer.
//   Resample/...:  resampleImage against juce::Image::rescaled at high quality.
// Time is the cache's (or resampleImage's); "ratio" is ours over JUCE's (target: decode <= 1,
// resample <= 3).
#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

#include "state/BinResManager.h"
#include "state/BinaryResources.h"
#include "state/ImageResampler.h"

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State& state, double ours, double juce)
{
    state.counters["juce_ms"] = benchmark::Counter(juce * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = ours / juce;
}

// The same pixels written by JUCE: PNG for strips and pictures, JPEG for photographs.
juce::MemoryBlock writtenByJuce(const juce::Image& image, bool jpeg)
{
    juce::MemoryOutputStream out;
    if (jpeg)
        juce::JPEGImageFormat().writeImageToStream(image, out);
    else
        juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

void Decode(benchmark::State& state)
{
    const int id = int(state.range(0));
    const char* data = frameworkResourceData(id);
    const int size = frameworkResourceStoredSize(id);
    const bool jpeg = size > 3 && static_cast<unsigned char>(data[0]) == 0xff;
    const auto juceBytes = writtenByJuce(juce::ImageFileFormat::loadFrom(data, size_t(size)), jpeg);

    double ours = 0, juce = 0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        cmn::BinResManager::CachedImage handle(id); // the only use: decodes every time
        const double t = secondsSince(start);
        handle.release();
        state.SetIterationTime(t);
        ours += t;

        start = Clock::now();
        auto image = juce::ImageFileFormat::loadFrom(juceBytes.getData(), juceBytes.getSize());
        juce += secondsSince(start);
        benchmark::DoNotOptimize(image);
    }
    report(state, ours, juce);
    state.SetLabel(jpeg ? "jpeg" : "png");
}

void Resample(benchmark::State& state)
{
    const auto source = loadImageResource(int(state.range(0)));
    const int width = int(state.range(1)), height = int(state.range(2));
    double ours = 0, juce = 0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        auto mine = resampleImage(source, width, height);
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        ours += t;
        benchmark::DoNotOptimize(mine);

        start = Clock::now();
        auto theirs = source.rescaled(width, height, juce::Graphics::highResamplingQuality);
        juce += secondsSince(start);
        benchmark::DoNotOptimize(theirs);
    }
    report(state, ours, juce);
}

// Every strip and photograph the cache or the loaders decode.
void stripsAndPhotos(benchmark::internal::Benchmark* b)
{
    for (int id :
        { 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18, 40, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 64013, 64033 })
        b->Arg(id);
}
}

BENCHMARK(Decode)->Apply(stripsAndPhotos)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Resample)
    ->Args({ 52, 960, 931 })
    ->Args({ 52, 1440, 1397 })
    ->Args({ 47, 960, 312 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
