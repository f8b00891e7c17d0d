/*
 * Pins down how close two floats must be to count as equal: one epsilon apart at 1.0 passes, while
 * 1.0001, some 840 epsilons away, does not.
 */
#include "dsp/ApproximatelyEqual.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST(ApproximatelyEqual, ToleratesRoundingAndNumbersBelowTheSmallestNormal)
{
    EXPECT_TRUE(obx::dsp::approximatelyEqual(0.0f, 0.0f));
    EXPECT_TRUE(obx::dsp::approximatelyEqual(1.0f, 1.0f + std::numeric_limits<float>::epsilon()));
    EXPECT_FALSE(obx::dsp::approximatelyEqual(0.0f, 1.0e-30f));
    EXPECT_TRUE(obx::dsp::approximatelyEqual(0.0f, 1.0e-39f)); // below the smallest normal float
    EXPECT_FALSE(obx::dsp::approximatelyEqual(1.0f, 1.0001f));
}
}
