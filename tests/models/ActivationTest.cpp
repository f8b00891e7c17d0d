/*
 * Checks the activation functions by value, and the fast tanh approximation down to the last bit.
 * The scalar nmdl::fastTanh is the reference: the shared instance and the vector kernels must
 * reproduce its floats exactly, so that results do not depend on the processor. The other
 * functions are reached through their id with Activation::get and applied in place to a buffer.
 * Names map to the same ids, and 0 stands for no activation in both lookups.
 */
#include "FastTanhExactness.h"
#include "ModelFixtures.h"

#include "models/Activation.h"
#include "models/WaveNetKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using nmdl::Activation;

TEST(FastTanh, KnownValuesWithoutClamp)
{
    // The expected values belong to the approximation, not to tanh. True tanh(1) is 0.76159, about
    // 0.00025 away and far outside the tolerance. At 10 the result exceeds one, so a clamp to 1
    // would fail as well.
    const struct
    {
        float x, expected, tolerance;
    } cases[] = {
        { 0.0f, 0.0f, 0.0f },
        { 1.0f, 0.7618435f, 2.0e-7f },
        { -1.0f, -0.7618435f, 2.0e-7f },
        { 10.0f, 1.00033f, 1.0e-5f },
        { 100.0f, 1.00674f, 1.0e-5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(nmdl::fastTanh(c.x), c.expected, c.tolerance) << "x = " << c.x;

    // Whatever the instruction set, the shared instance gives the scalar definition's results.
    const auto* instance = Activation::get(nmdl::activationId::fastTanh);
    // Must stay in the order of cases, since the results are compared by index.
    float values[] = { 0.0f, 1.0f, -1.0f, 10.0f, 100.0f };
    instance->apply(values, 5);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(values[i], nmdl::fastTanh(cases[i].x));
}

TEST(FastTanh, VectorPathsRoundExactlyLikeTheScalarDefinition)
{
    // Wide range, including tiny, huge, negative-zero and a count that leaves a scalar tail.
    auto values = fixtures::randomValues(40'003, 1, 8.0f);
    const auto small = fixtures::randomValues(1'000, 2, 1.0e-3f);
    values.insert(values.end(), small.begin(), small.end());
    values.insert(values.end(), { -0.0f, 1.0e30f, -1.0e30f, 1.0e-40f, 5.0e3f });

    std::vector<float> expected;
    for (const float v : values)
        expected.push_back(nmdl::fastTanh(v));

    for (const auto level : { nmdl::simd::Level::baseline, nmdl::simd::Level::avx2 })
    {
        // Baseline runs everywhere; the AVX2 path is skipped where it was not detected, as its
        // instructions could not be executed there.
        if (level == nmdl::simd::Level::avx2 && nmdl::simd::detectedLevel() != level)
            continue;
        auto actual = values;
        nmdl::wavenet::kernel::fastTanh(level, actual.data(), static_cast<int>(actual.size()));
        // Compares bytes because == would treat -0.0 and 0.0 as equal.
        EXPECT_EQ(std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(float)), 0)
            << "level " << static_cast<int>(level) << ", first difference at "
            << fixtures::firstDifference(actual, expected);
    }
}

// A dense sample of all 2^32 inputs, bit for bit: a stride through every pattern, and every
// pattern around the values that bound the vector paths' cases (zeros, the subnormals, one, the
// largest finite values, the infinities and the NaNs), both signs. The whole set is "long".
TEST(FastTanh, DenseSampleOfAllInputsMatchesTheScalarDefinitionBitForBit)
{
    // 4,206,000 steps of 1021 span 4,294,326,000 patterns, just under 2^32, so the walk covers
    // nearly the whole range without wrapping round.
    EXPECT_EQ(fixtures::compareFastTanhBits(0x1234u, 1021u, 4'206'000u), "");
    for (const std::uint64_t sign : { 0x0u, 0x80000000u })
        for (const std::uint64_t centre :
            { 0x0u, 0x00800000u, 0x3f800000u, 0x5f800000u, 0x7f7fffffu, 0x7f800000u, 0x7fc00000u })
        {
            // Each window holds 0x10000 patterns and starts 0x8000 below its centre: around one it
            // runs from 0x3f7f8000 to 0x3f807fff. A centre of zero starts at zero, because the
            // unsigned subtraction would wrap. The sign is added afterwards and is not touched by
            // a borrow.
            const auto first = sign | (centre >= 0x8000u ? centre - 0x8000u : 0u);
            EXPECT_EQ(fixtures::compareFastTanhBits(first, 1, 0x10000u), "")
                << "around 0x" << std::hex << (sign | centre);
        }
}

TEST(Activations, ValuesOfEachKind)
{
    const struct
    {
        int id;
        float x, expected;
    } cases[] = {
        { nmdl::activationId::hardTanh, 3.0f, 1.0f },
        { nmdl::activationId::hardTanh, -3.0f, -1.0f },
        { nmdl::activationId::hardTanh, 0.25f, 0.25f },
        { nmdl::activationId::relu, -2.0f, 0.0f },
        { nmdl::activationId::relu, 2.0f, 2.0f },
        { nmdl::activationId::leakyRelu, -2.0f, -0.02f },
        { nmdl::activationId::leakyRelu, 2.0f, 2.0f },
        { nmdl::activationId::sigmoid, 0.0f, 0.5f },
        { nmdl::activationId::sigmoid, 2.0f, 1.0f / (1.0f + std::exp(-2.0f)) },
    };
    for (const auto& c : cases)
    {
        float value = c.x;
        Activation::get(c.id)->apply(&value, 1);
        EXPECT_FLOAT_EQ(value, c.expected) << "id " << c.id << ", x = " << c.x;
    }
}

// Id 1 is exact or fast tanh depending on a switch, which is read when the instance is fetched.
// Each scoped object sets it for its own block.
TEST(Activations, IdOneFollowsTheFastTanhSwitch)
{
    {
        fixtures::ScopedFastTanh exact { false };
        // Fetching twice gives the same shared object, not a new one for each call.
        EXPECT_EQ(Activation::get(1), Activation::get(1));
        float value = 1.0f;
        Activation::get(1)->apply(&value, 1);
        EXPECT_EQ(value, std::tanh(1.0f));
    }
    {
        fixtures::ScopedFastTanh fast { true };
        EXPECT_EQ(Activation::get(1), Activation::get(nmdl::activationId::fastTanh));
    }
    // Ids outside 1 to 6 give null, so a caller has to check before calling apply.
    EXPECT_EQ(Activation::get(0), nullptr);
    EXPECT_EQ(Activation::get(7), nullptr);
    EXPECT_EQ(Activation::get(-1), nullptr);
}

TEST(Activations, NamesAreExactAndCaseSensitive)
{
    // Unknown names give 0, for which Activation::get returns null. Neither case nor a trailing
    // space is forgiven.
    const std::pair<const char*, int> cases[] = {
        { "Tanh", 1 },
        { "Hardtanh", 2 },
        { "Fasttanh", 3 },
        { "ReLU", 4 },
        { "LeakyReLU", 5 },
        { "Sigmoid", 6 },
        { "tanh", 0 },
        { "relu", 0 },
        { "Tanh ", 0 },
        { "", 0 },
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(nmdl::activationFromName(name), id) << '"' << name << '"';
}
