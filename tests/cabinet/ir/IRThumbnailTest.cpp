/*
 * Tests the thread that turns a loaded response into a row of level bytes for drawing, in passes
 * of growing resolution. A builder takes the prepared response from a processor, publishes one
 * thumbnail per pass through onPassPublished and keeps the latest for getThumbnail(). The tests
 * record what is published, wait for the thread to end and recompute the bytes from the samples.
 * Wait-cursor requests arrive by way of the message thread, so those tests must pump messages
 * before they look.
 */
#include "cabinet/ir/IRThumbnail.h"
#include "cabinet/ir/IrToolsSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace
{
using namespace obx::test;
using Thumbnail = cnv::IRThumbnail::Thumbnail;

constexpr double rate = 48000.0;

std::shared_ptr<cnv::IRProcessor> loadedProcessor(const std::vector<float>& h, bool prepared = true)
{
    auto processor = std::make_shared<cnv::IRProcessor>(1);
    // Left out for the case of a response without a rate: the load still succeeds, but no
    // thumbnail can be built from it.
    if (prepared)
        processor->prepare(rate, 256);
    // EXPECT, not ASSERT: a fatal assertion needs a function that returns void.
    EXPECT_TRUE(processor->runLoad(makeIrResponse({ h }, rate), {}, {}));
    return processor;
}

// Keeps every published pass; the change messages alone would coalesce.
struct PassRecorder
{
    std::mutex mutex;
    std::vector<cnv::IRThumbnail::ThumbnailPtr> passes;

    void attach(cnv::IRThumbnail& builder)
    {
        // Captures this recorder, so the builder's thread must have ended before the recorder
        // goes; runToTheEnd() sees to that.
        builder.onPassPublished = [this](const cnv::IRThumbnail::ThumbnailPtr& pass) {
            const std::lock_guard<std::mutex> guard(mutex);
            passes.push_back(pass);
        };
    }
};

// Wait-cursor requests as they reach the message thread.
struct CursorRecorder
{
    std::vector<bool> requests;
    CursorRecorder()
    {
        cnv::IRThumbnail::setWaitCursorFunction([this](bool show) { requests.push_back(show); });
    }
    // The function is shared by all builders and refers to this object, so it is taken back before
    // the list is destroyed.
    ~CursorRecorder() { cnv::IRThumbnail::setWaitCursorFunction({}); }
};

void runToTheEnd(cnv::IRThumbnail& builder)
{
    builder.startThread();
    ASSERT_TRUE(builder.waitForThreadToExit(20000));
}

TEST(IRThumbnailTest, PassesDoubleTheirBinsUntilABinWouldHoldLessThanOneSample)
{
    struct Case
    {
        int length;
        std::vector<std::size_t> bins;
    };
    // Passes start at 64 bins and double while the count does not exceed the samples: with 1000
    // samples, 512 is the last, as 1024 bins would leave some without a sample.
    const std::vector<Case> cases {
        { 1024, { 64, 128, 256, 512, 1024 } }, { 1000, { 64, 128, 256, 512 } },
        { 10, { 10 } }, // shorter than the first pass: one bin per sample
        { 0, {} },      // empty: nothing published
    };
    for (const auto& c : cases)
    {
        // Magnitudes 0.1 to 1: nothing for the -80 dB trim to take away.
        const auto processor = loadedProcessor(decayingResponse(c.length, 3, 1.0f));
        ASSERT_EQ(processor->getResponseLength(), c.length);
        cnv::IRThumbnail builder(processor, 0);
        PassRecorder recorder;
        recorder.attach(builder);
        runToTheEnd(builder);

        std::vector<std::size_t> bins;
        for (const auto& pass : recorder.passes)
            bins.push_back(pass->size());
        EXPECT_EQ(bins, c.bins) << c.length << " samples";
        EXPECT_EQ(builder.getThumbnail(), recorder.passes.empty() ? nullptr : recorder.passes.back());
        if (recorder.passes.empty())
            continue;

        // The first pass from each bin's first sample, the later ones from its peak.
        const auto& prepared = processor->getCurrentConvolver(0)->getPreparedResponse();
        const auto* x = prepared.getReadPointer(0);
        const auto n = std::size_t(c.length);
        for (std::size_t p = 0; p < recorder.passes.size(); ++p)
        {
            const auto& pass = *recorder.passes[p];
            for (std::size_t bin = 0; bin < pass.size(); ++bin)
            {
                // Integer bounds leave no gap or overlap when the length does not divide evenly:
                // with 1000 samples in 64 bins, bin 1 covers samples 15 to 30 and bin 2 starts at
                // 31.
                const auto start = bin * n / pass.size(), end = (bin + 1) * n / pass.size();
                float magnitude = std::abs(x[start]);
                // The p > 0 in the condition skips the search in the first pass, which leaves the
                // magnitude of the first sample.
                for (auto i = start; p > 0 && i < end; ++i)
                    magnitude = std::max(magnitude, std::abs(x[i]));
                float top = 0.0f;
                ASSERT_EQ(pass.levels[bin], cnv::IRThumbnail::levelToByte(magnitude, top))
                    << "pass " << p << ", bin " << bin;
            }
        }
    }
}

TEST(IRThumbnailTest, FirstPassTakesTheFirstSampleOfABinLaterPassesItsPeak)
{
    // Two bins of four samples: small first samples, loud later ones.
    const std::vector<float> x { 0.01f, 1.0f, 0.0f, 0.0f, -0.001f, 0.0f, -0.1f, 0.0f };
    Thumbnail firstPass, peakPass;
    float top = 0.0f;
    ASSERT_TRUE(cnv::IRThumbnail::buildPass(x.data(), x.size(), 2, true, top, firstPass));
    ASSERT_TRUE(cnv::IRThumbnail::buildPass(x.data(), x.size(), 2, false, top, peakPass));
    // The bytes fit (dB + 100) * 2.56, rounded and held to 255: -40 dB gives 153.6, so 154, and
    // -60 dB gives 102.4, so 102. The negative samples count by magnitude.
    EXPECT_EQ(firstPass.levels, (std::vector<std::uint8_t> { 154, 102 })); // -40 dB, -60 dB
    EXPECT_EQ(peakPass.levels, (std::vector<std::uint8_t> { 255, 205 }));  // 0 dB, -20 dB
}

TEST(IRThumbnailTest, LevelBytesSpanTheFloorToTheTop)
{
    struct Case
    {
        float dB;
        std::uint8_t byte;
    };
    for (const auto& c : { Case { 0.0f, 255 }, Case { -50.0f, 128 }, Case { -100.0f, 0 }, Case { -130.0f, 0 },
             Case { -25.0f, 192 }, Case { 6.0f, 255 } })
    {
        float top = 0.0f;
        EXPECT_EQ(cnv::IRThumbnail::levelToByte(std::pow(10.0f, c.dB / 20.0f), top), c.byte) << c.dB << " dB";
        EXPECT_EQ(top, 0.0f) << "levels are clamped to 0 dB";
    }
    float top = 0.0f;
    // Zero has no finite level in dB and must still come out as the lowest byte.
    EXPECT_EQ(cnv::IRThumbnail::levelToByte(0.0f, top), 0);
}

TEST(IRThumbnailTest, ABuilderAskedToExitStops)
{
    const auto processor = loadedProcessor(decayingResponse(1 << 20, 5, 1.0f));
    cnv::IRThumbnail builder(processor, 0);
    PassRecorder recorder;
    builder.onPassPublished = [&](const cnv::IRThumbnail::ThumbnailPtr& pass) {
        recorder.passes.push_back(pass);
        builder.signalThreadShouldExit();
    };
    runToTheEnd(builder);
    // Without the stop, 64 doubles up to 2^20 bins, which makes 15 passes.
    EXPECT_EQ(recorder.passes.size(), 1u); // of 15

    // Inside a pass too: a long pass looks at its stop request as it goes.
    const auto x = uniformNoise(1 << 18, 6);
    Thumbnail thumbnail;
    float top = 0.0f;
    int questions = 0;
    EXPECT_FALSE(
        cnv::IRThumbnail::buildPass(x.data(), x.size(), 64, false, top, thumbnail, [&] { return ++questions > 1; }));
    // The first question is answered with no and the second with yes, so the pass asked again
    // while working and stopped at the first yes.
    EXPECT_EQ(questions, 2);
}

TEST(IRThumbnailTest, TheWaitCursorGoesOnOnceAndOffWhenTheLastBuilderEnds)
{
    CursorRecorder cursor;
    const auto processor = loadedProcessor(decayingResponse(1 << 14, 7, 1.0f));
    cnv::IRThumbnail first(processor, 0), second(processor, 0);
    // The first builder holds its first pass until the second has started.
    bool held = false;
    first.onPassPublished = [&held](const auto&) {
        // Without this wait the first builder could end before the second starts, and the cursor
        // would go on and off twice. The loop is bounded, so it cannot hang.
        for (int i = 0; ! held && i < 20000 && cnv::IRThumbnail::getNumRunningBuilders() < 2; ++i)
            juce::Thread::sleep(1);
        held = true;
    };
    first.startThread();
    second.startThread();
    ASSERT_TRUE(first.waitForThreadToExit(30000));
    ASSERT_TRUE(second.waitForThreadToExit(30000));
    ASSERT_TRUE(pumpUntil([&] { return cursor.requests.size() >= 2; }));
    // One more round after the two expected requests, to catch a surplus one.
    pumpMessages();
    EXPECT_EQ(cursor.requests, (std::vector<bool> { true, false }));
    EXPECT_EQ(cnv::IRThumbnail::getNumRunningBuilders(), 0);
}

TEST(IRThumbnailTest, NoThumbnailForAnEmptyResponseOrOneWithoutARate)
{
    CursorRecorder cursor;
    for (const auto& processor : { loadedProcessor({}), loadedProcessor(decayingResponse(500, 8), false),
             std::make_shared<cnv::IRProcessor>(1) })
    {
        cnv::IRThumbnail builder(processor, 0);
        PassRecorder recorder;
        recorder.attach(builder);
        runToTheEnd(builder);
        EXPECT_TRUE(recorder.passes.empty());
        EXPECT_EQ(builder.getThumbnail(), nullptr);
    }
    // Even a builder with nothing to draw switches the cursor on and off again. The three run one
    // after another, which makes three pairs.
    ASSERT_TRUE(pumpUntil([&] { return cursor.requests.size() >= 6; }));
    EXPECT_EQ(cursor.requests, (std::vector<bool> { true, false, true, false, true, false }));
}
} // namespace
