/*
 * Computes MD5 digests of byte streams and of integer samples, which are first packed into
 * interleaved little-endian bytes. The context carries the four state words, the byte count, a
 * partly filled 64-byte block and a packing buffer that is kept between calls. Initialise it
 * first, then update or accumulate as often as needed, then finalise. Whole blocks are hashed
 * straight from the input, and only a remainder is copied into the context. Finalising pads
 * through the same update path, releases the packing buffer and zeroes the context, so another
 * digest needs a new initialisation.
 */
#include "audioformat/codec/Md5.h"

#include <cstring>

#include "audioformat/codec/CodecMemory.h"

namespace
{
inline uint32_t rotl(uint32_t x, uint32_t c)
{
    return (x << c) | (x >> (32u - c));
}

// One additive constant per step, indexed by the step number 0 to 63 across all four rounds.
constexpr uint32_t kSine[64] = { 0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6,
    0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681,
    0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa, 0xd4ef3085,
    0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
    0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82,
    0xbd3af235, 0x2ad7d2bb, 0xeb86d391 };

// Rotation per step, four amounts repeating within each round. They all lie between 4 and 23,
// which rotl relies on: a count of 0 would make it shift by 32, which is undefined.
constexpr uint32_t kShift[64] = { 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9, 14, 20, 5, 9, 14,
    20, 5, 9, 14, 20, 5, 9, 14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 6, 10, 15, 21, 6, 10,
    15, 21, 6, 10, 15, 21, 6, 10, 15, 21 };

// One round of 16 steps with its own mixing function; fully unrolled so the word indices and
// shifts become constants.
template <int Round>
inline uint32_t mix(uint32_t b, uint32_t c, uint32_t d)
{
    // A bitwise choice without a branch: where a bit of b is 1 the result takes c, otherwise d.
    // The next round does the same with d choosing between b and c.
    if constexpr (Round == 0)
        return d ^ (b & (c ^ d));
    else if constexpr (Round == 1)
        return c ^ (d & (b ^ c));
    else if constexpr (Round == 2)
        return b ^ c ^ d;
    else
        return c ^ (b | ~d);
}

// Picks the message word for step i. The strides 5, 3 and 7 are odd, so each round visits all 16
// words once; round 1 starts at i = 16 with 81 & 15 = 1, then 86 & 15 = 6.
template <int Round>
inline uint32_t wordIndex(uint32_t i)
{
    if constexpr (Round == 0)
        return i;
    else if constexpr (Round == 1)
        return (5 * i + 1) & 15;
    else if constexpr (Round == 2)
        return (3 * i + 5) & 15;
    else
        return (7 * i) & 15;
}

template <int Round>
inline void round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t m[16])
{
#pragma GCC unroll 16
    for (uint32_t i = 16 * Round; i < 16 * Round + 16; ++i)
    {
        // Must be computed before the variables move, since it reads the old values of all four.
        const uint32_t rotated = rotl(a + mix<Round>(b, c, d) + kSine[i] + m[wordIndex<Round>(i)], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
}

void transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t m[16];
    // Assembling the words byte by byte makes the result independent of the host's byte order and
    // lets the block start at any address.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t { block[4 * i] } | (uint32_t { block[4 * i + 1] } << 8) | (uint32_t { block[4 * i + 2] } << 16)
               | (uint32_t { block[4 * i + 3] } << 24);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    round<0>(a, b, c, d, m);
    round<1>(a, b, c, d, m);
    round<2>(a, b, c, d, m);
    round<3>(a, b, c, d, m);
    // Adds the block's result to the state from before it, modulo 2^32, so blocks must be hashed
    // in stream order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

uint8_t* blockBytes(BvacMd5Context* context)
{
    return reinterpret_cast<uint8_t*>(context->in);
}

// Same byte order as packGeneric, but constant channel and byte counts let the inner loops unroll.
// Two channels of two bytes holding 0x0102 and -1 come out as 02 01 FF FF.
template <uint32_t Channels, uint32_t Bytes>
void packFixed(uint8_t* out, const int32_t* const signal[], uint32_t samples)
{
    for (uint32_t i = 0; i < samples; ++i)
        for (uint32_t ch = 0; ch < Channels; ++ch)
        {
            const uint32_t v = static_cast<uint32_t>(signal[ch][i]);
            for (uint32_t b = 0; b < Bytes; ++b)
                *out++ = static_cast<uint8_t>(v >> (8u * b));
        }
}

void packGeneric(uint8_t* out, const int32_t* const signal[], uint32_t channels, uint32_t samples, uint32_t bytes)
{
    for (uint32_t i = 0; i < samples; ++i)
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            const uint32_t v = static_cast<uint32_t>(signal[ch][i]);
            for (uint32_t b = 0; b < bytes; ++b)
                *out++ = static_cast<uint8_t>(v >> (8u * b));
        }
}

void pack(uint8_t* out, const int32_t* const signal[], uint32_t channels, uint32_t samples, uint32_t bytes)
{
    // The byte count is 1 to 4 here and fits below the channel count in the key: 2 channels of 3
    // bytes give 19. Layouts without a case take the generic loop and produce the same bytes.
    switch (channels * 8u + bytes)
    {
        case 1 * 8 + 1: packFixed<1, 1>(out, signal, samples); return;
        case 1 * 8 + 2: packFixed<1, 2>(out, signal, samples); return;
        case 1 * 8 + 3: packFixed<1, 3>(out, signal, samples); return;
        case 1 * 8 + 4: packFixed<1, 4>(out, signal, samples); return;
        case 2 * 8 + 1: packFixed<2, 1>(out, signal, samples); return;
        case 2 * 8 + 2: packFixed<2, 2>(out, signal, samples); return;
        case 2 * 8 + 3: packFixed<2, 3>(out, signal, samples); return;
        case 2 * 8 + 4: packFixed<2, 4>(out, signal, samples); return;
        case 4 * 8 + 2: packFixed<4, 2>(out, signal, samples); return;
        case 6 * 8 + 2: packFixed<6, 2>(out, signal, samples); return;
        case 8 * 8 + 2: packFixed<8, 2>(out, signal, samples); return;
        default: packGeneric(out, signal, channels, samples, bytes); return;
    }
}
} // namespace

void bvacMd5Init(BvacMd5Context* context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->bytes[0] = 0;
    context->bytes[1] = 0;
    std::memset(context->in, 0, sizeof(context->in));
    // The old pointer is overwritten, not freed, so a context that still owns a packing buffer
    // must be finalised before it is initialised again.
    context->packingBuffer = nullptr;
    context->packingCapacity = 0;
}

void bvacMd5Update(BvacMd5Context* context, const uint8_t* data, size_t length)
{
    // The fill level of the block is the byte count modulo 64, so it has to be read before the
    // count advances.
    uint32_t used = context->bytes[0] & 63u;
    const uint64_t total = ((uint64_t { context->bytes[1] } << 32) | context->bytes[0]) + length;
    context->bytes[0] = static_cast<uint32_t>(total);
    context->bytes[1] = static_cast<uint32_t>(total >> 32);

    uint8_t* block = blockBytes(context);
    if (used != 0)
    {
        // Tops up the partial block first. With 60 bytes held and 100 arriving, 4 complete it, 64
        // are hashed directly from data, and 32 are kept, matching 160 modulo 64.
        const size_t take = length < 64u - used ? length : 64u - used;
        std::memcpy(block + used, data, take);
        data += take;
        length -= take;
        used += static_cast<uint32_t>(take);
        if (used < 64)
            return;
        transform(context->state, block);
    }
    while (length >= 64)
    {
        transform(context->state, data);
        data += 64;
        length -= 64;
    }
    if (length > 0)
        std::memcpy(block, data, length);
}

// Returns false for a sample size outside 1 to 4 bytes, a size overflow or a failed allocation. In
// each case the digest state and the byte count are unchanged, because hashing starts only after
// packing.
bool bvacMd5Accumulate(BvacMd5Context* context, const int32_t* const signal[], uint32_t channels, uint32_t samples,
    uint32_t bytesPerSample)
{
    if (bytesPerSample == 0 || bytesPerSample > 4)
        return false;
    size_t frameBytes = 0;
    size_t total = 0;
    if (__builtin_mul_overflow(size_t { channels }, size_t { bytesPerSample }, &frameBytes)
        || __builtin_mul_overflow(frameBytes, size_t { samples }, &total))
        return false;
    // The buffer only grows, so later calls of the same or a smaller size allocate nothing.
    if (total > context->packingCapacity)
    {
        auto* grown = static_cast<uint8_t*>(bvacReallocArray(context->packingBuffer, total, 1));
        if (grown == nullptr)
        {
            // The old contents are not needed, as pack rewrites every byte used, so the buffer can
            // be given up before a fresh allocation is tried.
            bvacFree(context->packingBuffer);
            grown = static_cast<uint8_t*>(bvacMalloc(total));
            if (grown == nullptr)
            {
                // Clearing both fields keeps later calls from using or freeing the released buffer
                // again.
                context->packingBuffer = nullptr;
                context->packingCapacity = 0;
                return false;
            }
        }
        context->packingBuffer = grown;
        context->packingCapacity = total;
    }
    pack(context->packingBuffer, signal, channels, samples, bytesPerSample);
    bvacMd5Update(context, context->packingBuffer, total);
    return true;
}

void bvacMd5Final(BvacMd5Context* context, uint8_t digest[16])
{
    // Taken before the padding, because the updates below advance the byte count and the length
    // must cover the message alone.
    const uint64_t bitCount = ((uint64_t { context->bytes[1] } << 32) | context->bytes[0]) * 8u;
    static constexpr uint8_t kPadding[64] = { 0x80 };
    const uint32_t used = context->bytes[0] & 63u;
    // Pads to 56 modulo 64, leaving room for the 8 length bytes. With 10 bytes held it adds 46;
    // with 60 held it adds 60 and runs into another block. The result is 1 to 64, so the table
    // always suffices and the 0x80 marker is always written.
    const uint32_t padLength = used < 56 ? 56u - used : 120u - used;
    bvacMd5Update(context, kPadding, padLength);
    uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<uint8_t>(bitCount >> (8 * i));
    // These 8 bytes complete the last block, so it is hashed here and the state is final before
    // the digest is read.
    bvacMd5Update(context, lengthBytes, 8);
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            digest[4 * i + b] = static_cast<uint8_t>(context->state[i] >> (8 * b));
    // Must come before the memset, which erases the only pointer to the buffer.
    bvacFree(context->packingBuffer);
    std::memset(context, 0, sizeof(*context));
}
