// The whole cabinet stage per block (two microphones convolved, levelled, panned, delayed and
// filtered), steady and while both microphones crossfade to new responses, and the time one
// microphone change spends mixing its response on the changing thread.
//
// The cab set is synthetic with the embedded set's grid and lengths (4 microphones, 4 x 6
// responses of 5,505 to 10,120 samples) so the figures hold whatever set is embedded.
#include "cabinet/IrCabFilter.h"
#include "tests/cabinet/CabSetWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using obx::test::CabSetWriter;

const juce::MemoryBlock& benchSet()
{
    static const juce::MemoryBlock bytes = [] {
        CabSetWriter writer;
        unsigned seed = 1;
        for (const int key : { 0, 5, 7, 15 })
            writer.mics.push_back(obx::test::noiseMic(key, 4, 6, 5505, 10120, seed++));
        return writer.write();
    }();
    return bytes;
}

void waitForQueue()
{
    auto queue = cnv::Convolution::CommandQueue::getShared();
    while (queue->getNumWaiting() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const juce::ScopedLock runningCommandFinished(queue->getLock());
}

struct StageRig
{
    StageRig(double sampleRate, int blockSize)
        : rate(sampleRate), block(blockSize), buffer(2, blockSize), stage(std::make_unique<ircab::IrCabFilter>())
    {
        const auto& bytes = benchSet();
        stage->loadCabSet(bytes.getData(), static_cast<int>(bytes.getSize()), 0);
        // A product-like setting: two microphones, both sides delayed and filtered.
        stage->setMic(0, 7, nullptr);
        stage->setMic(1, 15, nullptr);
        for (int mic = 0; mic < 2; ++mic)
        {
            stage->setDistance(mic, 50, nullptr);
            stage->setPosition(mic, 50, nullptr);
            stage->setLevel(mic, 55);
            stage->setPan(mic, mic == 0 ? 25 : 75);
            stage->setLowCut(mic, 80.0f);
            stage->setHighCut(mic, 8000.0f);
            stage->setDelay(mic, mic == 0 ? 0 : 3);
        }
        stage->setMakeup(2.0f);
        stage->setOutputTrim(0.7079458f);
        stage->prepare(rate, block);
        settle();
    }

    void processBlock()
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.getWritePointer(ch)[0] = 0.25f; // keep something flowing
        juce::dsp::AudioBlock<float> audio(buffer);
        stage->process(audio, audio);
    }

    int fadeBlocks() const { return (static_cast<int>(std::floor(rate * 0.05)) + block - 1) / block; }

    void settle()
    {
        for (int round = 0; round < 2; ++round)
        {
            processBlock();
            waitForQueue();
            for (int i = 0; i <= fadeBlocks(); ++i)
                processBlock();
        }
    }

    double rate;
    int block;
    juce::AudioBuffer<float> buffer;
    std::unique_ptr<ircab::IrCabFilter> stage;
};

void reportAudio(benchmark::State& state, double rate, std::int64_t samples)
{
    state.SetItemsProcessed(samples);
    // Seconds of audio per second of processing: how many times faster than real time.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(samples) / rate, benchmark::Counter::kIsRate);
}

void BM_ProcessSteady(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    const auto block = static_cast<int>(state.range(1));
    StageRig rig(rate, block);
    for (auto _ : state)
        rig.processBlock();
    reportAudio(state, rate, state.iterations() * block);
}

// Each iteration moves both microphones, lets the engines build outside the timing, then times
// the blocks of the 50 ms fade, during which both convolutions run their old and new engines.
void BM_ProcessCrossfading(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    const auto block = static_cast<int>(state.range(1));
    StageRig rig(rate, block);
    const auto blocks = rig.fadeBlocks();
    int distance = 50;
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        distance = distance == 50 ? 80 : 50;
        rig.stage->setDistance(0, distance, nullptr);
        rig.stage->setDistance(1, distance, nullptr);
        rig.processBlock(); // hands both mixes over
        waitForQueue();
        state.ResumeTiming();
        for (int i = 0; i < blocks; ++i)
            rig.processBlock();
        samples += static_cast<std::int64_t>(blocks) * block;
    }
    state.counters["blocks_per_fade"] = blocks;
    reportAudio(state, rate, samples);
}

void stageArguments(benchmark::internal::Benchmark* b)
{
    for (const int rate : { 44100, 48000, 96000 })
        for (const int block : { 64, 512 })
            b->Args({ rate, block });
}

BENCHMARK(BM_ProcessSteady)->Apply(stageArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessCrossfading)->Apply(stageArguments)->Unit(benchmark::kMicrosecond);

// One microphone change: the four-response mix at the largest lengths, handed to the pending
// slot (the previous pending mix is freed by the next one, as when a knob moves quickly).
void BM_MixOneMicrophone(benchmark::State& state)
{
    ircab::IrCabFilter stage;
    const auto& bytes = benchSet();
    stage.loadCabSet(bytes.getData(), static_cast<int>(bytes.getSize()), 0);
    stage.setMic(0, 7, nullptr);
    stage.setDistance(0, 50, nullptr);
    stage.setPosition(0, 50, nullptr);
    for (auto _ : state)
        stage.updateMicIr(0, true);
}
BENCHMARK(BM_MixOneMicrophone)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
