// The impulse-response tools beside their references in the same run:
// - IRProcessor::process (two sides) beside a bare pair of FftConvolvers, steady and while
//   crossfading, at 48 kHz with blocks of 64 and 512 and responses of 1 s and 5 s;
// - the two-stage convolver beside JUCE's convolution with a non-uniform head of T samples, the
//   calling (audio) thread's wall time, and the worker's own time per sample;
// - the thumbnail passes of a 10 s stereo response at 96 kHz and one 800 x 300 paint of the view.
// Compare rows of one run: absolute times drift on a shared machine.
#include "cabinet/FftConvolver.h"
#include "cabinet/ir/Fft2StageConvolver.h"
#include "cabinet/ir/IRProcessor.h"
#include "cabinet/ir/IRThumbnail.h"
#include "cabinet/ir/IRWaveformComp.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Host rate of all the convolution rows; only the thumbnail and view rows use 96 kHz material.
constexpr double rate = 48000.0;

// The same seed gives the same samples, so competing engines can be fed identical responses. The
// envelope ends at exp(-4), about 0.018 of its start.
std::vector<float> decayingNoise(int length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> h(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        h[std::size_t(i)] = 0.3f * noise(rng) * std::exp(-4.0f * float(i) / float(length));
    return h;
}

// The channels use the seeds seed and seed + 1. Callers that need two different responses pass
// seeds two apart, such as 1 and 3, so that no channel repeats.
std::shared_ptr<const cnv::IRProcessor::Response> stereoResponse(int length, unsigned seed, double responseRate = rate)
{
    auto samples = std::make_shared<juce::AudioBuffer<float>>(2, length);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto h = decayingNoise(length, seed + unsigned(ch));
        samples->copyFrom(ch, 0, h.data(), length);
    }
    auto response = std::make_shared<cnv::IRProcessor::Response>();
    response->sampleRate = responseRate;
    response->samples = std::move(samples);
    return response;
}

// Both sides are drawn from one generator in turn, so left and right hold different noise.
struct StereoBlock
{
    explicit StereoBlock(int blockSize) : left(std::size_t(blockSize)), right(std::size_t(blockSize))
    {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (auto& v : left)
            v = dist(rng);
        for (auto& v : right)
            v = dist(rng);
    }
    std::vector<float> left, right;
};

// Reports seconds per sample frame: the rate flag divides by time and the invert flag turns it
// over. This makes rows with different block sizes comparable.
void reportPerSample(benchmark::State& state, std::int64_t samples)
{
    state.SetItemsProcessed(samples);
    state.counters["per_sample"]
        = benchmark::Counter(double(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// seconds, blockSize, fading
void processorBench(benchmark::State& state)
{
    const auto length = static_cast<int>(state.range(0) * rate);
    const auto blockSize = static_cast<int>(state.range(1));
    const bool fading = state.range(2) != 0;
    // Both responses are made up front, so a reload passes an existing one and never generates
    // noise.
    const std::shared_ptr<const cnv::IRProcessor::Response> responses[]
        = { stereoResponse(length, 1), stereoResponse(length, 3) };

    cnv::IRProcessor processor(2);
    processor.prepare(rate, blockSize);
    processor.runLoad(responses[0], {}, {});
    StereoBlock signal(blockSize);
    auto io = signal;

    // Length of a fade in samples; at 50 ms this would be 2,400.
    const int fadeLength = static_cast<int>(std::floor(rate * cnv::IRProcessor::fadeSeconds));
    // Past the first fade-in for the steady case.
    for (int i = 0; i < fadeLength; i += blockSize)
    {
        float* channels[] = { io.left.data(), io.right.data() };
        processor.process(channels, 2, blockSize);
    }

    // Counts as if a fade had just ended, so the fading case loads on its very first iteration.
    int sinceLoad = fadeLength;
    std::size_t nextResponse = 1;
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        // Reloads when the next block would not fit wholly inside the fade. With a fade of 2,400
        // samples and blocks of 512, four blocks (2,048) are timed, then 2,048 + 512 exceeds 2,400
        // and a new load starts.
        if (fading && sinceLoad + blockSize > fadeLength)
        {
            state.PauseTiming();
            processor.runLoad(responses[nextResponse], {}, {});
            // Flips between 0 and 1, so each load brings in the response that is not playing.
            nextResponse ^= 1;
            sinceLoad = 0;
            state.ResumeTiming();
        }
        // process overwrites its input, so the block is restored each time. The sizes match, so
        // the assignment copies without allocating.
        io = signal;
        float* channels[] = { io.left.data(), io.right.data() };
        processor.process(channels, 2, blockSize);
        benchmark::DoNotOptimize(io.left.data());
        sinceLoad += blockSize;
        samples += blockSize;
    }
    reportPerSample(state, samples);
}

// The baseline for the steady processor row: one convolver per side with the same response, and
// nothing around them.
void bareConvolverPairBench(benchmark::State& state)
{
    const auto length = static_cast<int>(state.range(0) * rate);
    const auto blockSize = static_cast<int>(state.range(1));
    const auto response = stereoResponse(length, 1);
    cnv::FftConvolver convolvers[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        convolvers[ch].setImpulseResponse(response->samples->getReadPointer(ch), length, rate);
        convolvers[ch].prepare(rate, blockSize);
    }
    StereoBlock signal(blockSize);
    std::vector<float> out(static_cast<std::size_t>(blockSize));
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        // Output goes to a separate buffer, so the input stays intact and needs no restoring,
        // unlike in processorBench.
        convolvers[0].process(signal.left.data(), out.data(), std::size_t(blockSize));
        benchmark::DoNotOptimize(out.data());
        convolvers[1].process(signal.right.data(), out.data(), std::size_t(blockSize));
        benchmark::DoNotOptimize(out.data());
        samples += blockSize;
    }
    reportPerSample(state, samples);
}

// What a crossfade costs without the processor: two bare pairs, the new one built every 50 ms
// outside the timing (as a load builds it), the old one still running; no ramps.
void bareTwoPairsBench(benchmark::State& state)
{
    const auto length = static_cast<int>(state.range(0) * rate);
    const auto blockSize = static_cast<int>(state.range(1));
    const std::shared_ptr<const cnv::IRProcessor::Response> responses[]
        = { stereoResponse(length, 1), stereoResponse(length, 3) };
    // The response is given at the host rate. This is called before the loop and inside the paused
    // section, so construction is never timed.
    const auto build = [&](const cnv::IRProcessor::Response& response, int ch) {
        auto convolver = std::make_unique<cnv::FftConvolver>();
        convolver->setImpulseResponse(response.samples->getReadPointer(ch), length, rate);
        convolver->prepare(rate, blockSize);
        return convolver;
    };
    std::unique_ptr<cnv::FftConvolver> current[2], previous[2];
    // Starts on response 1 because nextResponse starts at 0; the first swap therefore changes to
    // the other one. The previous pair stays empty until then.
    for (int ch = 0; ch < 2; ++ch)
        current[ch] = build(*responses[1], ch);

    const int fadeLength = static_cast<int>(std::floor(rate * cnv::IRProcessor::fadeSeconds));
    StereoBlock signal(blockSize);
    std::vector<float> a(static_cast<std::size_t>(blockSize)), b(a.size());
    // This start value forces a swap on the first iteration, which fills the previous pair before
    // it is dereferenced below. Starting at 0 would reach null pointers.
    int sinceLoad = fadeLength;
    std::size_t nextResponse = 0;
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        if (sinceLoad + blockSize > fadeLength)
        {
            state.PauseTiming();
            for (int ch = 0; ch < 2; ++ch)
            {
                // The move also destroys the pair from two loads ago, and does so while the clock
                // is stopped.
                previous[ch] = std::move(current[ch]);
                current[ch] = build(*responses[nextResponse], ch);
            }
            nextResponse ^= 1;
            sinceLoad = 0;
            state.ResumeTiming();
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* x = ch == 0 ? signal.left.data() : signal.right.data();
            current[ch]->process(x, a.data(), a.size());
            previous[ch]->process(x, b.data(), b.size());
            // A plain sum stands in for the mixing, so the difference from the fading processor
            // row includes the cost of its ramps.
            for (std::size_t i = 0; i < a.size(); ++i)
                a[i] += b[i];
            benchmark::DoNotOptimize(a.data());
        }
        sinceLoad += blockSize;
        samples += blockSize;
    }
    reportPerSample(state, samples);
}

// Five seconds at 48 kHz, 240,000 samples, shared by the three rows that compare two-stage
// convolution.
constexpr int twoStageResponseLength = 5 * 48000;

// The inline form with the background tail's own time measured.
class TimedTwoStage : public cnv::Fft2StageConvolverBase
{
public:
    double workerSeconds = 0.0;

protected:
    void startBackgroundProcessing() override
    {
        const auto start = std::chrono::steady_clock::now();
        doBackgroundProcessing();
        workerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// The loop shared by the two-stage and JUCE rows. It restores the same noise before every call,
// since the engines work in place, so the copy costs each row the same.
template <typename Process>
void runMonoBlocks(benchmark::State& state, int blockSize, Process&& process)
{
    std::vector<float> signal(static_cast<std::size_t>(blockSize));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (auto& v : signal)
        v = dist(rng);
    std::vector<float> io(signal.size());
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        std::copy(signal.begin(), signal.end(), io.begin());
        process(io.data(), blockSize);
        benchmark::DoNotOptimize(io.data());
        samples += blockSize;
    }
    reportPerSample(state, samples);
}

// Times only the calling thread's side of process; work done on another thread shows up here only
// where the caller has to wait for it.
void twoStageBench(benchmark::State& state)
{
    const auto blockSize = static_cast<int>(state.range(0));
    const auto h = decayingNoise(twoStageResponseLength, 7);
    cnv::Fft2StageConvolver convolver;
    convolver.prepare(h.data(), h.size(), blockSize);
    // Reported so that the row can be matched with the "head" counter of the JUCE row.
    state.counters["tail_block"] = double(convolver.getTailBlockSize());
    runMonoBlocks(state, blockSize, [&](float* x, int n) { convolver.process(x, x, std::size_t(n)); });
}

// Same response and blocks as twoStageBench, but with the tail run inline so that its share can be
// measured.
void twoStageWorkerBench(benchmark::State& state)
{
    const auto blockSize = static_cast<int>(state.range(0));
    const auto h = decayingNoise(twoStageResponseLength, 7);
    TimedTwoStage convolver;
    convolver.prepare(h.data(), h.size(), blockSize);
    // Counted again in the lambda because runMonoBlocks keeps its own total to itself.
    std::int64_t samples = 0;
    runMonoBlocks(state, blockSize, [&](float* x, int n) {
        convolver.process(x, x, std::size_t(n));
        samples += n;
    });
    // The worker's share alone, per input sample.
    state.counters["worker_per_sample"] = benchmark::Counter(convolver.workerSeconds / double(samples));
}

void juceNonUniformBench(benchmark::State& state)
{
    const auto blockSize = static_cast<int>(state.range(0));
    // Takes the head size from the two-stage convolver's own rule, so both engines split the
    // response at the same block size for a given call size.
    const auto head = static_cast<int>(cnv::Fft2StageConvolverBase::chooseTailBlockSize(blockSize));
    const auto h = decayingNoise(twoStageResponseLength, 7);
    juce::AudioBuffer<float> response(1, twoStageResponseLength);
    response.copyFrom(0, 0, h.data(), twoStageResponseLength);

    juce::dsp::Convolution convolution(juce::dsp::Convolution::NonUniform { head });
    // No trimming or normalising, so JUCE works on all 240,000 samples at their original level.
    convolution.loadImpulseResponse(std::move(response), rate, juce::dsp::Convolution::Stereo::no,
        juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    convolution.prepare({ rate, static_cast<juce::uint32>(blockSize), 1 });
    state.counters["head"] = head;
    runMonoBlocks(state, blockSize, [&](float* x, int n) {
        float* channels[] = { x };
        juce::dsp::AudioBlock<float> block(channels, 1, std::size_t(n));
        convolution.process(juce::dsp::ProcessContextReplacing<float>(block));
    });
}

// 10 s stereo at 96 kHz: the first pass (64 bins, one sample each) and the finest pass.
void thumbnailPassBench(benchmark::State& state)
{
    const bool finest = state.range(0) != 0;
    constexpr std::size_t length = 960000;
    const std::vector<float> channels[] = { decayingNoise(int(length), 11), decayingNoise(int(length), 12) };
    std::size_t bins = cnv::IRThumbnail::firstPassBins;
    // Doubles the bins while the result still fits the length. From 64 this reaches 524,288, as
    // the next step, 1,048,576, would exceed the 960,000 samples.
    while (finest && bins * 2 <= length)
        bins *= 2;
    state.counters["bins"] = double(bins);
    for (auto _ : state)
        for (const auto& x : channels)
        {
            // A new thumbnail for every pass, so each build starts from nothing and any memory it
            // needs is part of the time.
            cnv::IRThumbnail::Thumbnail thumbnail;
            float top = 0.0f;
            cnv::IRThumbnail::buildPass(x.data(), length, bins, ! finest, top, thumbnail);
            benchmark::DoNotOptimize(thumbnail.levels.data());
        }
}

// One paint of an 800 x 300 view of a stereo response at its finest pass.
void viewPaintBench(benchmark::State& state)
{
    auto processor = std::make_shared<cnv::IRProcessor>(2);
    processor->prepare(96000.0, 512);
    processor->runLoad(stereoResponse(960000, 13, 96000.0), {}, {});

    // Replaces the wait-cursor hook with one that does nothing, before the view exists and can
    // start building thumbnails.
    cnv::IRThumbnail::setWaitCursorFunction([](bool) {});
    cnv::IRWaveformComp view(processor, 2);
    view.setTempo(120.0f, false);
    view.setSize(800, 300);
    // Painting is measured only once the thumbnails are complete; otherwise early iterations could
    // draw a coarser pass than later ones.
    while (view.isBuildingThumbnails())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // No message loop runs in this program, so the view is told directly to pick up the finished
    // thumbnails.
    view.updateFromThumbnails();

    juce::Image image(juce::Image::ARGB, 800, 300, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        // Paints the component with its children into the one image. Every iteration draws over
        // the previous picture, so allocating and clearing the image are not timed.
        view.paintEntireComponent(g, false);
        // Makes the compiler treat the pixels as read, so the drawing cannot be optimised away.
        benchmark::ClobberMemory();
    }
}

// Registers 25 rows: sixteen for the processor and its baselines, six for the two-stage comparison
// and three for the thumbnails and the view. Rows to be compared share a suffix such as
// "/1s/block64".
void registerAll()
{
    for (const int seconds : { 1, 5 })
        for (const int block : { 64, 512 })
        {
            const auto suffix = "/" + std::to_string(seconds) + "s/block" + std::to_string(block);
            // The third argument selects the mode in processorBench, 0 for steady and 1 for
            // fading; the bare baselines take only seconds and block size.
            benchmark::RegisterBenchmark(("IRProcessor/steady" + suffix).c_str(), processorBench)
                ->Args({ seconds, block, 0 });
            benchmark::RegisterBenchmark(("IRProcessor/fading" + suffix).c_str(), processorBench)
                ->Args({ seconds, block, 1 });
            benchmark::RegisterBenchmark(("BareFftConvolverPair" + suffix).c_str(), bareConvolverPairBench)
                ->Args({ seconds, block });
            benchmark::RegisterBenchmark(("BareTwoPairsRebuilt" + suffix).c_str(), bareTwoPairsBench)
                ->Args({ seconds, block });
        }

    for (const int block : { 64, 256 })
    {
        const auto suffix = "/5s/block" + std::to_string(block);
        // Wall-clock time decides the iteration count and the reported time, so any waiting for a
        // worker counts, which CPU time of the calling thread would leave out.
        benchmark::RegisterBenchmark(("TwoStage/audio_thread" + suffix).c_str(), twoStageBench)
            ->Arg(block)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("TwoStage/inline_with_worker_share" + suffix).c_str(), twoStageWorkerBench)
            ->Arg(block)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("JuceConvolutionNonUniform" + suffix).c_str(), juceNonUniformBench)
            ->Arg(block)
            ->UseRealTime();
    }

    benchmark::RegisterBenchmark("Thumbnail/10s_stereo_96k/first_pass", thumbnailPassBench)
        ->Arg(0)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Thumbnail/10s_stereo_96k/finest_pass", thumbnailPassBench)
        ->Arg(1)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("WaveformView/paint_800x300", viewPaintBench)->Unit(benchmark::kMicrosecond);
}
} // namespace

int main(int argc, char** argv)
{
    // Starts JUCE's GUI side for the paint row, which creates a component. It is the first local
    // of main, so it is destroyed last, after every benchmark has finished.
    const juce::ScopedJuceInitialiser_GUI juce;
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
