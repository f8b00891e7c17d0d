#pragma once

// MD5 (RFC 1321) of audio as the stream information's digest defines it: interleaved samples,
// each a little-endian two's-complement integer of a whole number of bytes.

#include <cstddef>
#include <cstdint>

struct BvacMd5Context
{
    uint32_t in[16];
    uint32_t state[4];
    uint32_t bytes[2]; // byte count, low half first
    uint8_t* packingBuffer;
    size_t packingCapacity;
};

void bvacMd5Init(BvacMd5Context* context);
void bvacMd5Update(BvacMd5Context* context, const uint8_t* data, size_t length);
// Packs samples per channel into the summed byte form (1 to 4 bytes per sample).
bool bvacMd5Accumulate(BvacMd5Context* context, const int32_t* const signal[], uint32_t channels, uint32_t samples,
    uint32_t bytesPerSample);
// Completes the digest, frees the packing buffer and clears the context.
void bvacMd5Final(BvacMd5Context* context, uint8_t digest[16]);
