#include "FastTanhExactness.h"

#include <gtest/gtest.h>

// Every one of the 2^32 float inputs, bit for bit against the scalar definition, on every SIMD
// level this processor has (minutes of work: labelled "long").
TEST(FastTanh, EveryInputMatchesTheScalarDefinitionBitForBit)
{
    EXPECT_EQ(fixtures::compareFastTanhBitsEverywhere(), "");
}
