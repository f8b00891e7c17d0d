// Encoder and decoder side by side with the reference implementation of the public format
// (Debian's libFLAC), on the same generated material, single-threaded, at levels 0, 5 and 8.
// Both encoders compute the MD5 (the reference always does) and neither verifies. Both decoders
// read the same bytes: the reference's stream, its marker swapped for ours where ours reads it.
// After the run a table gives our time over the reference's and our size over the reference's.

#include <benchmark/benchmark.h>

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "TestSignals.h"
#include "audioformat/codec/StreamDecoder.h"
#include "audioformat/codec/StreamEncoder.h"

namespace
{
using Channels = std::vector<std::vector<int32_t>>;

// Planar samples plus their format. Both encoders take the frame count from the first channel and
// read that many samples from the second too, so the two channels must have the same length.
struct Material
{
    const char* name;
    uint32_t rate;
    uint32_t bitsPerSample;
    Channels channels;
    size_t frames() const { return channels[0].size(); }
};

// Index 0 picks the CD material and any other index the high-resolution one. Both are
// function-local statics, so the first call generates both, whichever index it asks for, and later
// calls return the same objects.
const Material& material(int index)
{
    // 44100 * 10 gives 441,000 frames per channel here, and 96000 * 5 gives 480,000 below, so the
    // two materials are of similar length in samples though not in seconds.
    static const Material cd { "16bit_44k", 44100, 16, obx::test::musicLike(44100 * 10, 44100, 16) };
    static const Material hires { "24bit_96k", 96000, 24, obx::test::musicLike(96000 * 5, 96000, 24) };
    return index == 0 ? cd : hires;
}

// Best time per run and stream size of both sides, for the closing table.
struct Measurement
{
    // Zero stands for "not run": printRatios gets a default Measurement for a missing key, and its
    // ratio helper turns a zero divisor into 0.
    double seconds = 0.0;
    size_t bytes = 0;
};
// sideBySide fills the table under the names that key() builds, and printRatios looks the same
// names up once the run is over.
std::map<std::string, Measurement>& measurements()
{
    static std::map<std::string, Measurement> table;
    return table;
}

// Runs both sides in every iteration, in alternating order so that drift on a shared machine
// hits them alike, and keeps each side's best time.
template <typename Ours, typename Reference>
void sideBySide(benchmark::State& state, const std::string& oursKey, const std::string& referenceKey, Ours ours,
    Reference reference)
{
    // Larger than any real run time, so the first timed run replaces it.
    double bestOurs = 1e30, bestReference = 1e30;
    size_t oursBytes = 0, referenceBytes = 0;
    bool oursFirst = true;
    // Times one whole call of a body. For the encoders that includes creating and destroying the
    // codec object and freeing the output vector, since the body returns only the size. The
    // parameter is auto because the two bodies are different closure types.
    const auto run = [](auto& body, double& best, size_t& bytes) {
        const auto start = std::chrono::steady_clock::now();
        bytes = body();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    // The library's own time for the row covers both sides together; the separate figures are in
    // the counters set below.
    for (auto _ : state)
    {
        if (oursFirst)
        {
            run(ours, bestOurs, oursBytes);
            run(reference, bestReference, referenceBytes);
        }
        else
        {
            run(reference, bestReference, referenceBytes);
            run(ours, bestOurs, oursBytes);
        }
        oursFirst = ! oursFirst;
    }
    // The library may call the benchmark function several times with growing iteration counts.
    // Each call assigns instead of merging, so the values of the last call are the ones the table
    // shows.
    measurements()[oursKey] = { bestOurs, oursBytes };
    measurements()[referenceKey] = { bestReference, referenceBytes };
    state.counters["ours_ms"] = bestOurs * 1e3;
    state.counters["reference_ms"] = bestReference * 1e3;
    // Below 1 means our side was faster: 20 ms against 25 ms gives 0.8.
    state.counters["ratio"] = bestOurs / bestReference;
}

// ----- ours ----------------------------------------------------------------------------------

BvacStreamEncoderWriteStatus oursWrite(
    const BvacStreamEncoder*, const uint8_t buffer[], size_t bytes, uint32_t, uint32_t, void* client)
{
    // The client pointer is the output vector that encodeOurs passed to initStream. Chunks are
    // appended in the order they arrive.
    auto* out = static_cast<std::vector<uint8_t>*>(client);
    out->insert(out->end(), buffer, buffer + bytes);
    return BVAC_STREAM_ENCODER_WRITE_STATUS_OK;
}

// Encodes the whole material with a single process call and returns the stream. The steps mirror
// encodeReference one for one, so that both timings cover the same work around the codec.
std::vector<uint8_t> encodeOurs(const Material& m, uint32_t level)
{
    std::vector<uint8_t> out;
    // Eight bytes per stereo frame is more than the raw samples need (4 bytes at 16 bits, 6 at
    // 24), so appending should not reallocate inside the timed run.
    out.reserve(m.frames() * 8);
    BvacStreamEncoder* e = BvacStreamEncoder::create();
    e->setChannels(2);
    e->setBitsPerSample(m.bitsPerSample);
    e->setSampleRate(m.rate);
    e->setCompressionLevel(level);
    // The callback writes into the local vector through this pointer, so the vector has to outlive
    // finish, which comes before the return.
    e->initStream(oursWrite, nullptr, nullptr, nullptr, &out);
    const int32_t* pointers[2] = { m.channels[0].data(), m.channels[1].data() };
    e->process(pointers, static_cast<uint32_t>(m.frames()));
    e->finish();
    BvacStreamEncoder::destroy(e);
    return out;
}

// Read cursor over a stream owned by the caller, plus a sum that makes the decoded output matter.
// The position stays between 0 and the stream's size, because oursRead never advances past the
// end.
struct OursReader
{
    const std::vector<uint8_t>* bytes;
    size_t position;
    uint64_t checksum;
};

// Hands out the next part of the stream, cut to what is left. A 10,000-byte stream read in
// requests of 8,192 gives 8,192 bytes, then 1,808, then 0.
BvacStreamDecoderReadStatus oursRead(const BvacStreamDecoder*, uint8_t buffer[], size_t* count, void* client)
{
    auto* r = static_cast<OursReader*>(client);
    const size_t n = std::min(*count, r->bytes->size() - r->position);
    std::memcpy(buffer, r->bytes->data() + r->position, n);
    r->position += n;
    *count = n;
    // A short last piece is still reported as CONTINUE; the end is signalled only by a call that
    // delivers nothing.
    return n == 0 ? BVAC_STREAM_DECODER_READ_STATUS_END_OF_STREAM : BVAC_STREAM_DECODER_READ_STATUS_CONTINUE;
}

// Adds the last sample of the second channel of each block, so it needs at least two channels and
// a non-empty block. One sample per block keeps the cost of the callback negligible beside the
// decoding.
BvacStreamDecoderWriteStatus oursConsume(
    const BvacStreamDecoder*, const BvacFrame* frame, const int32_t* const buffer[], void* client)
{
    // The cast to unsigned keeps negative samples from being sign-extended to 64 bits: -1 adds
    // 4,294,967,295.
    static_cast<OursReader*>(client)->checksum += static_cast<uint32_t>(buffer[1][frame->header.blockSize - 1]);
    return BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void oursError(const BvacStreamDecoder*, BvacStreamDecoderErrorStatus, void*)
{}

// Decodes the whole stream from memory and returns its encoded size, not the decoded one. The size
// column of the closing table therefore uses the encode rows only.
size_t decodeOurs(const std::vector<uint8_t>& bytes)
{
    OursReader reader { &bytes, 0, 0 };
    BvacStreamDecoder* d = BvacStreamDecoder::create();
    d->initStream(oursRead, nullptr, nullptr, nullptr, nullptr, oursConsume, nullptr, oursError, &reader);
    d->processUntilEndOfStream();
    d->finish();
    BvacStreamDecoder::destroy(d);
    // Marks the sum as used, so the compiler cannot drop the reads of the decoded samples.
    benchmark::DoNotOptimize(reader.checksum);
    return bytes.size();
}

// ----- the reference -------------------------------------------------------------------------

FLAC__StreamEncoderWriteStatus referenceWrite(
    const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t, void* client)
{
    auto* out = static_cast<std::vector<uint8_t>*>(client);
    out->insert(out->end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// The setters have to come before init, as libFLAC refuses them on an initialised encoder. finish
// flushes the last, usually partial block, so it must run before the vector is returned.
std::vector<uint8_t> encodeReference(const Material& m, uint32_t level)
{
    std::vector<uint8_t> out;
    out.reserve(m.frames() * 8);
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, m.bitsPerSample);
    FLAC__stream_encoder_set_sample_rate(e, m.rate);
    FLAC__stream_encoder_set_compression_level(e, level);
    FLAC__stream_encoder_set_verify(e, false);
    // Without a seek callback libFLAC cannot go back at finish to rewrite the stream header, so
    // referenceWrite only has to append.
    FLAC__stream_encoder_init_stream(e, referenceWrite, nullptr, nullptr, nullptr, &out);
    const FLAC__int32* pointers[2] = { m.channels[0].data(), m.channels[1].data() };
    FLAC__stream_encoder_process(e, pointers, static_cast<uint32_t>(m.frames()));
    FLAC__stream_encoder_finish(e);
    FLAC__stream_encoder_delete(e);
    return out;
}

struct ReferenceReader
{
    const std::vector<uint8_t>* bytes;
    size_t position;
    uint64_t checksum;
};

FLAC__StreamDecoderReadStatus referenceRead(
    const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* count, void* client)
{
    auto* r = static_cast<ReferenceReader*>(client);
    const size_t n = std::min(*count, r->bytes->size() - r->position);
    std::memcpy(buffer, r->bytes->data() + r->position, n);
    r->position += n;
    *count = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus referenceConsume(
    const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client)
{
    static_cast<ReferenceReader*>(client)->checksum += static_cast<uint32_t>(buffer[1][frame->header.blocksize - 1]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC does not initialise a decoder without an error callback, so an empty one is passed.
void referenceError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
{}

size_t decodeReference(const std::vector<uint8_t>& bytes)
{
    ReferenceReader reader { &bytes, 0, 0 };
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    // Keeps the decoder from hashing its output, which would add MD5 time to the decoding figure.
    FLAC__stream_decoder_set_md5_checking(d, false);
    // The four null pointers are seek, tell, length and end-of-file, which libFLAC needs only for
    // seeking; the later one is the metadata callback.
    FLAC__stream_decoder_init_stream(
        d, referenceRead, nullptr, nullptr, nullptr, nullptr, referenceConsume, nullptr, referenceError, &reader);
    FLAC__stream_decoder_process_until_end_of_stream(d);
    FLAC__stream_decoder_finish(d);
    FLAC__stream_decoder_delete(d);
    benchmark::DoNotOptimize(reader.checksum);
    return bytes.size();
}

// Encodes each combination once and keeps it for the rest of the run. The marker flag is part of
// the key, so the two variants are separate copies. References into a std::map survive later
// insertions, which lets BM_Decode hold two of them at once.
const std::vector<uint8_t>& referenceStream(int materialIndex, uint32_t level, bool withOurMarker)
{
    static std::map<std::tuple<int, uint32_t, bool>, std::vector<uint8_t>> cache;
    auto& stream = cache[{ materialIndex, level, withOurMarker }];
    // operator[] has just created an empty vector if the key was new, so emptiness means the
    // stream is still to be encoded.
    if (stream.empty())
    {
        stream = encodeReference(material(materialIndex), level);
        // Only the first four bytes, where the format keeps its marker, are replaced; everything
        // after them is identical in both variants.
        if (withOurMarker)
            std::memcpy(stream.data(), "BVKQ", 4);
    }
    return stream;
}

// Builds names such as "encode_ours/16bit_44k/level5". The benchmarks and printRatios must pass
// the same prefix, or the table shows 0 for that entry.
std::string key(const char* what, int materialIndex, uint32_t level)
{
    return std::string(what) + "/" + material(materialIndex).name + "/level" + std::to_string(level);
}

void BM_Encode(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0));
    const auto level = static_cast<uint32_t>(state.range(1));
    // The keys are built before sideBySide starts, and key() calls material(), so the signals are
    // already generated when the first timed run begins.
    sideBySide(
        state, key("encode_ours", m, level), key("encode_reference", m, level),
        [&] { return encodeOurs(material(m), level).size(); },
        [&] { return encodeReference(material(m), level).size(); });
}

void BM_Decode(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0));
    const auto level = static_cast<uint32_t>(state.range(1));
    // Both streams are fetched ahead of the loop, which keeps the encoding out of the decoding
    // time.
    const std::vector<uint8_t>& oursBytes = referenceStream(m, level, true);
    const std::vector<uint8_t>& referenceBytes = referenceStream(m, level, false);
    sideBySide(
        state, key("decode_ours", m, level), key("decode_reference", m, level), [&] { return decodeOurs(oursBytes); },
        [&] { return decodeReference(referenceBytes); });
}

// Two materials times three levels give six rows per benchmark. The same indices and levels are
// repeated in printRatios and have to be kept in step.
void cases(benchmark::internal::Benchmark* b)
{
    for (int m = 0; m < 2; ++m)
        for (int level : { 0, 5, 8 })
            b->Args({ m, level });
    b->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

BENCHMARK(BM_Encode)->Apply(cases);
BENCHMARK(BM_Decode)->Apply(cases);

// Prints one line per material and level, from whatever the run has left in the table.
void printRatios()
{
    auto& table = measurements();
    std::printf("\n%-24s %12s %12s %12s\n", "material/level", "encode", "decode", "size");
    for (int m = 0; m < 2; ++m)
        for (uint32_t level : { 0u, 5u, 8u })
        {
            const auto get = [&](const char* what) {
                const auto found = table.find(key(what, m, level));
                // Rows left out by a benchmark filter have no entry and fall back to zeros.
                return found != table.end() ? found->second : Measurement {};
            };
            const Measurement eo = get("encode_ours"), er = get("encode_reference");
            const Measurement dO = get("decode_ours"), dr = get("decode_reference");
            // A missing reference would otherwise divide by zero; such a cell prints 0.000x.
            const auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
            std::printf("%-24s %11.3fx %11.3fx %11.5fx\n",
                (std::string(material(m).name) + "/level" + std::to_string(level)).c_str(),
                ratio(eo.seconds, er.seconds), ratio(dO.seconds, dr.seconds),
                ratio(static_cast<double>(eo.bytes), static_cast<double>(er.bytes)));
        }
    std::printf("(ours over the reference: best time per run; encoded stream size)\n");
}
} // namespace

int main(int argc, char** argv)
{
    // Initialize removes the flags it knows from argv, so whatever remains is a mistyped option
    // and ends the program before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Has to follow the run, because the benchmarks fill the table as they execute.
    printRatios();
    return 0;
}
