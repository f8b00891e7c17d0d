// Encodes arbitrary samples under arbitrary settings with verification on, then decodes the
// stream and compares: every input must come back exactly, with a matching digest, and no
// setting may crash, read or write out of bounds, or hang.
//
// Bytes 0-5 choose the settings (channels, depth, level, block size, search options, windows);
// the rest are the samples, interleaved, each taken from 4 bytes and cut to the depth.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audioformat/codec/StreamDecoder.h"
#include "audioformat/codec/StreamEncoder.h"

namespace
{
// Appends each chunk to the vector handed to initStream as client data. It always answers OK, so
// the encoder never sees a failed write.
BvacStreamEncoderWriteStatus collect(
    const BvacStreamEncoder*, const uint8_t buffer[], size_t bytes, uint32_t, uint32_t, void* client)
{
    auto* out = static_cast<std::vector<uint8_t>*>(client);
    out->insert(out->end(), buffer, buffer + bytes);
    return BVAC_STREAM_ENCODER_WRITE_STATUS_OK;
}

// State shared by the decoder callbacks: read moves position through bytes, write appends to
// samples. The encoded bytes are borrowed, so that vector must outlive the decoding.
struct Decoded
{
    const std::vector<uint8_t>* bytes;
    size_t position;
    std::vector<std::vector<int32_t>> samples;
};

// Hands over at most *count bytes and stores the real number back. The end is reported only when
// nothing is left: 10 bytes asked for in eights come as 8, then 2, both with CONTINUE, then 0 with
// END_OF_STREAM.
BvacStreamDecoderReadStatus read(const BvacStreamDecoder*, uint8_t buffer[], size_t* count, void* client)
{
    auto* d = static_cast<Decoded*>(client);
    size_t n = d->bytes->size() - d->position;
    if (n > *count)
        n = *count;
    std::memcpy(buffer, d->bytes->data() + d->position, n);
    d->position += n;
    *count = n;
    return n == 0 ? BVAC_STREAM_DECODER_READ_STATUS_END_OF_STREAM : BVAC_STREAM_DECODER_READ_STATUS_CONTINUE;
}

BvacStreamDecoderWriteStatus write(
    const BvacStreamDecoder*, const BvacFrame* frame, const int32_t* const buffer[], void* client)
{
    auto* d = static_cast<Decoded*>(client);
    // Sizing happens here, on the first frame, so a stream without frames leaves samples empty.
    // Later frames with the same channel count keep what was gathered.
    d->samples.resize(frame->header.channels);
    for (uint32_t ch = 0; ch < frame->header.channels; ++ch)
        d->samples[ch].insert(d->samples[ch].end(), buffer[ch], buffer[ch] + frame->header.blockSize);
    return BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void error(const BvacStreamDecoder*, BvacStreamDecoderErrorStatus, void*)
{
    __builtin_trap(); // the encoder's own streams are never damaged
}

const char* const kWindows[] = { "tukey(5e-1)", "subdivide_tukey(3)", "partial_tukey(2);punchout_tukey(3)",
    "gauss(0.2);welch;triangle", "hann;flattop;blackman;connes", "subdivide_tukey(5/0.9);bartlett", "rectangle",
    "kaiser_bessel;nuttall;hamming;bartlett_hann;blackman_harris_4term_92db" };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    // The remainders bound the settings: 1 to 8 channels, 4 to 32 bits, levels 0 to 8.
    const uint32_t channels = 1 + data[0] % 8;
    const uint32_t bits = 4 + data[1] % 29;
    const uint32_t level = data[2] % 9;
    // Twelve bits give 0 to 4095, folded into block sizes 16 to 4096. Bytes 0xFF and 0x00 give
    // 4080 and so 4096; 0xFF and 0x0F give 4095, which wraps to 14 and so 30.
    const uint32_t blockSize = 16 + (uint32_t { data[3] } << 4 | (data[4] & 0x0F)) % 4081;
    const uint8_t options = data[5];
    data += 6;
    size -= 6;

    // Bytes that don't fill a whole frame are dropped: 20 bytes in 2 channels make 2 frames with 4
    // bytes unused. Zero frames is a valid case and still runs the whole round trip.
    const size_t frames = size / (4 * channels);
    std::vector<std::vector<int32_t>> input(channels, std::vector<int32_t>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            uint32_t raw = 0;
            // Copied rather than read through a cast, as the data may be unaligned. At 8 bits a
            // raw 0x1FF is shifted up to 0xFF000000 and back down to -1.
            std::memcpy(&raw, data + 4 * (i * channels + ch), 4);
            // Sign-extend from the depth so that every value lies within it.
            const int32_t value = static_cast<int32_t>(raw << (32 - bits)) >> (32 - bits);
            input[ch][i] = value;
        }

    std::vector<uint8_t> stream;
    BvacStreamEncoder* encoder = BvacStreamEncoder::create();
    encoder->setChannels(channels);
    encoder->setBitsPerSample(bits);
    encoder->setSampleRate(8000 + 1000 * (options & 0x0F));
    encoder->setStreamableSubset(false);
    encoder->setCompressionLevel(level);
    encoder->setBlockSize(blockSize);
    encoder->setVerify(true);
    encoder->setDoExhaustiveModelSearch((options & 0x10) != 0);
    encoder->setDoQlpCoeffPrecSearch((options & 0x20) != 0);
    if (options & 0x40)
    {
        encoder->setApodization(kWindows[(options >> 1) % 8]);
        // The order is 1 to 32, capped at the block size: options 0x5F asks for 32, but a block of
        // 16 samples limits it to 16.
        encoder->setMaxLpcOrder(1 + options % 32 < blockSize ? 1 + options % 32 : blockSize);
    }
    // Flips the value in force at this point instead of setting a fixed one, so its place after
    // the level call matters.
    if (options & 0x80)
        encoder->setLooseMidSideStereo(! encoder->getLooseMidSideStereo());
    if (encoder->initStream(collect, nullptr, nullptr, nullptr, &stream) != BVAC_STREAM_ENCODER_INIT_STATUS_OK)
        __builtin_trap();
    std::vector<const int32_t*> pointers(channels);
    // In pieces of varying length, so that blocks fill across calls.
    size_t done = 0;
    // Pieces grow as 1, 4, 13, 40 and the last is cut to what remains: 10 frames go in as 1, 4 and
    // 5.
    for (size_t piece = 1; done < frames; piece = piece * 3 + 1)
    {
        const size_t n = piece < frames - done ? piece : frames - done;
        for (uint32_t ch = 0; ch < channels; ++ch)
            pointers[ch] = input[ch].data() + done;
        if (! encoder->process(pointers.data(), static_cast<uint32_t>(n)))
            __builtin_trap();
        done += n;
    }
    // Has to precede decoding, since collect may still be appending to the stream until the
    // encoder is finished.
    if (! encoder->finish())
        __builtin_trap();
    BvacStreamEncoder::destroy(encoder);

    Decoded decoded { &stream, 0, {} };
    BvacStreamDecoder* decoder = BvacStreamDecoder::create();
    decoder->setMd5Checking(true);
    decoder->initStream(read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error, &decoded);
    decoder->processUntilEndOfStream();
    if (! decoder->finish())
        __builtin_trap();
    BvacStreamDecoder::destroy(decoder);
    // The empty case is tested apart: input then holds one empty vector per channel while samples
    // holds no vectors at all, so a plain comparison would fail on a correct stream.
    if (frames > 0 && decoded.samples != input)
        __builtin_trap();
    if (frames == 0 && ! decoded.samples.empty())
        __builtin_trap();
    return 0;
}
