// Speed of the amplifier-capture WaveNet (the embedded layout) at 48 kHz on one thread.
//
// Counters: x_realtime (48 kHz seconds rendered per second), ns_per_sample, gmac_per_s (its
// 6,228 multiply-adds per sample), model_bytes; MachinePeak measures the core's multiply-add
// ceiling in the same run, and each WaveNet figure gives its share of it (pct_of_ceiling);
// WaveNetWorstBlock the slowest single block over many history rewinds; FastTanh the activation
// alone beside FloatDivision, a plain division of as many floats, and FastTanhWithoutDivision, the
// floor any exact vector form of the formula stands on (see there).

#include "models/Activation.h"
#include "models/SimdLevel.h"
#include "models/WaveNet.h"
#include "tests/models/ModelFixtures.h"

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using fixtures::embeddedLayout;
using fixtures::randomValues;
using nmdl::simd::Level;
using nmdl::wavenet::WaveNet;

constexpr double sampleRate = 48000.0;
constexpr double macsPerSample = 6228.0;

std::unique_ptr<WaveNet> makeModel(Level level, int blockSize)
{
    nmdl::Activation::useFastTanh = true; // as the amplifier stage sets it
    nmdl::simd::limitLevel(level);
    auto weights = randomValues(6554, 1, 0.25f);
    weights.back() = 0.02f;
    auto model = std::make_unique<WaveNet>(embeddedLayout(), 0.02f, weights, sampleRate);
    nmdl::simd::limitLevel(Level::avx2);
    model->reset(sampleRate, blockSize);
    return model;
}

// The core's multiply-add ceiling as this run finds it: ten independent chains of 8-wide fused
// multiply-adds, enough to fill both FMA pipes. Each chain is its own variable, so that all ten
// stay in registers (kept in an array, they went through memory every round and the figure was a
// fraction of the ceiling). On a shared machine the ceiling drifts with the neighbours' load, so
// the WaveNet figures are given as a share of it.
__attribute__((target("avx2,fma"))) double peakMacsPerSecond()
{
    double best = 0.0;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        __m256 c0 = _mm256_set1_ps(0.0f), c1 = _mm256_set1_ps(0.1f), c2 = _mm256_set1_ps(0.2f),
               c3 = _mm256_set1_ps(0.3f), c4 = _mm256_set1_ps(0.4f), c5 = _mm256_set1_ps(0.5f),
               c6 = _mm256_set1_ps(0.6f), c7 = _mm256_set1_ps(0.7f), c8 = _mm256_set1_ps(0.8f),
               c9 = _mm256_set1_ps(0.9f);
        const __m256 factor = _mm256_set1_ps(0.999f), offset = _mm256_set1_ps(0.001f);
        constexpr long rounds = 20'000'000;
        const auto start = std::chrono::steady_clock::now();
        for (long k = 0; k < rounds; ++k)
        {
            c0 = _mm256_fmadd_ps(c0, factor, offset);
            c1 = _mm256_fmadd_ps(c1, factor, offset);
            c2 = _mm256_fmadd_ps(c2, factor, offset);
            c3 = _mm256_fmadd_ps(c3, factor, offset);
            c4 = _mm256_fmadd_ps(c4, factor, offset);
            c5 = _mm256_fmadd_ps(c5, factor, offset);
            c6 = _mm256_fmadd_ps(c6, factor, offset);
            c7 = _mm256_fmadd_ps(c7, factor, offset);
            c8 = _mm256_fmadd_ps(c8, factor, offset);
            c9 = _mm256_fmadd_ps(c9, factor, offset);
            asm volatile(
                ""
                : "+x"(c0), "+x"(c1), "+x"(c2), "+x"(c3), "+x"(c4), "+x"(c5), "+x"(c6), "+x"(c7), "+x"(c8), "+x"(c9));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, rounds * 10.0 * 8.0 / seconds);
    }
    return best;
}

// The ceiling measured once for the whole run, so that every WaveNet figure can be given as a share
// of the same value.
double sharedPeak()
{
    static const double peak = nmdl::simd::detectedLevel() == Level::avx2 ? peakMacsPerSecond() : 0.0;
    return peak;
}

bool skipWithoutAvx2(benchmark::State& state)
{
    if (nmdl::simd::detectedLevel() == Level::avx2)
        return false;
    state.SkipWithError("no AVX2 on this processor");
    return true;
}

void MachinePeak(benchmark::State& state)
{
    if (skipWithoutAvx2(state))
        return;
    double peak = 0.0;
    for (auto _ : state)
        peak = peakMacsPerSecond();
    state.counters["gmac_per_s"] = peak * 1.0e-9;
    state.counters["x_realtime_ceiling"] = peak / macsPerSample / sampleRate;
}

void setSpeedCounters(benchmark::State& state, const WaveNet& model)
{
    const double samples = static_cast<double>(state.iterations()) * static_cast<double>(state.range(0));
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["x_realtime"] = benchmark::Counter(samples / sampleRate, benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"]
        = benchmark::Counter(samples * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["gmac_per_s"] = benchmark::Counter(samples * macsPerSample * 1.0e-9, benchmark::Counter::kIsRate);
    state.counters["model_bytes"] = static_cast<double>(model.memoryBytes());
    // The share of the ceiling: multiply-adds per second of CPU time against the peak.
    if (const double peak = sharedPeak(); peak > 0.0 && state.iterations() > 0)
        state.counters["pct_of_ceiling"]
            = benchmark::Counter(samples * macsPerSample * 100.0 / peak, benchmark::Counter::kIsRate);
}

void waveNetBlocks(benchmark::State& state, Level level)
{
    if (level == Level::avx2 && skipWithoutAvx2(state))
        return;
    const int block = static_cast<int>(state.range(0));
    auto model = makeModel(level, block);
    const auto input = randomValues(static_cast<size_t>(block), 2, 0.5f);
    std::vector<float> output(static_cast<size_t>(block));

    for (auto _ : state)
    {
        model->process(input.data(), output.data(), block);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    setSpeedCounters(state, *model);
}

void WaveNetAvx2(benchmark::State& state)
{
    waveNetBlocks(state, Level::avx2);
}
void WaveNetBaseline(benchmark::State& state)
{
    waveNetBlocks(state, Level::baseline);
}

// Every block of a sequence long enough for several history rewinds is timed on its own. The
// sequence is rendered a few times by fresh models and each block keeps its fastest time, which
// filters out the shared machine's preemptions but keeps what a rewind costs its block.
void WaveNetWorstBlock(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const auto level = nmdl::simd::detectedLevel();
    const auto input = randomValues(static_cast<size_t>(block), 3, 0.5f);
    std::vector<float> output(static_cast<size_t>(block));
    const size_t blocksPerPass = static_cast<size_t>(8 * WaveNet::historyRoom / block);

    std::vector<double> fastest(blocksPerPass, 1.0e9);
    size_t modelBytes = 0;
    for (auto _ : state)
    {
        auto model = makeModel(level, block);
        modelBytes = model->memoryBytes();
        for (size_t i = 0; i < blocksPerPass; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            model->process(input.data(), output.data(), block);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(output.data());
            fastest[i] = std::min(fastest[i], seconds);
        }
    }

    auto sorted = fastest;
    std::sort(sorted.begin(), sorted.end());
    state.counters["worst_block_us"] = sorted.back() * 1.0e6;
    state.counters["median_block_us"] = sorted[sorted.size() / 2] * 1.0e6;
    state.counters["block_budget_us"] = block / sampleRate * 1.0e6;
    state.counters["model_bytes"] = static_cast<double>(modelBytes);
}

// Runs one pass over 1,024 values per iteration, restoring them between passes.
template <typename Pass>
void overValues(benchmark::State& state, Pass&& pass)
{
    auto values = randomValues(1024, 4, 3.0f);
    const auto original = values;
    for (auto _ : state)
    {
        pass(values.data(), static_cast<int>(values.size()));
        benchmark::DoNotOptimize(values.data());
        std::copy(original.begin(), original.end(), values.begin());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void FastTanh(benchmark::State& state)
{
    const auto level = state.range(0) != 0 ? Level::avx2 : Level::baseline;
    if (level == Level::avx2 && skipWithoutAvx2(state))
        return;
    overValues(state, [level](float* values, int count) { nmdl::wavenet::kernel::fastTanh(level, values, count); });
}

// The reference for the fast tanh: a plain float division of the same count of values, eight at a
// time, in the same run.
__attribute__((target("avx2"))) void divideAll(float* values, int count)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int i = 0; i + 8 <= count; i += 8)
        _mm256_storeu_ps(values + i, _mm256_div_ps(one, _mm256_loadu_ps(values + i)));
}

void FloatDivision(benchmark::State& state)
{
    overValues(state, divideAll);
}

// The floor of an exact fast tanh: each value is the double quotient of the formula's double
// numerator and denominator rounded to float, so an exact form needs both to far more than single
// precision. In double precision that means converting the inputs, evaluating both polynomials and
// converting back (in pairs of floats it takes more operations still). This does just that, with
// fused multiply-adds for the fewest operations, and skips the division entirely (it stores the
// sum of the two: not a tanh, a cost).
__attribute__((target("avx2,fma"), always_inline)) inline __m256d numeratorPlusDenominator(
    __m256d x, __m256d s, __m256d d)
{
    const __m256d c1 = _mm256_set1_pd(0.821226666969744), c2 = _mm256_set1_pd(0.893229853513558);
    const __m256d c3 = _mm256_set1_pd(2.45550750702956), c4 = _mm256_set1_pd(2.44506634652299);
    const __m256d a = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    const __m256d p = _mm256_fmadd_pd(_mm256_fmadd_pd(c1, a, c2), s, _mm256_fmadd_pd(c3, a, c3));
    const __m256d denominator = _mm256_fmadd_pd(_mm256_add_pd(s, c4), d, c4);
    return _mm256_add_pd(_mm256_mul_pd(x, p), denominator);
}

__attribute__((target("avx2,fma"))) void tanhWithoutDivision(float* values, int count)
{
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    for (int i = 0; i + 8 <= count; i += 8)
    {
        const __m256 x = _mm256_loadu_ps(values + i);
        const __m256 s = _mm256_mul_ps(x, x);
        const __m256 d = _mm256_andnot_ps(
            signBit, _mm256_fmadd_ps(_mm256_mul_ps(x, _mm256_set1_ps(0.8146427f)), _mm256_andnot_ps(signBit, x), x));
        const __m256d low = numeratorPlusDenominator(_mm256_cvtps_pd(_mm256_castps256_ps128(x)),
            _mm256_cvtps_pd(_mm256_castps256_ps128(s)), _mm256_cvtps_pd(_mm256_castps256_ps128(d)));
        const __m256d high = numeratorPlusDenominator(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)),
            _mm256_cvtps_pd(_mm256_extractf128_ps(s, 1)), _mm256_cvtps_pd(_mm256_extractf128_ps(d, 1)));
        _mm256_storeu_ps(values + i, _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low)));
    }
}

void FastTanhWithoutDivision(benchmark::State& state)
{
    if (! skipWithoutAvx2(state))
        overValues(state, tanhWithoutDivision);
}
} // namespace

BENCHMARK(MachinePeak)->Iterations(1);
BENCHMARK(WaveNetAvx2)->Arg(32)->Arg(64)->Arg(128)->Arg(512)->Arg(4096);
BENCHMARK(WaveNetBaseline)->Arg(64)->Arg(4096);
BENCHMARK(WaveNetWorstBlock)->Arg(64)->Iterations(7);
BENCHMARK(FastTanh)->Arg(0)->Arg(1);
BENCHMARK(FloatDivision);
BENCHMARK(FastTanhWithoutDivision);

BENCHMARK_MAIN();
