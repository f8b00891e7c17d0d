/*
 * Tests the response processor from loading to output, mostly by running bare convolvers on the
 * same input and comparing sample by sample. Most tests call runLoad() directly, so that a load
 * has finished before the next block is processed; the last one goes through load() and clear()
 * and pumps messages until the callbacks arrive. What is checked is the stored gain, trimming and
 * rate conversion, the linear fades between responses, the routing of channels to sides, and that
 * an aborted load changes nothing.
 */
#include "cabinet/ir/IRProcessor.h"
#include "cabinet/ir/IrToolsSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace
{
using namespace obx::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 64;
// 37.5 blocks of 64, so a fade ends in the middle of a block.
constexpr int fadeLength = 2400; // 50 ms at 48 kHz

// One non-zero sample at the start, so the energy is value squared: impulse(2.0f) has energy 4. As
// an input it makes the output the response itself.
std::vector<float> impulse(float value, int length = 1)
{
    std::vector<float> x(std::size_t(length), 0.0f);
    x[0] = value;
    return x;
}

TEST(IRProcessorTest, GainIsAutomaticOrGivenAndStoredNotApplied)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<float>> channels;
        float gainDb;
        float expectedGain;
        float expectedDb;
    };
    const float automatic = cnv::IRProcessor::automaticGainDb;
    // The automatic gain is 0.15 over the root of the channel energy, held to at most 0.15. Energy
    // 4 gives 0.15 / 2 = 0.075; an impulse of 0.5 would give 0.3 and is capped. With energies 4
    // and 16 the louder channel decides: 0.15 / 4 = 0.0375. A silent channel must not divide by
    // zero and gets 0.15. A given -6 dB is 10^(-6/20) = 0.501.
    const std::vector<Case> cases {
        { "unit impulse", { impulse(1.0f) }, automatic, 0.15f, -16.478f },
        { "impulse of 2", { impulse(2.0f) }, automatic, 0.075f, -22.499f },
        { "impulse of 0.5 (gain never above 0.15)", { impulse(0.5f) }, automatic, 0.15f, -16.478f },
        { "channels of energy 4 and 16", { impulse(2.0f), impulse(4.0f) }, automatic, 0.0375f, -28.519f },
        { "silent channel 0", { std::vector<float>(8, 0.0f) }, automatic, 0.15f, -16.478f },
        { "given -6 dB", { impulse(1.0f) }, -6.0f, 0.501187f, -6.0f },
        { "given -100 dB", { impulse(1.0f) }, -100.0f, 0.0f, -100.0f },
        { "-120 dB is automatic", { impulse(2.0f) }, -120.0f, 0.075f, -22.499f },
    };

    for (const auto& c : cases)
    {
        cnv::IRProcessor processor(2);
        processor.prepare(rate, blockSize);
        ASSERT_TRUE(processor.runLoad(makeIrResponse(c.channels, rate, c.gainDb), {}, {})) << c.what;
        // The tolerance is tight enough to tell the -100 dB case apart from its plain conversion:
        // 10^(-100/20) is 1e-5, but the expected gain is 0.
        EXPECT_NEAR(processor.getGain(), c.expectedGain, 1e-6f) << c.what;
        EXPECT_NEAR(processor.getGainDb(), c.expectedDb, 1e-3f) << c.what;
        EXPECT_EQ(processor.getChannelMode(), int(c.channels.size())) << c.what;
    }
}

TEST(IRProcessorTest, AfterTheFirstFadeAnImpulseGivesTheBareConvolversPreparedResponse)
{
    // Leading and trailing near-silence to trim, a rate to convert, a level to normalise.
    auto h = decayingResponse(3000, 11);
    // These samples lie near -100 dB and the ones appended below near -94 dB, quiet enough to be
    // trimmed from both ends.
    h.insert(h.begin(), 40, 1e-5f);
    h.insert(h.end(), 100, 2e-5f);
    const auto response = makeIrResponse({ h }, 44100.0);

    cnv::IRProcessor processor(1);
    processor.prepare(rate, blockSize);
    ASSERT_TRUE(processor.runLoad(response, {}, {}));
    // Silence for 2848 samples takes the processor past its 2400-sample fade and leaves nothing in
    // the convolver's history, so the impulse below meets full gain and a clean start.
    processMono(processor, std::vector<float>(fadeLength + 7 * blockSize, 0.0f), blockSize);

    auto bare = bareConvolver(h, 44100.0, rate, blockSize);
    const auto& expected = bare->getPreparedResponse();
    ASSERT_GT(expected.getNumSamples(), 3000); // trimmed, then stretched by 48/44.1
    // This bound shows that the trim took place: 3000 samples stretch to about 3265, while the
    // untrimmed 3140 would give about 3418.
    EXPECT_LT(expected.getNumSamples(), 3300);

    // The input runs 100 samples past the response, so that the loop after the comparison can
    // check that nothing follows it. No factor of getGain() enters the expected values: the gain
    // is reported, not applied.
    const auto y = processMono(processor, impulse(1.0f, expected.getNumSamples() + 100), blockSize);
    const auto bareY = processBare(*bare, impulse(1.0f, expected.getNumSamples() + 100), blockSize);
    for (int i = 0; i < expected.getNumSamples(); ++i)
    {
        ASSERT_NEAR(y[std::size_t(i)], expected.getSample(0, i), 1e-5f) << "sample " << i;
        ASSERT_NEAR(y[std::size_t(i)], bareY[std::size_t(i)], 1e-6f) << "sample " << i;
    }
    for (std::size_t i = std::size_t(expected.getNumSamples()); i < y.size(); ++i)
        ASSERT_NEAR(y[i], 0.0f, 1e-5f);

    const auto current = processor.getCurrentConvolver(0);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->getName(), "cab 4x12");
    EXPECT_EQ(current->getSourceText(), "/responses/cab 4x12.wav");
    EXPECT_EQ(current->getInfoValue(), 7);
    EXPECT_EQ(processor.getResponseLength(), expected.getNumSamples());
    EXPECT_EQ(processor.getResponseSampleRate(), rate);
    EXPECT_DOUBLE_EQ(processor.getResponseDuration(), expected.getNumSamples() / rate);
}

// Runs the processor and the reference convolvers side by side over blocks of noise and checks
// every output sample against the mix the fades should give.
struct FadeRun
{
    cnv::IRProcessor processor { 1 };
    // In order of loading, as the expected() functions index them: r[0] is the first response
    // loaded. A null entry counts as silence.
    std::vector<std::unique_ptr<cnv::FftConvolver>> references;
    std::mt19937 rng { 3 };

    // expected(k, referenceOutputs) for the k-th sample since the last load.
    template <typename Expected>
    void run(int numSamples, Expected&& expected, const char* stage)
    {
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        // Runs whole blocks, so numSamples is rounded up: 2400 becomes 38 blocks, or 2432 samples.
        // expected() must therefore hold a little beyond the requested length.
        for (int k0 = 0; k0 < numSamples; k0 += blockSize)
        {
            std::vector<float> x(blockSize);
            for (auto& v : x)
                v = dist(rng);
            std::vector<std::vector<float>> refs;
            // A reference keeps running after its response has faded out, so its index stays valid
            // and its history continuous.
            for (auto& r : references)
                refs.push_back(r != nullptr ? processBare(*r, x, blockSize) : std::vector<float>(blockSize, 0.0f));
            const auto y = processMono(processor, x, blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                std::vector<float> at;
                for (const auto& r : refs)
                    at.push_back(r[std::size_t(i)]);
                // A failed ASSERT leaves run() but not the test that called it; the stage name
                // tells which fade went wrong.
                ASSERT_NEAR(y[std::size_t(i)], expected(k0 + i, at), 2e-4f) << stage << ", sample " << k0 + i;
            }
        }
    }
};

TEST(IRProcessorTest, LoadsCrossfadeLinearlyOver50MsAndAClearFadesToSilence)
{
    const auto a = decayingResponse(300, 1), b = decayingResponse(500, 2), c = decayingResponse(200, 3);
    FadeRun fades;
    fades.processor.prepare(rate, blockSize);
    const auto L = float(fadeLength);
    // Gain of the incoming response at sample k: 1/2400 at k = 0, and exactly 1 at k = 2399, the
    // fade's last sample.
    const auto rise = [L](int k) { return std::min(1.0f, float(k + 1) / L); };

    ASSERT_TRUE(fades.processor.runLoad(makeIrResponse({ a }, rate), {}, {}));
    // Added after the load and before the next block, so that reference and newly loaded convolver
    // see their first input sample together.
    fades.references.push_back(bareConvolver(a, rate, rate, blockSize));
    fades.run(
        fadeLength + 640, [&](int k, const std::vector<float>& r) { return r[0] * rise(k); }, "A fades in");

    // B: A x (1 - r) + B x r, then B alone.
    ASSERT_TRUE(fades.processor.runLoad(makeIrResponse({ b }, rate), {}, {}));
    fades.references.push_back(bareConvolver(b, rate, rate, blockSize));
    // 1216 samples, a whole number of blocks, so run() does not round it up and the next stage can
    // go on at k + 1216 without a gap.
    const int interrupted = 19 * blockSize;
    fades.run(
        interrupted, [&](int k, const std::vector<float>& r) { return r[0] * (1.0f - rise(k)) + r[1] * rise(k); },
        "A to B");
    fades.run(
        fadeLength,
        [&](int k, const std::vector<float>& r) {
            const auto kb = k + interrupted;
            return r[0] * (1.0f - rise(kb)) + r[1] * rise(kb);
        },
        "A to B, completed");

    // C during B's fade: B fades out from where its fade-in stood; A is dropped.
    FadeRun during;
    during.processor.prepare(rate, blockSize);
    ASSERT_TRUE(during.processor.runLoad(makeIrResponse({ a }, rate), {}, {}));
    during.references.push_back(bareConvolver(a, rate, rate, blockSize));
    during.run(
        fadeLength + 640, [&](int k, const std::vector<float>& r) { return r[0] * rise(k); }, "A");
    ASSERT_TRUE(during.processor.runLoad(makeIrResponse({ b }, rate), {}, {}));
    during.references.push_back(bareConvolver(b, rate, rate, blockSize));
    during.run(
        interrupted, [&](int k, const std::vector<float>& r) { return r[0] * (1.0f - rise(k)) + r[1] * rise(k); },
        "A to B");
    ASSERT_TRUE(during.processor.runLoad(makeIrResponse({ c }, rate), {}, {}));
    during.references.push_back(bareConvolver(c, rate, rate, blockSize));
    // The gain B had reached at its last processed sample: 1216 / 2400 = 0.507. B then falls
    // linearly from there to 0 while C rises from 0 to 1. A, still at 0.493 when C is loaded, has
    // no part in the expected mix from the first sample on.
    const float level = rise(interrupted - 1);
    during.run(
        fadeLength + 640,
        [&](int k, const std::vector<float>& r) { return r[1] * level * (1.0f - rise(k)) + r[2] * rise(k); },
        "B from its present level to C");

    // Clear: C fades out, then silence; channel mode -1, gain -120 dB.
    ASSERT_TRUE(during.processor.runLoad(nullptr, {}, {}));
    // The state reports the clear at once, although the sound of C has yet to fade out in the
    // blocks that follow.
    EXPECT_EQ(during.processor.getChannelMode(), -1);
    EXPECT_EQ(during.processor.getGainDb(), -120.0f);
    EXPECT_EQ(during.processor.getGain(), 0.0f);
    EXPECT_EQ(during.processor.getCurrentConvolver(0), nullptr);
    EXPECT_EQ(during.processor.getResponseLength(), 0);
    during.run(
        fadeLength, [&](int k, const std::vector<float>& r) { return r[2] * (1.0f - rise(k)); }, "clear");
    juce::Thread::sleep(120); // the loader may release C meanwhile: silence either way
    // Noise goes in and exact zeros must come out: after a clear the processor mutes its input and
    // does not pass it through.
    const auto y = processMono(during.processor, uniformNoise(4 * blockSize, 9), blockSize);
    for (const auto v : y)
        ASSERT_EQ(v, 0.0f);
}

TEST(IRProcessorTest, SidesKeepStereoChannelsApartAndAMonoResponseFeedsBoth)
{
    const auto left = decayingResponse(700, 21), right = decayingResponse(400, 22, 0.3f);
    const auto x0 = uniformNoise(2000, 5, 0.5f), x1 = uniformNoise(2000, 6, 0.5f);

    struct Case
    {
        const char* what;
        std::vector<std::vector<float>> response;
        const std::vector<float>* expectedSide1Response;
    };
    // With two response channels side 1 uses the right one; with one, both sides use the left.
    // Different inputs and responses per side make a swap or a mix of channels show up.
    for (const auto& c : { Case { "stereo", { left, right }, &right }, Case { "mono", { left }, &left } })
    {
        cnv::IRProcessor processor(2);
        ASSERT_TRUE(processor.runLoad(makeIrResponse(c.response, rate), {}, {}));
        processor.prepare(rate, blockSize); // a response loaded before is built now, without a fade
        EXPECT_EQ(processor.getChannelMode(), int(c.response.size()));

        auto io0 = x0, io1 = x1;
        for (std::size_t offset = 0; offset < io0.size(); offset += blockSize)
        {
            float* channels[] = { io0.data() + offset, io1.data() + offset };
            // The last block is short: 2000 samples are 31 blocks of 64 and a rest of 16.
            processor.process(channels, 2, int(std::min<std::size_t>(blockSize, io0.size() - offset)));
        }
        auto side0 = bareConvolver(left, rate, rate, blockSize);
        auto side1 = bareConvolver(*c.expectedSide1Response, rate, rate, blockSize);
        const auto expected0 = processBare(*side0, x0, blockSize), expected1 = processBare(*side1, x1, blockSize);
        for (std::size_t i = 0; i < io0.size(); ++i)
        {
            ASSERT_NEAR(io0[i], expected0[i], 1e-5f) << c.what << ", left " << i;
            ASSERT_NEAR(io1[i], expected1[i], 1e-5f) << c.what << ", right " << i;
        }
    }
}

TEST(IRProcessorTest, ChannelsWithoutASideAndSidesWithoutAChannelAreLeftAlone)
{
    const auto h = decayingResponse(300, 31);
    const auto x = uniformNoise(700, 32, 0.5f);
    auto reference = bareConvolver(h, rate, rate, blockSize);
    const auto expected = processBare(*reference, x, blockSize);

    // A second channel through one side passes unchanged.
    cnv::IRProcessor oneSide(1);
    ASSERT_TRUE(oneSide.runLoad(makeIrResponse({ h }, rate), {}, {}));
    oneSide.prepare(rate, blockSize);
    auto io0 = x, io1 = x;
    float* channels[] = { io0.data(), io1.data() };
    oneSide.process(channels, 2, int(x.size())); // one long block, processed in chunks
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR(io0[i], expected[i], 1e-5f) << i;
        // Compared exactly, since a channel without a side must not be touched at all, not even
        // scaled by 1 with rounding.
        ASSERT_EQ(io1[i], x[i]) << i;
    }

    // A one-channel block through two sides: the second side has nothing to do.
    cnv::IRProcessor twoSides(2);
    ASSERT_TRUE(twoSides.runLoad(makeIrResponse({ h, h }, rate), {}, {}));
    twoSides.prepare(rate, blockSize);
    const auto y = processMono(twoSides, x, blockSize);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], expected[i], 1e-5f) << i;

    // Never loaded: the signal passes; cleared: silence.
    cnv::IRProcessor empty(1);
    empty.prepare(rate, blockSize);
    // Never loaded and cleared are different states, although neither has a response: the first
    // returns the input bit for bit, the second gives silence.
    EXPECT_EQ(processMono(empty, x, blockSize), x);
    ASSERT_TRUE(empty.runLoad(nullptr, {}, {}));
    for (const auto v : processMono(empty, x, blockSize))
        ASSERT_EQ(v, 0.0f);
}

TEST(IRProcessorTest, AnAbortedLoadInstallsNothingAndPostsNoCallback)
{
    const auto first = makeIrResponse({ decayingResponse(500, 41) }, 44100.0);
    const auto second = makeIrResponse({ decayingResponse(900, 42) }, 44100.0, -6.0f);

    // The abort test answers true from its n-th question on, as a thread's exit request does.
    for (int abortAt = 1; abortAt <= 4; ++abortAt)
    {
        cnv::IRProcessor processor(1);
        processor.prepare(rate, blockSize);
        ASSERT_TRUE(processor.runLoad(first, {}, {}));
        // Kept to compare identity: after the abort the processor must still hold this very
        // convolver, not an equal one built again.
        const auto before = processor.getCurrentConvolver(0);
        const auto gainBefore = processor.getGainDb();

        int questions = 0;
        bool called = false;
        EXPECT_FALSE(processor.runLoad(
            second, [&] { called = true; }, [&] { return ++questions >= abortAt; }))
            << "abort at question " << abortAt;
        // Gives a callback posted by mistake the chance to arrive; without this, the check below
        // would pass whatever had been posted.
        pumpMessages();
        EXPECT_FALSE(called) << abortAt;
        EXPECT_EQ(processor.getCurrentConvolver(0), before) << abortAt;
        EXPECT_EQ(processor.getGainDb(), gainBefore) << abortAt;
    }

    // Never aborted: installed, and the callback arrives.
    cnv::IRProcessor processor(1);
    processor.prepare(rate, blockSize);
    bool called = false;
    EXPECT_TRUE(processor.runLoad(
        second, [&] { called = true; }, [] { return false; }));
    EXPECT_TRUE(pumpUntil([&] { return called; }));
    EXPECT_EQ(processor.getGainDb(), -6.0f);
}

TEST(IRProcessorTest, TheLoaderThreadRunsLoadsInOrderAndCallsBackOnTheMessageThread)
{
    const auto processor = std::make_unique<cnv::IRProcessor>(2);
    processor->prepare(rate, blockSize);

    std::vector<int> order;
    bool allOnMessageThread = true;
    // The id is captured by value because the parameter is gone when the callback runs; the flag
    // and the list are captured by reference and outlive the wait below. The flag stays false
    // after one call on a wrong thread.
    const auto note = [&](int id) {
        return [&, id] {
            allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            order.push_back(id);
        };
    };
    // The first load is much the longest response, so loads run side by side would tend to finish
    // in another order than 1, 2, 3.
    processor->load(makeIrResponse({ decayingResponse(4000, 51) }, 44100.0), note(1));
    processor->clear(note(2));
    processor->load(makeIrResponse({ decayingResponse(300, 52), decayingResponse(300, 53) }, 96000.0), note(3));
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
    EXPECT_TRUE(allOnMessageThread);
    EXPECT_EQ(processor->getChannelMode(), 2);
    // The rate reported is the one from prepare(), not the 96 kHz of the response's source.
    EXPECT_EQ(processor->getResponseSampleRate(), rate);
}
} // namespace
