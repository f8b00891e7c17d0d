#pragma once

// Integer bit-width helpers shared by the predictors, the kernels and the coders.

#include <bit>
#include <cstdint>

inline uint32_t bvacFloorLog2(uint32_t v)
{
    return v == 0 ? 0u : 31u - static_cast<uint32_t>(std::countl_zero(v));
}

inline uint32_t bvacFloorLog2Wide(uint64_t v)
{
    return v == 0 ? 0u : 63u - static_cast<uint32_t>(std::countl_zero(v));
}

inline uint32_t bvacCountLeadingZeros(uint32_t v)
{
    return static_cast<uint32_t>(std::countl_zero(v));
}

// Bits a two's-complement field needs to hold v: 0 for 0, 2 for -1.
inline uint32_t bvacSignedBitsNeeded(int64_t v)
{
    if (v == 0)
        return 0;
    if (v == -1)
        return 2;
    const uint64_t magnitude = v < 0 ? ~static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return bvacFloorLog2Wide(magnitude) + 2;
}
