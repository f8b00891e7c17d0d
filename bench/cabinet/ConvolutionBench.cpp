// Our zero-latency convolution against JUCE's own engines on the same responses, the same
// blocks and the same host rate. Every case reports its time per processed block; compare the
// rows of one run (see scripts in the report) rather than absolute times.
#include "cabinet/ComplexMultiplyAccumulate.h"
#include "cabinet/Convolution.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
// The two rates differ, so a response loaded as 44.1 kHz has to be resampled: 10,120 samples
// become about 11,015 at the host rate.
constexpr double hostRate = 48000.0;
constexpr double responseRate = 44100.0;
constexpr int nonUniformHead = 1024;

// A decaying noise response like a cabinet's.
juce::AudioBuffer<float> makeResponse(int length)
{
    // The fixed seed gives every engine the same response for a given length. The envelope falls
    // from 1 to exp(-4), about 0.018, over that length.
    juce::AudioBuffer<float> response(1, length);
    std::mt19937 rng(42);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int i = 0; i < length; ++i)
        response.setSample(0, i, 0.3f * noise(rng) * std::exp(-4.0f * float(i) / float(length)));
    return response;
}

// Call sizes of a host that splits its blocks irregularly (never more than 512).
const std::vector<int>& irregularSizes()
{
    // The sizes are drawn once and shared, so every engine sees the same sequence. Callers wrap
    // around after 257 calls.
    static const std::vector<int> sizes = [] {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> size(1, 512);
        std::vector<int> s(257);
        for (auto& v : s)
            v = size(rng);
        return s;
    }();
    return sizes;
}

enum class Engine
{
    ours,
    juceUniform,
    juceNonUniform
};

// One row's workload, passed by value to each engine's run.
struct Case
{
    int responseLength;
    int maxBlock;   // prepared maximum block size
    bool irregular; // calls of irregular sizes up to maxBlock instead of full blocks
};

// The shared timing loop: whatever the engine, it gets the same noise, the same call sizes and the
// same copy overhead, so rows differ only by what process does.
template <typename ProcessFn>
void runBlocks(benchmark::State& state, const Case& c, ProcessFn&& process)
{
    std::vector<float> signal(static_cast<std::size_t>(c.maxBlock));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (auto& v : signal)
        v = dist(rng);

    // The engines work in place, so the input is copied in again before each call; otherwise one
    // call's output would be the next one's input.
    std::vector<float> io(signal.size());
    std::size_t call = 0;
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        // Irregular sizes go up to 512 and index into a buffer of maxBlock samples, so an
        // irregular case needs a maxBlock of at least 512, as registerAll gives it.
        const auto n = c.irregular ? irregularSizes()[call++ % irregularSizes().size()] : c.maxBlock;
        std::copy(signal.begin(), signal.begin() + n, io.begin());
        process(io.data(), n);
        benchmark::DoNotOptimize(io.data());
        samples += n;
    }
    // The rate flag divides by the elapsed time and the invert flag turns that over into seconds
    // per sample: 512,000 samples in 0.1 s show as about 195 ns.
    state.SetItemsProcessed(samples);
    // Time per sample, comparable across block sizes.
    state.counters["per_sample"]
        = benchmark::Counter(double(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Sets up one engine with the same mono response and block size as its rivals, then leaves the
// timing to runBlocks. Loading and preparing stay outside the loop.
void benchProcess(benchmark::State& state, Engine engine, Case c)
{
    const juce::dsp::ProcessSpec spec { hostRate, static_cast<juce::uint32>(c.maxBlock), 1 };
    auto response = makeResponse(c.responseLength);

    if (engine == Engine::ours)
    {
        cnv::Convolution convolution;
        convolution.loadImpulseResponse(std::move(response), responseRate);
        convolution.prepare(spec); // builds the waiting load synchronously
        runBlocks(state, c, [&](float* data, int n) { convolution.process(data, n); });
        return;
    }

    // Both JUCE engines share the code below and differ only in this constructor argument: the
    // second splits the response into a head of 1,024 samples and larger partitions after it.
    auto convolution = engine == Engine::juceUniform ? std::make_unique<juce::dsp::Convolution>()
                                                     : std::make_unique<juce::dsp::Convolution>(
                                                         juce::dsp::Convolution::NonUniform { nonUniformHead });
    // Trimming and normalising are off, so JUCE convolves the full length at the given level.
    // Loading before prepare ensures that the response is active from the first process call.
    convolution->loadImpulseResponse(std::move(response), responseRate, juce::dsp::Convolution::Stereo::no,
        juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    convolution->prepare(spec);
    runBlocks(state, c, [&](float* data, int n) {
        float* channels[] = { data };
        juce::dsp::AudioBlock<float> block(channels, 1, static_cast<std::size_t>(n));
        convolution->process(juce::dsp::ProcessContextReplacing<float>(block));
    });
}

// The count covers commands still waiting, which need not include one already being carried out.
// Taking the lock once the count is zero is meant to cover that last one.
void waitForQueue()
{
    auto queue = cnv::Convolution::CommandQueue::getShared();
    while (queue->getNumWaiting() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const juce::ScopedLock runningCommandFinished(queue->getLock());
}

// Blocks while two engines run and are mixed; the build itself happens off the clock.
void benchCrossfadeBlock(benchmark::State& state)
{
    const int maxBlock = static_cast<int>(state.range(0));
    cnv::Convolution convolution;
    convolution.prepare({ hostRate, static_cast<juce::uint32>(maxBlock), 1 });
    const auto response = makeResponse(10120);

    std::vector<float> io(static_cast<std::size_t>(maxBlock), 0.1f);
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        // True at the start and whenever a fade has run out. A new load is then queued and waited
        // for with the clock stopped, so that the next timed call can begin another fade.
        if (! convolution.isCrossfading())
        {
            state.PauseTiming();
            juce::AudioBuffer<float> next;
            // loadImpulseResponse consumes its buffer, so each load gets a fresh copy of the one
            // response.
            next.makeCopyOf(response);
            convolution.loadImpulseResponse(std::move(next), responseRate);
            waitForQueue();
            state.ResumeTiming();
        }
        convolution.process(io.data(), maxBlock);
        benchmark::DoNotOptimize(io.data());
        samples += maxBlock;
    }
    state.SetItemsProcessed(samples);
    state.counters["per_sample"]
        = benchmark::Counter(double(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Building one engine on the queue thread: resampling to the host rate and partitioning.
void benchEngineBuild(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const int maxBlock = static_cast<int>(state.range(1));
    // A non-zero third argument declares the response as 44.1 kHz, which brings in the resampling;
    // zero declares it at the host rate.
    const double rate = state.range(2) != 0 ? responseRate : hostRate;
    auto queue = cnv::Convolution::CommandQueue::getShared();
    auto factory = std::make_shared<cnv::Convolution::EngineQueue>(*queue);
    factory->setProcessSpec({ hostRate, static_cast<juce::uint32>(maxBlock), 1 });
    const auto response = makeResponse(length);

    // The copy of the response is inside the timing, since the call consumes it. The engine is
    // taken out every time, so no iteration finds the previous result waiting.
    for (auto _ : state)
    {
        juce::AudioBuffer<float> copy;
        copy.makeCopyOf(response);
        factory->setImpulseResponse(std::move(copy), rate, false, false, false);
        benchmark::DoNotOptimize(factory->tryTakeEngine());
    }
}

// Registers 30 processing rows, two lengths by five block patterns by three engines, then the fade
// and build rows. The engine is the innermost loop, so rows to be compared stand next to each
// other.
void registerAll()
{
    benchmark::AddCustomContext("multiply_accumulate_kernel", cnv::complexMultiplyAccumulateKernelName());
    const std::pair<Engine, const char*> engines[] = { { Engine::ours, "ours" },
        { Engine::juceUniform, "juce_uniform" }, { Engine::juceNonUniform, "juce_nonuniform" } };
    for (const int length : { 10120, 44100 })
    {
        std::vector<Case> cases;
        for (const int block : { 32, 64, 128, 512 })
            cases.push_back({ length, block, false });
        cases.push_back({ length, 512, true });

        for (const auto& c : cases)
            for (const auto& [engine, name] : engines)
            {
                // Gives names such as "Process/10120/block64/ours", which a benchmark filter can
                // select by length, block or engine.
                const auto label = std::string("Process/") + std::to_string(c.responseLength) + "/"
                                   + (c.irregular ? std::string("irregular512") : "block" + std::to_string(c.maxBlock))
                                   + "/" + name;
                // The library stores its own copies of the name, the engine and the case, so the
                // loop variables may go out of scope before the run.
                benchmark::RegisterBenchmark(label.c_str(), benchProcess, engine, c);
            }
    }

    benchmark::RegisterBenchmark("CrossfadeBlock/10120", benchCrossfadeBlock)->Arg(32)->Arg(128)->Arg(512);
    benchmark::RegisterBenchmark("EngineBuild", benchEngineBuild)
        ->ArgNames({ "length", "block", "resampled" })
        ->Args({ 10120, 32, 1 })
        ->Args({ 10120, 512, 1 })
        ->Args({ 10120, 512, 0 })
        ->Args({ 44100, 32, 1 })
        ->Args({ 44100, 512, 1 })
        ->Unit(benchmark::kMicrosecond);
}
} // namespace

int main(int argc, char** argv)
{
    // The rows are registered at run time, so this has to happen before RunSpecifiedBenchmarks.
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
