// Our internal-rate resampler against libsoxr at its medium quality, on the same stereo stream
// converted 48 kHz -> 96 kHz -> 48 kHz in the same block sizes. Compare per_frame of the two.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include "BenchSignal.h"
#include "dsp/InternalRateResampler.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace
{
// At 48 kHz this is one second. Blocks of 64 divide it exactly into 750; blocks of 512 fit 93
// times and leave the last 384 frames unread.
constexpr int signalFrames = 48000;

// Buffers, signal and resampler are set up ahead of the state loop, so the framework times only
// the streaming. One resampler serves all iterations, as it would in a running stream.
void RoundTripOurs(benchmark::State& state)
{
    const int block = int(state.range(0));
    const auto source = obx::bench::makeStereoSignal(signalFrames, 48000.0);
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    InternalRateResampler resampler(96000.0, 2);
    resampler.prepare(48000.0, block);
    // A bare copy at the internal rate, so that little besides the two conversions is measured.
    // The input and output buffers must not overlap, as memcpy requires.
    const InternalRateResampler::Callback passOn = [](const float* const* in, float* const* out, int n) {
        std::memcpy(out[0], in[0], size_t(n) * sizeof(float));
        std::memcpy(out[1], in[1], size_t(n) * sizeof(float));
    };

    int offset = 0;
    for (auto _ : state)
    {
        const float* in[2] = { source[0].data() + offset, source[1].data() + offset };
        float* out[2] = { left.data(), right.data() };
        resampler.processResampled(in, out, block, passOn);
        benchmark::DoNotOptimize(left.data());
        // Steps on only if another whole block fits after this one, otherwise starts over. With
        // block 512, offset 46592 gives 47616 and moves on to 47104; from there 48128 exceeds
        // 48000, so it returns to 0.
        offset = offset + 2 * block <= signalFrames ? offset + block : 0;
    }
    obx::bench::reportTimePerFrame(state, block);
}

// The same with the baseline (SSE2) kernels, for machines without AVX2.
void RoundTripOursBaselineKernels(benchmark::State& state)
{
    // The switch belongs to the class, not to one resampler, so it is set before RoundTripOurs
    // builds its own and turned back on afterwards for the benchmarks that follow.
    WindowedSincResampler::allowWideKernels(false);
    RoundTripOurs(state);
    WindowedSincResampler::allowWideKernels(true);
}

// Makes one stereo converter for a single direction; a round trip needs two. The caller owns the
// result and must free it with soxr_delete. The _S sample type means split channels, which is why
// soxr_process is handed arrays of channel pointers, and the runtime spec of 1 keeps soxr on one
// thread.
soxr_t makeSoxr(double inRate, double outRate)
{
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t converter = soxr_create(inRate, outRate, 2, &error, &io, &quality, &runtime);
    // soxr reports failure as a message string, and null means success, so a failed converter
    // never reaches the caller.
    if (error != nullptr)
        throw std::runtime_error(error);
    return converter;
}

// Feeds the output of one converter straight into the other. Both live across the loop because
// soxr carries filter history from call to call; making them afresh would time the start-up
// instead of the stream.
void RoundTripSoxr(benchmark::State& state)
{
    const int block = int(state.range(0));
    const auto source = obx::bench::makeStereoSignal(signalFrames, 48000.0);
    // Twice the nominal output at both rates: a block of 64 gives about 128 frames at 96 kHz, with
    // room for 256, and about 64 back at 48 kHz, with room for 128. The slack is there because
    // soxr's output per call varies.
    std::vector<float> midLeft(static_cast<size_t>(4 * block)), midRight(static_cast<size_t>(4 * block));
    std::vector<float> left(static_cast<size_t>(2 * block)), right(static_cast<size_t>(2 * block));
    soxr_t up = makeSoxr(48000.0, 96000.0);
    soxr_t down = makeSoxr(96000.0, 48000.0);

    int offset = 0;
    for (auto _ : state)
    {
        const float* in[2] = { source[0].data() + offset, source[1].data() + offset };
        float* mid[2] = { midLeft.data(), midRight.data() };
        float* out[2] = { left.data(), right.data() };
        size_t used = 0, made = 0, usedDown = 0, madeDown = 0;
        // Lengths are in frames per channel, not in total samples. The count in made can differ
        // from 2 * block, and may be zero while the filter fills, so the second call takes made as
        // its input length and not a fixed size.
        soxr_process(up, in, size_t(block), &used, mid, midLeft.size(), &made);
        const float* midIn[2] = { midLeft.data(), midRight.data() };
        soxr_process(down, midIn, made, &usedDown, out, left.size(), &madeDown);
        benchmark::DoNotOptimize(left.data());
        offset = offset + 2 * block <= signalFrames ? offset + block : 0;
    }
    soxr_delete(up);
    soxr_delete(down);
    obx::bench::reportTimePerFrame(state, block);
}
// Both converters block by block in one loop, each timed on its own, so that load from other
// processes on the machine falls on both alike; reports each one's time per frame and the ratio.
void RoundTripSideBySide(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int block = int(state.range(0));
    const auto source = obx::bench::makeStereoSignal(signalFrames, 48000.0);
    // Shared by both converters in turn; sized for soxr, which may return more than one block per
    // call.
    std::vector<float> left(static_cast<size_t>(2 * block)), right(static_cast<size_t>(2 * block));
    std::vector<float> midLeft(static_cast<size_t>(4 * block)), midRight(static_cast<size_t>(4 * block));

    InternalRateResampler resampler(96000.0, 2);
    resampler.prepare(48000.0, block);
    const InternalRateResampler::Callback passOn = [](const float* const* in, float* const* out, int n) {
        std::memcpy(out[0], in[0], size_t(n) * sizeof(float));
        std::memcpy(out[1], in[1], size_t(n) * sizeof(float));
    };
    soxr_t up = makeSoxr(48000.0, 96000.0);
    soxr_t down = makeSoxr(96000.0, 48000.0);

    Clock::duration ours {}, theirs {};
    std::int64_t frames = 0;
    int offset = 0;
    for (auto _ : state)
    {
        const float* in[2] = { source[0].data() + offset, source[1].data() + offset };
        float* out[2] = { left.data(), right.data() };

        // Three clock readings split the iteration: start to middle is ours, middle to end is
        // soxr. The second reading serves both spans, so no time falls between them. The
        // framework's own time for this benchmark covers both converters together.
        const auto start = Clock::now();
        resampler.processResampled(in, out, block, passOn);
        const auto middle = Clock::now();
        float* mid[2] = { midLeft.data(), midRight.data() };
        size_t used = 0, made = 0, usedDown = 0, madeDown = 0;
        soxr_process(up, in, size_t(block), &used, mid, midLeft.size(), &made);
        const float* midIn[2] = { midLeft.data(), midRight.data() };
        soxr_process(down, midIn, made, &usedDown, out, left.size(), &madeDown);
        const auto end = Clock::now();

        benchmark::DoNotOptimize(left.data());
        ours += middle - start;
        theirs += end - middle;
        frames += block;
        offset = offset + 2 * block <= signalFrames ? offset + block : 0;
    }
    soxr_delete(up);
    soxr_delete(down);

    // Total time over total frames, so the loop must have run at least once. For example, 640000
    // ns over 100 blocks of 64 is 100 ns per frame.
    const double oursNs = std::chrono::duration<double, std::nano>(ours).count() / double(frames);
    const double theirsNs = std::chrono::duration<double, std::nano>(theirs).count() / double(frames);
    state.counters["ours_ns_per_frame"] = oursNs;
    state.counters["soxr_ns_per_frame"] = theirsNs;
    // Below 1 means our resampler took less time than soxr; 0.5 would be half the time.
    state.counters["ours_over_soxr"] = oursNs / theirsNs;
}
} // namespace

BENCHMARK(RoundTripOurs)->ArgName("block")->Arg(64)->Arg(512);
BENCHMARK(RoundTripOursBaselineKernels)->ArgName("block")->Arg(64)->Arg(512);
BENCHMARK(RoundTripSoxr)->ArgName("block")->Arg(64)->Arg(512);
BENCHMARK(RoundTripSideBySide)->ArgName("block")->Arg(64)->Arg(512);
