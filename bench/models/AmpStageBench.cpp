// The amplifier stage's model engine and engine changes, with captures of the embedded layout
// (WaveNet, 6,554 weights, 48 kHz; random weights, which cost the same as trained ones).
//
// EngineRender: one engine block as the audio thread sees it (wall time of the call), for one
//   capture alone, a morphing pair rendered serially, the same pair on the render pool, and the
//   pool pair at a 44.1 kHz host rate through the resampler. x_realtime is audio seconds per
//   second of the audio thread's wall time; pct_of_core = 100 / x_realtime. ModelAlone renders
//   one capture without the engine, the reference in the same run.
// PairWorstBlock: the audio thread's time per block for a morphing pair on the render pool, played
//   at the host's pace (one block per period, so that the helper sleeps between blocks as it
//   would in a host) for the given seconds at 128 samples; median and worst block beside one
//   capture alone played the same way in the same run.
// EngineBuild: one load command's build (read, create, reset and pre-warm four captures) as
//   the command thread runs it.
// ModelChangeWorstBlock: a whole stage played at real-time pace while the model changes, once
//   alone and once with a second change arriving during the first build (its post then waits
//   for the build on the queue's lock); the slowest block against the block period.
// StageMemory: heap held by one stage with no model, with an engine running, and at the peak of
//   a model change.

#include "models/Activation.h"
#include "models/ModelEngine.h"
#include "models/VelNAmpFilter.h"
#include "models/WaveNet.h"
#include "tests/models/AmpStageSupport.h"
#include "tests/models/ModelFixtures.h"

#include "models/ModelDataReader.h"
#include "models/ModelFactory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

const juce::MemoryBlock& captures(int count)
{
    static const auto one = amptest::waveNetContainer(1, 11);
    static const auto four = amptest::waveNetContainer(4, 11);
    return count == 1 ? one : four;
}

std::unique_ptr<nmdl::ModelEngine> makeEngine(const juce::MemoryBlock& data, double hostRate, int blockSize)
{
    nmdl::Activation::useFastTanh = true; // as the amplifier stage sets it
    std::vector<nmdl::ModelDescription> descriptions;
    nmdl::readModelData(data.getData(), data.getSize(), descriptions);
    std::vector<std::shared_ptr<nmdl::NeuralModel>> models;
    nmdl::createModelChain(descriptions, models);
    const auto modelRate = models.front()->getExpectedSampleRate();
    return std::make_unique<nmdl::ModelEngine>(std::move(models), -15.6f, modelRate, hostRate, blockSize);
}

enum Kind
{
    oneCapture,
    pairSerial,
    pairPool,
    pairPoolAt44k,
};

// Wall time of each call on the calling thread: what the audio thread sees, pool waits included.
struct CallTimer
{
    double seconds = 0.0;

    template <typename Call>
    void time(Call&& call)
    {
        const auto start = Clock::now();
        call();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
};

void setRealtimeCounters(benchmark::State& state, const CallTimer& timer, double hostRate, int block)
{
    const double audio = static_cast<double>(state.iterations()) * block / hostRate;
    state.counters["x_realtime"] = audio / timer.seconds;
    state.counters["pct_of_core"] = 100.0 * timer.seconds / audio;
}

void EngineRender(benchmark::State& state)
{
    const auto kind = static_cast<Kind>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const double hostRate = kind == pairPoolAt44k ? 44100.0 : 48000.0;
    auto engine = makeEngine(captures(kind == oneCapture ? 1 : 4), hostRate, block);
    engine->setParallelRender(kind == pairPool || kind == pairPoolAt44k);
    // One capture: position 1 is pair 0 at full weight (the silent model costs nothing). Pairs:
    // 0.6 mixes the second and third captures.
    const float position = kind == oneCapture ? 1.0f : 0.6f;

    auto signal = amptest::sine(110.0, hostRate, block, 0.3f);
    std::vector<float> output(static_cast<std::size_t>(block));
    for (int i = 0; i < 50; ++i)
        engine->process(signal.data(), output.data(), block, position);

    CallTimer timer;
    for (auto _ : state)
    {
        timer.time([&] { engine->process(signal.data(), output.data(), block, position); });
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    setRealtimeCounters(state, timer, hostRate, block);
    state.counters["pool_threads"] = nmdl::ModelRenderer<float>::getNumPoolThreads();
}

void ModelAlone(benchmark::State& state)
{
    nmdl::Activation::useFastTanh = true;
    const int block = static_cast<int>(state.range(0));
    auto model = nmdl::createModel(fixtures::embeddedDescription(11));
    model->reset(48000.0, block);
    auto signal = amptest::sine(110.0, 48000.0, block, 0.3f);
    std::vector<float> output(static_cast<std::size_t>(block));
    CallTimer timer;
    for (auto _ : state)
    {
        timer.time([&] { model->process(signal.data(), output.data(), block); });
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    setRealtimeCounters(state, timer, 48000.0, block);
}

struct BlockTimes
{
    std::vector<double> seconds;

    double median() const
    {
        auto sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    }
    double worst() const { return seconds.empty() ? 0.0 : *std::max_element(seconds.begin(), seconds.end()); }
};

BlockTimes playEngineAtPace(nmdl::ModelEngine& engine, float position, int block, double seconds)
{
    constexpr double rate = 48000.0;
    auto signal = amptest::sine(110.0, rate, block, 0.3f);
    std::vector<float> output(static_cast<std::size_t>(block));
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(block / rate));
    const auto blocks = static_cast<std::size_t>(seconds * rate / block);
    BlockTimes times;
    times.seconds.reserve(blocks);
    auto next = Clock::now();
    for (std::size_t i = 0; i < blocks; ++i)
    {
        const auto start = Clock::now();
        engine.process(signal.data(), output.data(), block, position);
        times.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(output.data());
        next += period;
        std::this_thread::sleep_until(next);
    }
    return times;
}

void PairWorstBlock(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    constexpr int block = 128;
    auto capture = makeEngine(captures(1), 48000.0, block);
    auto pair = makeEngine(captures(4), 48000.0, block);
    pair->setParallelRender(true);
    BlockTimes alone, together;
    for (auto _ : state)
    {
        playEngineAtPace(*capture, 1.0f, block, 0.5);
        alone = playEngineAtPace(*capture, 1.0f, block, std::min(seconds, 10.0));
        playEngineAtPace(*pair, 0.6f, block, 0.5);
        together = playEngineAtPace(*pair, 0.6f, block, seconds);
    }
    state.counters["capture_median_us"] = alone.median() * 1.0e6;
    state.counters["pair_median_us"] = together.median() * 1.0e6;
    state.counters["pair_worst_us"] = together.worst() * 1.0e6;
    state.counters["median_ratio"] = together.median() / alone.median();
    state.counters["period_us"] = block / 48000.0 * 1.0e6;
}

void EngineBuild(benchmark::State& state)
{
    const double hostRate = static_cast<double>(state.range(0));
    auto queue = nmdl::AmpCommandQueue::getShared();
    nmdl::VelModelFilter filter(*queue);
    filter.prepare({ hostRate, 128, 1 });
    for (auto _ : state)
        filter.getEngineQueue().setModelData(std::make_unique<juce::MemoryBlock>(captures(4)), -15.6f);
    state.counters["pool_threads"] = nmdl::ModelRenderer<float>::getNumPoolThreads();
}

struct ChangeTimes
{
    double worst = 0.0, sum = 0.0;
    long blocks = 0;

    void add(double seconds)
    {
        worst = std::max(worst, seconds);
        sum += seconds;
        ++blocks;
    }
};

std::unique_ptr<nmdl::VelNAmpFilter> makeStage(double rate, int block)
{
    auto stage = std::make_unique<nmdl::VelNAmpFilter>();
    stage->setMaster(0.6f);
    stage->setLevelDb(0.0f);
    stage->setGain(0.6f);
    stage->parallelRender = true;
    stage->prepare(rate, block);
    return stage;
}

// Plays blocks at the block period (as a host does) for the given time and times each call.
void playAtPace(nmdl::VelNAmpFilter& stage, std::vector<float>& block, double seconds, double rate, ChangeTimes& times,
    const std::function<void(int)>& beforeBlock = {})
{
    const auto period = std::chrono::duration<double>(static_cast<double>(block.size()) / rate);
    const auto blocks = static_cast<int>(seconds * rate / static_cast<double>(block.size()));
    auto next = Clock::now();
    for (int i = 0; i < blocks; ++i)
    {
        if (beforeBlock)
            beforeBlock(i);
        const auto start = Clock::now();
        stage.process(block.data(), block.data(), static_cast<int>(block.size()));
        times.add(std::chrono::duration<double>(Clock::now() - start).count());
        next += std::chrono::duration_cast<Clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
}

// Each pass's slowest block; a pass's figure is the best of all passes, so that a preemption of
// this shared machine's scheduler does not count, while a wait that every change causes does.
void ModelChangeWorstBlock(benchmark::State& state)
{
    const bool secondChangeDuringBuild = state.range(0) != 0;
    const int blockSize = static_cast<int>(state.range(1));
    constexpr double rate = 48000.0;
    auto queue = nmdl::AmpCommandQueue::getShared();
    auto stage = makeStage(rate, blockSize);
    std::vector<float> block(static_cast<std::size_t>(blockSize), 0.1f);
    stage->setModelData(-15.6f, captures(4));
    ChangeTimes warmUp;
    playAtPace(*stage, block, 0.5, rate, warmUp);

    const auto other = amptest::waveNetContainer(4, 21);
    double steadyWorst = 1.0e9, changeWorst = 1.0e9, changeMean = 1.0e9;
    for (auto _ : state)
    {
        ChangeTimes steady, change;
        bool secondRequested = false;
        playAtPace(*stage, block, 0.1, rate, steady);
        playAtPace(*stage, block, 0.6, rate, change, [&](int i) {
            if (i == 0)
                stage->setModelData(-15.6f, other);
            // Once the command thread builds the first engine, the next request's hand-over
            // posts under the queue's lock and so waits for that build.
            if (secondChangeDuringBuild && i > 0 && ! secondRequested)
            {
                const juce::ScopedTryLock queueIdle(queue->getLock());
                if (! queueIdle.isLocked())
                {
                    stage->setModelData(-15.6f, captures(4));
                    secondRequested = true;
                }
            }
        });
        amptest::waitForCommandQueue();
        steadyWorst = std::min(steadyWorst, steady.worst);
        changeWorst = std::min(changeWorst, change.worst);
        changeMean = std::min(changeMean, change.sum / static_cast<double>(std::max(1L, change.blocks)));
    }
    const double period = blockSize / rate;
    state.counters["period_us"] = period * 1.0e6;
    state.counters["steady_worst_us"] = steadyWorst * 1.0e6;
    state.counters["change_worst_us"] = changeWorst * 1.0e6;
    state.counters["change_worst_periods"] = changeWorst / period;
    state.counters["change_mean_us"] = changeMean * 1.0e6;
}

void StageMemory(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;
    std::int64_t empty = 0, running = 0, peak = 0;
    for (auto _ : state)
    {
        amptest::waitForCommandQueue();
        const auto before = amptest::heapBytesInUse();
        auto stage = makeStage(rate, blockSize);
        empty = amptest::heapBytesInUse() - before;

        std::vector<float> block(blockSize, 0.1f);
        ChangeTimes times;
        stage->setModelData(-15.6f, captures(4));
        playAtPace(*stage, block, 0.3, rate, times);
        running = amptest::heapBytesInUse() - before;

        // Samples the heap while the next model is inflated, built and crossfaded in.
        std::atomic<bool> sampling { true };
        std::int64_t highest = 0;
        std::thread sampler([&] {
            while (sampling)
            {
                highest = std::max(highest, amptest::heapBytesInUse() - before);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        stage->setModelData(-15.6f, amptest::waveNetContainer(4, 31));
        playAtPace(*stage, block, 0.3, rate, times);
        amptest::waitForCommandQueue();
        sampling = false;
        sampler.join();
        peak = highest;
    }
    state.counters["no_model_kB"] = static_cast<double>(empty) / 1024.0;
    state.counters["running_kB"] = static_cast<double>(running) / 1024.0;
    state.counters["change_peak_kB"] = static_cast<double>(peak) / 1024.0;
}
} // namespace

BENCHMARK(ModelAlone)->Arg(64)->Arg(512)->UseRealTime();
BENCHMARK(EngineRender)
    ->ArgNames({ "kind", "block" })
    ->ArgsProduct({ { oneCapture, pairSerial, pairPool, pairPoolAt44k }, { 64, 128, 512 } })
    ->UseRealTime();
BENCHMARK(PairWorstBlock)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EngineBuild)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ModelChangeWorstBlock)
    ->ArgNames({ "second_change", "block" })
    ->ArgsProduct({ { 0, 1 }, { 64, 512 } })
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(StageMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the tone stack's message-thread parts need it
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
