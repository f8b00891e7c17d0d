/*
 * Checks the cut filter sample by sample against a plain double-precision biquad and against
 * untouched input. Seeded noise goes through both, and the largest absolute difference decides, so
 * a test sees the state carried across blocks as well as the response. Most cases first prepare
 * the filter, then spend the first frequency change, then make the change under test, because the
 * first change after prepare never fades. The reference keeps its history when retuned, which lets
 * a copy of it stand for the new filter while the original plays the old one.
 */
#include "cabinet/CutFilter.h"

#include "support/RandomSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Kind = ircab::CutFilter::Kind;

constexpr double rate = 44100.0;
// Also the size given to prepare, and so the length of the fade the tests expect.
constexpr int blockSize = 256;

std::vector<float> noise(int length, unsigned seed)
{
    return obx::test::uniformNoise(static_cast<std::size_t>(length), seed);
}

// Cookbook biquad in double precision; changing the frequency keeps the state.
class ReferenceBiquad
{
public:
    // The kind has to be set before the body runs, as setFrequency picks the coefficients by it.
    ReferenceBiquad(Kind k, double hz) : kind(k) { setFrequency(hz); }

    // Recomputes coefficients only and leaves x1 to y2 alone. The 0.7 here has to match the 0.7f
    // each tested filter is built with.
    void setFrequency(double hz)
    {
        const auto w = 2.0 * M_PI * hz / rate;
        const auto alpha = std::sin(w) / (2.0 * 0.7);
        const auto a0 = 1.0 + alpha;
        const auto c = std::cos(w);
        // At 0 Hz the low pass sums to a gain of 1: the b terms give 2(1 - c) / a0 and the
        // feedback side gives the same. For the high pass, b1 cancels b0 + b2, so the gain there
        // is 0.
        b0 = (kind == Kind::lowPass ? (1.0 - c) : (1.0 + c)) / 2.0 / a0;
        b1 = (kind == Kind::lowPass ? (1.0 - c) : -(1.0 + c)) / a0;
        b2 = b0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }

    std::vector<double> process(const std::vector<float>& in)
    {
        std::vector<double> out;
        for (const auto x : in)
        {
            // The history holds past inputs and outputs, not values scaled by coefficients, so it
            // stays meaningful when the frequency changes between calls.
            const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            out.push_back(y);
        }
        return out;
    }

private:
    Kind kind;
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// Takes the block by value because the filter works in place; the caller's input stays intact for
// the reference.
std::vector<float> run(ircab::CutFilter& filter, std::vector<float> block)
{
    filter.process(block.data(), static_cast<int>(block.size()));
    return block;
}

// Walks the length of a, so b must be at least as long.
double maxDifference(const std::vector<float>& a, const std::vector<double>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

TEST(CutFilter, LargeJumpsCrossfadeOverOneBlockSmallOnesSwitchAtOnce)
{
    const struct
    {
        Kind kind;
        double from, to;
        // Marks the case where the change under test is itself the first one after prepare: a
        // ratio of 4 would fade otherwise, but here it must not.
        bool firstChangeAfterPrepare;
        bool crossfades;
    } cases[] = {
        { Kind::lowPass, 20000.0, 5000.0, false, true },  // ratio 4
        { Kind::lowPass, 20000.0, 8000.0, false, false }, // ratio 2.5
        { Kind::lowPass, 5000.0, 20000.0, false, true },  // upwards too
        { Kind::highPass, 80.0, 400.0, false, true },     // ratio 5
        { Kind::highPass, 80.0, 200.0, false, false },    // ratio 2.5
        { Kind::lowPass, 20000.0, 5000.0, true, false },  // the host re-applying its settings
    };

    const auto first = noise(blockSize, 1);
    const auto second = noise(blockSize, 2);
    for (const auto& c : cases)
    {
        ircab::CutFilter filter(c.kind, static_cast<float>(c.from), 0.7f);
        filter.prepare(rate, blockSize);
        if (c.firstChangeAfterPrepare)
        {
            filter.setFrequency(static_cast<float>(c.to));
            const auto out = run(filter, first);
            ReferenceBiquad fresh(c.kind, c.to);
            EXPECT_LT(maxDifference(out, fresh.process(first)), 1e-4) << c.from << " -> " << c.to;
            continue;
        }

        // Sets the same frequency again, only to use up the exemption, so that the next change is
        // judged by its ratio.
        filter.setFrequency(static_cast<float>(c.from)); // the first change after prepare
        ReferenceBiquad old(c.kind, c.from);
        EXPECT_LT(maxDifference(run(filter, first), old.process(first)), 1e-4);

        // Copy after the first block and before old runs on: both responses must start the second
        // block from the same history.
        ReferenceBiquad switched = old;
        switched.setFrequency(c.to);
        const auto oldOut = old.process(second);
        const auto switchedOut = switched.process(second);
        std::vector<double> faded(switchedOut.size());
        for (std::size_t i = 0; i < faded.size(); ++i)
        {
            // Runs from 0 to 255/256 and never reaches 1. At sample 64 the mix is 0.75 old and
            // 0.25 new.
            const auto t = static_cast<double>(i) / blockSize;
            faded[i] = (1.0 - t) * oldOut[i] + t * switchedOut[i];
        }

        filter.setFrequency(static_cast<float>(c.to));
        const auto out = run(filter, second);
        const auto& expected = c.crossfades ? faded : switchedOut;
        const auto& other = c.crossfades ? switchedOut : faded;
        EXPECT_LT(maxDifference(out, expected), 1e-4) << c.from << " -> " << c.to;
        // Without this lower bound a case could pass even if fading and switching gave nearly the
        // same signal.
        EXPECT_GT(maxDifference(out, other), 1e-2) << c.from << " -> " << c.to;

        // The fade lasts one block: the next block is the new filter alone.
        const auto third = noise(blockSize, 3);
        EXPECT_LT(maxDifference(run(filter, third), switched.process(third)), 1e-4) << c.from << " -> " << c.to;
    }
}

TEST(CutFilter, GuardFiveHundredHertzBelowNyquist)
{
    // At 44.1 kHz the guard lies at 21550 Hz: above it a high cut passes everything and a low
    // cut leaves nothing; crossing it also crossfades, however small the step.
    const auto input = noise(blockSize, 4);

    ircab::CutFilter highCut(Kind::lowPass, 21551.0f, 0.7f);
    highCut.prepare(rate, blockSize);
    EXPECT_EQ(run(highCut, input), input);

    // Exactly on the guard the filter still works; only frequencies above it bypass.
    ircab::CutFilter atGuard(Kind::lowPass, 21550.0f, 0.7f);
    atGuard.prepare(rate, blockSize);
    EXPECT_NE(run(atGuard, input), input);

    ircab::CutFilter lowCut(Kind::highPass, 21551.0f, 0.7f);
    lowCut.prepare(rate, blockSize);
    EXPECT_EQ(run(lowCut, input), std::vector<float>(input.size(), 0.0f));

    ircab::CutFilter crossing(Kind::lowPass, 21500.0f, 0.7f);
    crossing.prepare(rate, blockSize);
    crossing.setFrequency(21500.0f);
    run(crossing, input);
    // From 21500 to 21600 Hz is a ratio of about 1.005, far too small to fade by ratio, so the
    // fade can come only from crossing the guard.
    crossing.setFrequency(21600.0f);
    const auto faded = run(crossing, input);
    EXPECT_NE(faded, input);
    // Exact equality: after the fade the bypass must hand the samples through unchanged.
    EXPECT_EQ(run(crossing, input), input);
}

TEST(CutFilter, CabinetRangesClampAndSwitchOff)
{
    const struct
    {
        Kind kind;
        // A low pass is held to 500 to 20000 Hz and a high pass to 20 to 500 Hz, so 300 becomes
        // 500 for the first and 900 becomes 500 for the second.
        float set, frequency;
        // The filter counts as off slightly before the open end of its range: 19999 Hz is off and
        // 19998 Hz is on, 20.1 Hz is off and 20.2 Hz is on.
        bool active;
    } cases[] = {
        { Kind::lowPass, 25000.0f, 20000.0f, false },
        { Kind::lowPass, 19999.0f, 19999.0f, false },
        { Kind::lowPass, 19998.0f, 19998.0f, true },
        { Kind::lowPass, 300.0f, 500.0f, true },
        { Kind::highPass, 10.0f, 20.0f, false },
        { Kind::highPass, 20.1f, 20.1f, false },
        { Kind::highPass, 20.2f, 20.2f, true },
        { Kind::highPass, 900.0f, 500.0f, true },
    };
    for (const auto& c : cases)
    {
        ircab::CutFilter filter(c.kind, 1000.0f, 0.7f);
        filter.setCutClamped(c.set);
        EXPECT_EQ(filter.getFrequency(), c.frequency) << c.set;
        EXPECT_EQ(filter.isActive(), c.active) << c.set;
    }

    // Switched off, the samples stay untouched.
    ircab::CutFilter off(Kind::highPass, 80.0f, 0.7f);
    off.prepare(rate, blockSize);
    off.setCutClamped(10.0f);
    const auto input = noise(blockSize, 5);
    EXPECT_EQ(run(off, input), input);
}

TEST(CutFilter, LongBlocksNeverGrowTheFadeBufferYetStayFiltered)
{
    // A block longer than twice the prepared size fades over the prepared length and filters
    // the rest with the new response.
    const auto longBlock = noise(4 * blockSize, 6);
    ircab::CutFilter filter(Kind::lowPass, 20000.0f, 0.7f);
    filter.prepare(rate, blockSize);
    filter.setFrequency(20000.0f);
    const auto warm = noise(blockSize, 7);
    run(filter, warm);
    // A ratio of 10, so this change fades.
    filter.setFrequency(2000.0f);
    const auto out = run(filter, longBlock);

    // The reference switches at once with no fade, so it can match the filter only after the fade
    // has ended.
    ReferenceBiquad switched(Kind::lowPass, 20000.0);
    switched.process(warm);
    switched.setFrequency(2000.0);
    const auto expected = switched.process(longBlock);
    // Compares from sample 512 of 1024 on, well past a fade of 256 samples.
    std::vector<float> tail(out.begin() + 2 * blockSize, out.end());
    std::vector<double> expectedTail(expected.begin() + 2 * blockSize, expected.end());
    EXPECT_LT(maxDifference(tail, expectedTail), 1e-4);
}
} // namespace
