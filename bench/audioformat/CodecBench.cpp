// Decode speed of the compressed stream, in samples per channel per second, on streams shaped
// like an encoder's output (mid/side stereo, LPC order 8, adaptive Rice partitions), and the
// speed of the LPC residual kernels the encoder chooses between.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "StreamBuilder.h"
#include "audioformat/codec/BitReader.h"
#include "audioformat/codec/BitWriter.h"
#include "audioformat/codec/CpuInfo.h"
#include "audioformat/codec/LpcKernels.h"
#include "audioformat/codec/StreamDecoder.h"

namespace
{
using namespace obx::test;

// A few partials with slow vibrato plus noise: predictable like music, never trivially so.
std::vector<std::vector<int32_t>> musicLike(size_t frames, uint32_t rate, uint32_t bps)
{
    // The fixed seed repeats the same noise in each run, so timings from two runs of one build are
    // measured on identical input.
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 1.0);
    // Largest positive sample of the bit depth: for 16 bits, 2^15 - 1 = 32767.
    const double full = std::ldexp(1.0, static_cast<int>(bps) - 1) - 1.0;
    std::vector<std::vector<int32_t>> out(2, std::vector<int32_t>(frames));
    const double partials[] = { 110.0, 220.5, 331.0, 440.0, 661.5, 1210.0, 3300.0 };
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double left = 0.0, right = 0.0;
        for (size_t p = 0; p < 7; ++p)
        {
            const double phase = 2.0 * M_PI * partials[p] * t + 0.3 * std::sin(2.0 * M_PI * 5.0 * t);
            // The seven amplitudes add up to 0.25 * (1 + 1/2 + ... + 1/7), about 0.65 of full
            // scale. That leaves ample room for the noise, whose deviation is 0.002, so the
            // rounded samples stay within the bit depth without clamping.
            const double amplitude = 0.25 / static_cast<double>(p + 1);
            left += amplitude * std::sin(phase);
            // Partial p lags between the channels by 0.2 * p radians, from 0 for the lowest to 1.2
            // for the highest. The channels stay similar enough for mid/side coding to be
            // realistic, yet the side signal is not silent.
            right += amplitude * std::sin(phase + 0.2 * static_cast<double>(p));
        }
        out[0][i] = static_cast<int32_t>(std::lround(full * (left + 0.002 * noise(rng))));
        out[1][i] = static_cast<int32_t>(std::lround(full * (right + 0.002 * noise(rng))));
    }
    return out;
}

struct TestStream
{
    std::vector<uint8_t> bytes;
    size_t samplesPerChannel = 0;
};

TestStream makeStream(uint32_t rate, uint32_t bps, double seconds)
{
    TestStream stream;
    stream.samplesPerChannel = static_cast<size_t>(rate * seconds);
    StreamOptions options;
    options.sampleRate = rate;
    options.bitsPerSample = bps;
    options.blockSize = 4096;
    options.assignment = BVAC_CHANNEL_ASSIGNMENT_MID_SIDE;
    SubframeSpec lpc;
    lpc.kind = SubframeKind::Lpc;
    lpc.order = 8;
    lpc.precision = bps <= 16 ? 12 : 15;
    lpc.partitionOrder = 4;
    lpc.fitLpc = true;
    options.subframes = { lpc };
    stream.bytes = buildStream(musicLike(stream.samplesPerChannel, rate, bps), options);
    return stream;
}

// Client data shared by the read and write callbacks of one decoding pass. position never exceeds
// the size of bytes, which keeps the unsigned subtraction in readMemory from wrapping.
struct Reader
{
    const std::vector<uint8_t>* bytes;
    size_t position;
    uint64_t checksum;
};

// On entry count is the room in buffer, on return the bytes delivered. A short final read still
// reports CONTINUE; the end is reported by the following call, which finds nothing left.
BvacStreamDecoderReadStatus readMemory(const BvacStreamDecoder*, uint8_t buffer[], size_t* count, void* client)
{
    auto* r = static_cast<Reader*>(client);
    const size_t n = std::min(*count, r->bytes->size() - r->position);
    std::memcpy(buffer, r->bytes->data() + r->position, n);
    r->position += n;
    *count = n;
    return n == 0 ? BVAC_STREAM_DECODER_READ_STATUS_END_OF_STREAM : BVAC_STREAM_DECODER_READ_STATUS_CONTINUE;
}

BvacStreamDecoderWriteStatus consume(
    const BvacStreamDecoder*, const BvacFrame* frame, const int32_t* const buffer[], void* client)
{
    // Uses one decoded sample per frame, so the output is consumed at almost no cost to the
    // timing. The index needs a block size of at least 1. The cast makes a negative sample add its
    // 32-bit pattern: -1 adds 4294967295.
    static_cast<Reader*>(client)->checksum += static_cast<uint32_t>(buffer[0][frame->header.blockSize - 1]);
    return BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void ignoreError(const BvacStreamDecoder*, BvacStreamDecoderErrorStatus, void*)
{}

// Each iteration decodes the whole stream. The decoder is created and destroyed outside the timed
// loop, while its initialisation and finish are inside and count towards the result.
void decode(benchmark::State& state, const TestStream& stream, bool checkMd5)
{
    BvacStreamDecoder* decoder = BvacStreamDecoder::create();
    for (auto _ : state)
    {
        Reader reader { &stream.bytes, 0, 0 };
        // Set on every pass before initStream, so the loop does not rely on the setting outliving
        // finish.
        decoder->setMd5Checking(checkMd5);
        decoder->initStream(readMemory, nullptr, nullptr, nullptr, nullptr, consume, nullptr, ignoreError, &reader);
        decoder->processUntilEndOfStream();
        if (! decoder->finish())
            state.SkipWithError("digest mismatch");
        benchmark::DoNotOptimize(reader.checksum);
    }
    BvacStreamDecoder::destroy(decoder);
    // Items are samples per channel, 441000 per pass for cd(), and not multiplied by the two
    // channels. The byte rate below counts compressed input.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.samplesPerChannel));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.bytes.size()));
}

const TestStream& cd()
{
    // Built on the first call and then shared by the benchmarks with and without MD5. The call is
    // evaluated as an argument of decode, so building stays outside the timed loop.
    static const TestStream stream = makeStream(44100, 16, 10.0);
    return stream;
}

const TestStream& hires()
{
    static const TestStream stream = makeStream(96000, 24, 5.0);
    return stream;
}

void BM_Decode16Bit44k(benchmark::State& state)
{
    decode(state, cd(), false);
}
void BM_Decode16Bit44kWithMd5(benchmark::State& state)
{
    decode(state, cd(), true);
}
void BM_Decode24Bit96k(benchmark::State& state)
{
    decode(state, hires(), false);
}
void BM_Decode24Bit96kWithMd5(benchmark::State& state)
{
    decode(state, hires(), true);
}

BENCHMARK(BM_Decode16Bit44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode16Bit44kWithMd5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode24Bit96k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode24Bit96kWithMd5)->Unit(benchmark::kMillisecond);

// Rice-coded residuals with a typical parameter, read from a buffer that holds them all.
struct RiceSource
{
    const std::vector<uint8_t>* bytes;
    size_t position;
};

bool riceRead(uint8_t buffer[], size_t* count, void* client)
{
    auto* source = static_cast<RiceSource*>(client);
    const size_t n = std::min(*count, source->bytes->size() - source->position);
    std::memcpy(buffer, source->bytes->data() + source->position, n);
    source->position += n;
    *count = n;
    return n > 0;
}

void BM_RiceBlock(benchmark::State& state)
{
    const auto parameter = static_cast<uint32_t>(state.range(0));
    std::mt19937 rng(3);
    // The deviation is 2^parameter, so the residuals grow with the Rice parameter: 4 for parameter
    // 2, 4096 for parameter 12.
    std::normal_distribution<double> noise(0.0, std::ldexp(1.0, static_cast<int>(parameter)));
    std::vector<int32_t> values(1800);
    for (auto& v : values)
        v = static_cast<int32_t>(std::lround(noise(rng)));
    BvacBitWriter* writer = BvacBitWriter::create();
    writer->init();
    writer->writeRiceSignedBlock(values.data(), static_cast<uint32_t>(values.size()), parameter);
    // Completes the last byte, so the buffer fetched next holds the final code's bits too.
    writer->zeroPadToByteBoundary();
    const uint8_t* data = nullptr;
    size_t size = 0;
    writer->getBuffer(&data, &size);
    // Copied before the writer is destroyed, so the timed reads do not depend on its storage.
    const std::vector<uint8_t> bytes(data, data + size);
    BvacBitWriter::destroy(writer);
    BvacBitReader* reader = BvacBitReader::create();
    std::vector<int32_t> decoded(values.size());
    for (auto _ : state)
    {
        RiceSource source { &bytes, 0 };
        // Restarts the reader on a fresh source at position 0. Count and parameter must match
        // those used for writing, or the codes would be split at the wrong bits.
        reader->init(riceRead, &source);
        reader->readRiceSignedBlock(decoded.data(), static_cast<uint32_t>(decoded.size()), parameter);
        benchmark::DoNotOptimize(decoded.data());
    }
    BvacBitReader::destroy(reader);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_RiceBlock)->Arg(2)->Arg(6)->Arg(12);

// The encoder's residual kernels on a 4096-sample block at order 8.
enum Kernel
{
    // These values are the benchmark arguments, so they appear as 0, 1 and 2 in the reported
    // names.
    Portable,
    Sse41,
    Sse2Narrow
};

void BM_LpcResidual(benchmark::State& state)
{
    const auto kernel = static_cast<Kernel>(state.range(0));
    BvacCpuInfo cpu;
    bvacCpuInfo(&cpu);
    BvacLpcResidualFunction function = bvacLpcComputeResidual;
#if BVAC_HAVE_X86_KERNELS
    // A kernel runs only if it is both compiled in and supported by the processor. A request that
    // fails its processor test falls to the last branch and is skipped, rather than being timed as
    // the portable kernel under another name.
    if (kernel == Sse41 && cpu.sse41)
        function = bvacLpcComputeResidualSse41;
    else if (kernel == Sse2Narrow && cpu.sse2)
        function = bvacLpcComputeResidual16Sse2;
    else if (kernel != Portable)
    {
        state.SkipWithError("not supported here");
        return;
    }
#else
    if (kernel != Portable)
    {
        state.SkipWithError("not supported here");
        return;
    }
#endif
    // Eight extra samples come first as history: the kernel is given the address of sample 8, so
    // predicting the first residual can look back to sample 0.
    const auto signal = musicLike(4096 + 8, 44100, 16);
    // The magnitudes sum to 6075. Times 32768, the largest 16-bit magnitude, that is 199065600, so
    // the prediction sum fits in 32 bits.
    const int32_t coefficients[8] = { 3000, -1500, 800, -400, 200, -100, 50, -25 };
    std::vector<int32_t> residual(4096);
    for (auto _ : state)
    {
        function(signal[0].data() + 8, 4096, coefficients, 8, 10, residual.data());
        benchmark::DoNotOptimize(residual.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 4096));
}
BENCHMARK(BM_LpcResidual)->Arg(Portable)->Arg(Sse41)->Arg(Sse2Narrow);

// The decoder's restoration: one sample depends on the previous, so latency decides.
void BM_LpcRestore(benchmark::State& state)
{
    const auto order = static_cast<uint32_t>(state.range(0));
    const auto signal = musicLike(4096, 44100, 16);
    std::vector<int32_t> coefficients(order, 0);
    coefficients[0] = 1800;
    // Higher coefficients stay zero, so raising the order adds work per sample without changing
    // the predictor.
    if (order > 1)
        coefficients[1] = -900;
    // Signal samples serve as residuals here; the restored values are not checked, only the time
    // is measured.
    std::vector<int32_t> residual(signal[0].begin(), signal[0].end());
    // The first order elements are the zero history that the recursion reads before its first
    // output.
    std::vector<int32_t> out(4096 + order, 0);
    for (auto _ : state)
    {
        bvacLpcRestoreSignal(residual.data(), 4096, coefficients.data(), order, 10, out.data() + order);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 4096));
}
BENCHMARK(BM_LpcRestore)->Arg(2)->Arg(8)->Arg(12)->Arg(32);
} // namespace

BENCHMARK_MAIN();
