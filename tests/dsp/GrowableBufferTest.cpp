/*
 * Checks how GrowableBuffer picks the capacity behind a requested size, when it moves to another
 * block, and what survives the move. setSize counts bytes while setNumElements and append count
 * elements, and the flag passed to setSize decides whether a smaller request may give memory back.
 */
#include <gtest/gtest.h>

#include "dsp/GrowableBuffer.h"

#include <numeric>

TEST(GrowableBuffer, SizesItsBlockToEndOnAPageBoundary)
{
    struct Case
    {
        int granularity, request, capacity;
    };
    // At granularity 4096 each capacity is 96 bytes short of a multiple of 4096: 10000 gives 3 ×
    // 4096 − 96 = 12192. At 64 the results are 100 + 64 = 164 and 1000 × 1.5 = 1500.
    for (const Case& c : { Case { 4096, 128, 4000 }, Case { 4096, 10000, 12192 }, Case { 4096, 100000, 147360 },
             Case { 4096, 20000000, 24190880 }, Case { 64, 100, 164 }, Case { 64, 1000, 1500 } })
    {
        GrowableBuffer<char> buffer(c.granularity);
        EXPECT_NE(buffer.setSize(c.request, false), nullptr);
        EXPECT_EQ(buffer.getSizeBytes(), c.request);
        EXPECT_EQ(buffer.getCapacityBytes(), c.capacity) << c.request << " bytes, granularity " << c.granularity;
    }
}

TEST(GrowableBuffer, GrowsKeepingItsContentsAndShrinksOnlyWhenAskedAndWorthIt)
{
    GrowableBuffer<int> buffer;
    int* data = buffer.setNumElements(25000, false); // 100000 bytes
    ASSERT_NE(data, nullptr);
    std::iota(data, data + 25000, 0);
    EXPECT_EQ(buffer.getCapacityBytes(), 147360);

    EXPECT_EQ(buffer.setSize(140000, false), data); // inside the capacity: same block
    EXPECT_EQ(buffer.setSize(40000, false), data);
    EXPECT_EQ(buffer.getCapacityBytes(), 147360);

    buffer.setSize(100000, false);
    buffer.setSize(80000, true); // above half the capacity: not worth moving
    EXPECT_EQ(buffer.getCapacityBytes(), 147360);

    // 50000 is below half of 147360, which is 73680, so the capacity drops to 18 × 4096 − 96 bytes
    // and the first 12500 ints must survive.
    int* shrunk = buffer.setSize(50000, true);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(buffer.getCapacityBytes(), 73632);
    for (int i = 0; i < 12500; ++i)
        ASSERT_EQ(shrunk[i], i);

    int* grown = buffer.setSize(400000, false);
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 12500; ++i)
        ASSERT_EQ(grown[i], i);

    EXPECT_EQ(buffer.setSize(0, true), nullptr);
    EXPECT_EQ(buffer.getCapacityBytes(), 0);
    EXPECT_EQ(buffer.getData(), nullptr);
}

TEST(GrowableBuffer, AppendsPointersOneByOne)
{
    float samples[3] {};
    GrowableBuffer<float*> pointers;
    EXPECT_EQ(pointers.getData(), nullptr);
    for (float& sample : samples)
        ASSERT_TRUE(pointers.append(&sample));
    ASSERT_EQ(pointers.getNumElements(), 3);
    EXPECT_EQ(pointers.getSizeBytes(), int(3 * sizeof(float*)));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pointers[i], &samples[i]);

    // The next append must start at index 0 again.
    pointers.setSize(0, false);
    EXPECT_EQ(pointers.getNumElements(), 0);
    ASSERT_TRUE(pointers.append(&samples[2]));
    EXPECT_EQ(pointers[0], &samples[2]);
}
