#include "cabinet/FractionalDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Set up as the cabinet does at its prepare: 0.11 s, a ramp of 0.2 s, jumping to the delay time.
std::unique_ptr<ircab::FractionalDelay> makeDelay(double rate, float seconds)
{
    auto delay = std::make_unique<ircab::FractionalDelay>();
    delay->setup(0.11, rate);
    delay->setDelayTime(seconds);
    delay->setRampLength(static_cast<int>(std::floor(rate * 0.2)));
    return delay;
}

TEST(FractionalDelay, RingHoldsTheCapacityAtTheRate)
{
    EXPECT_EQ(makeDelay(44100.0, 0.0f)->getLength(), 4851);
    EXPECT_EQ(makeDelay(48000.0, 0.0f)->getLength(), 5280);
    EXPECT_EQ(ircab::FractionalDelay().getLength(), 4851);
}

TEST(FractionalDelay, DelaysByTheDelayTimePlusOneSample)
{
    const struct
    {
        double rate;
        float seconds;
        int lag;
    } cases[] = {
        { 44100.0, 0.0f, 1 },
        { 44100.0, 0.01f, 442 },
        { 48000.0, 0.01f, 481 },
        { 44100.0, 1.0f, 4851 }, // limited to what the ring holds
        { 44100.0, -0.005f, 1 },
    };
    for (const auto& c : cases)
    {
        auto delay = makeDelay(c.rate, c.seconds);
        std::vector<float> block(6000, 0.0f);
        block[10] = 1.0f;
        delay->process(block.data(), static_cast<int>(block.size()));
        const auto peak
            = std::max_element(block.begin(), block.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_EQ(peak - block.begin(), 10 + c.lag) << c.rate << " " << c.seconds;
        EXPECT_NEAR(*peak, 1.0f, 1e-3f) << c.rate << " " << c.seconds;
    }
}

TEST(FractionalDelay, DelayChangesRampLinearlyOverTwoTenthsOfASecondWithoutBlips)
{
    // A linear input shows the delay directly: output = slope x (n - 1 - delay in samples),
    // which every interpolation of at most third order reproduces exactly. A read of stale ring
    // samples (the oldest ones, a whole ring behind) would show as a jump of about 48.
    constexpr float slope = 0.01f;
    auto delay = makeDelay(44100.0, 0.0f);
    const int settle = 5000, ramp = 8820, after = 1000;
    std::vector<float> signal(static_cast<std::size_t>(settle + ramp + after));
    for (std::size_t n = 0; n < signal.size(); ++n)
        signal[n] = slope * static_cast<float>(n);

    auto out = signal;
    delay->process(out.data(), settle);
    delay->setDelayTime(0.01f);
    delay->process(out.data() + settle, ramp + after);

    const auto delayAt = [&](int n) { return n - 1.0 - out[static_cast<std::size_t>(n)] / static_cast<double>(slope); };
    EXPECT_NEAR(delayAt(settle - 1), 0.0, 1e-3);
    EXPECT_NEAR(delayAt(settle + ramp / 2 - 1), 220.5, 0.05);
    EXPECT_NEAR(delayAt(settle + ramp - 2), 441.0 * (ramp - 1) / ramp, 0.05);
    EXPECT_NEAR(delayAt(settle + ramp - 1), 441.0, 0.01);
    EXPECT_NEAR(delayAt(settle + ramp + after - 1), 441.0, 0.01);

    for (int n = settle - 100; n < settle + ramp + after; ++n)
    {
        const auto step = out[static_cast<std::size_t>(n)] - out[static_cast<std::size_t>(n - 1)];
        ASSERT_GT(step, 0.93f * slope) << n; // 0.95 x slope while the delay grows
        ASSERT_LT(step, 1.02f * slope) << n;
    }
}

TEST(FractionalDelay, ClearSilencesTheRingAndJumpsToTheTarget)
{
    auto delay = makeDelay(44100.0, 0.0f);
    std::vector<float> loud(500, 1.0f);
    delay->process(loud.data(), 500);
    delay->setDelayTime(0.01f);
    delay->clear();

    std::vector<float> block(600, 0.0f);
    block[0] = 1.0f;
    delay->process(block.data(), 600);
    for (int i = 0; i < 600; ++i)
        ASSERT_NEAR(block[std::size_t(i)], i == 442 ? 1.0f : 0.0f, 1e-6f) << i;
}
} // namespace
