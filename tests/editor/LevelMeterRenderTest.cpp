// Level meters drawn by the render manager on a real OpenGL context (Xvfb, Mesa), fed with sines
// from a thread: lit share of each bar, the clip block, silence at the floor, colours from the
// decoded gradient, and one texture per bar and size.
#include <gtest/gtest.h>

#include "editor/LevelFader.h"
#include "editor/MeterArt.h"
#include "look/NvgImageFill.h"
#include "look/RecordingRenderer.h"
#include "look/RenderManager.h"
#include "state/ImageResampler.h"
#include "support/MessagePump.h"
#include "support/RenderHarness.h"
#include "support/WindowCapture.h"

#include <cmath>

namespace
{
constexpr int waitMs = 20000;

// A window with one fader and everything that drives it. Members are destroyed in reverse order,
// so the fader goes before the manager it points to and the window goes last.
struct MeterWindow
{
    obx::test::HarnessWindow window { { 40, 40, 600, 60 }, juce::Colour(0xff263238) };
    cmn::RenderManager manager;
    obx::test::RecordingRenderer frames;
    LevelMeasurer::Ptr measurer { new LevelMeasurer(-96.0f) };
    cmn::LevelFader fader { &manager };
    obx::test::SignalFeeder feeder { 48000.0, 480 };

    MeterWindow()
    {
        // This tiny renderer serves as a frame counter: its render count shows how many frames the
        // manager has drawn.
        frames.setBounds(0, 0, 2, 2);
        window.addAndMakeVisible(frames);
        manager.addRenderer(&frames);
        fader.setBounds(10, 10, 580, 40);
        fader.setMeasurer(measurer);
        window.addAndMakeVisible(fader);
        feeder.addSink(measurer, nullptr, 2, 0.0f, 1000.0f);
        feeder.start();
        // Attached last, when the renderer, the fader and the signal are all in place.
        manager.attachTo(&window);
    }

    ~MeterWindow()
    {
        // The feeding thread stops first so that no block is measured during teardown. Rendering
        // is then detached before the frame counter leaves the manager.
        feeder.stop();
        manager.detach();
        manager.removeRenderer(&frames);
    }

    bool waitFrames(int count)
    {
        // Counts from the present value, so frames drawn before the call are not included.
        const int start = frames.renders;
        return obx::test::pumpUntil([&] { return frames.renders >= start + count; }, waitMs);
    }

    bool settleAt(float level)
    {
        // Waits until both bars are within 1e-4 of the level, then for four more frames so that
        // the picture shows it. The bar count is tested first because the bars do not exist until
        // a block has been measured. A falling bar needs many ticks, as each takes off only 3 %.
        return obx::test::pumpUntil(
                   [&] {
                       return fader.getNumBars() == 2 && std::abs(fader.getBar(0)->getLevel() - level) < 1e-4f
                              && std::abs(fader.getBar(1)->getLevel() - level) < 1e-4f;
                   },
                   waitMs)
               && waitFrames(4);
    }

    // Bar bounds are relative to the fader, so its position is added to get window coordinates.
    juce::Rectangle<int> barInWindow(int index) const { return fader.getBar(index)->getBounds() + fader.getPosition(); }

    // Where the thumb covers the bars, in window x, after moving the slider to a position.
    juce::Range<int> moveThumb(double position)
    {
        auto& slider = fader.getVolumeSlider();
        // Moves only the thumb; no listener is told about the value.
        slider.setValue(position, juce::dontSendNotification);
        slider.repaint();
        const auto thumb
            = slider.getThumbRectangle().getSmallestIntegerContainer() + slider.getPosition() + fader.getPosition();
        // One spare pixel on each side covers the thumb's soft edges. The end of a juce::Range is
        // exclusive.
        return { thumb.getX() - 1, thumb.getRight() + 1 };
    }

    juce::Image capture()
    {
        // This first picture is replaced by one taken after three more frames, and the caller gets
        // only the second.
        auto image = obx::test::captureWindow(window);
        waitFrames(3);
        return obx::test::captureWindow(window);
    }
};

bool isLit(juce::Colour c)
{
    // Meaningful only inside a bar: the window's own background, 0x263238, has a blue value of 56
    // and would count as lit.
    return juce::jmax(c.getRed(), c.getGreen(), c.getBlue()) > 40;
}

bool isClipRed(juce::Colour c)
{
    return c.getRed() > 230 && c.getGreen() < 30 && c.getBlue() < 30;
}

// How far the lit part reaches from the bar's left edge, in pixels, along its middle row. The
// 1-pixel bevel at the left and the slider's thumb are software paint over the bar: skipped.
int litExtent(const juce::Image& image, juce::Rectangle<int> bar, juce::Range<int> thumb)
{
    // The result is the position after the last lit pixel, not a count, so the stretch hidden by
    // the thumb does not shorten it. The loop leaves out the outermost pixels, which makes width -
    // 1 the largest possible result.
    const int y = bar.getCentreY();
    int extent = 0;
    for (int x = 1; x < bar.getWidth() - 1; ++x)
        if (! thumb.contains(bar.getX() + x) && isLit(image.getPixelAt(bar.getX() + x, y)))
            extent = x + 1;
    return extent;
}
}

TEST(LevelMeterRender, LitShareFollowsTheSignalLevel)
{
    MeterWindow meters;
    // Out of the way of every lit end checked here.
    const auto thumb = meters.moveThumb(1.0);
    struct Case
    {
        float amplitude;
        float share;
    };
    // The shares are exp((dB - 6) / 20) worked out by hand: 0 dB gives 0.741, -6 dB 0.549, -20 dB
    // 0.273, and silence at -96 dB 0.006. The order is falling, so after the first row the bars
    // have to sink to each new level.
    const Case cases[]
        = { { 1.0f, 0.741f }, { std::pow(10.0f, -6.0f / 20.0f), 0.549f }, { 0.1f, 0.273f }, { 0.0f, 0.006f } };

    for (const auto& c : cases)
    {
        meters.feeder.setAmplitude(0, c.amplitude);
        // Silence has its own branch because log10(0) is minus infinity, while the measurer stops
        // at -96 dB.
        const float level
            = c.amplitude > 0.0f ? std::exp((20.0f * std::log10(c.amplitude) - 6.0f) / 20.0f) : std::exp(-5.1f);
        ASSERT_TRUE(meters.settleAt(level)) << c.amplitude;
        // Compares the formula with the figures in the table, so a mistake in either one shows up.
        EXPECT_NEAR(level, c.share, 0.0006f);
        const auto image = meters.capture();
        ASSERT_TRUE(image.isValid());
        obx::test::savePng(image, juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                                      .getChildFile("screenshots/meter_" + juce::String(c.amplitude, 3) + ".png"));

        for (int bar = 0; bar < 2; ++bar)
        {
            const auto bounds = meters.barInWindow(bar);
            // The lit part ends one pixel short of width * level and never goes below 0. For a bar
            // 546 pixels wide at 0 dB that is 546 * 0.741 - 1, about 403.5.
            const float expected = juce::jmax(static_cast<float>(bounds.getWidth()) * level - 1.0f, 0.0f);
            EXPECT_NEAR(static_cast<float>(litExtent(image, bounds, thumb)), expected, 1.0f)
                << "amplitude " << c.amplitude << " bar " << bar << " width " << bounds.getWidth();
            EXPECT_FALSE(isClipRed(image.getPixelAt(bounds.getRight() - 3, bounds.getCentreY())));
        }
    }

    // The stored level does not flicker at the floor: every tick keeps e^-5.1.
    for (int tick = 0; tick < 8; ++tick)
    {
        // Lets one update interval pass per round while the feeder keeps sending silence.
        obx::test::pumpMessagesFor(cmn::LevelFader::updateIntervalMs);
        EXPECT_NEAR(meters.fader.getBar(0)->getLevel(), std::exp(-5.1f), 1e-6f) << "tick " << tick;
    }
}

TEST(LevelMeterRender, OverdriveFillsTheBarWithTheRedClipBlockAtItsEnd)
{
    MeterWindow meters;
    // Parks the thumb at the left end, away from the clip block at the right.
    const auto thumb = meters.moveThumb(0.0);
    meters.feeder.setAmplitude(0, 2.0f);
    // An amplitude of 2 is +6.02 dB, a position of about 1.001, which is above the 0.98 clip
    // limit.
    ASSERT_TRUE(meters.settleAt(std::exp((20.0f * std::log10(2.0f) - 6.0f) / 20.0f)));
    const auto image = meters.capture();
    ASSERT_TRUE(image.isValid());
    for (int bar = 0; bar < 2; ++bar)
    {
        const auto bounds = meters.barInWindow(bar);
        const int y = bounds.getCentreY();
        // The largest extent litExtent can return, meaning the bar is lit to its end.
        EXPECT_NEAR(litExtent(image, bounds, thumb), bounds.getWidth() - 1, 1);
        for (int x = bounds.getRight() - 4; x < bounds.getRight() - 1; ++x)
            EXPECT_TRUE(isClipRed(image.getPixelAt(x, y))) << "bar " << bar << " x " << x;
        // Two pixels left of the first red one checked above, so the block cannot be wider than
        // five pixels.
        EXPECT_FALSE(isClipRed(image.getPixelAt(bounds.getRight() - 6, y)));
    }
}

TEST(LevelMeterRender, BarsShowTheDecodedGradientAndBuildOneTexturePerSize)
{
    MeterWindow meters;
    meters.moveThumb(1.0);
    meters.feeder.setAmplitude(0, 1.0f);
    ASSERT_TRUE(meters.settleAt(std::exp(-0.3f)));

    const auto image = meters.capture();
    const auto bounds = meters.barInWindow(0);
    // The reference goes through the same resampling at the bar's exact size, so pixels can be
    // compared one to one.
    const auto gradient
        = resampleImage(cmn::getMeterArt(cmn::MeterArt::horizontalGradient), bounds.getWidth(), bounds.getHeight());
    // All probes stay below the lit share of 0.741 at 0 dB; further right the bar would be dark.
    for (const float at : { 0.1f, 0.3f, 0.5f, 0.7f })
    {
        const int x = juce::roundToInt(static_cast<float>(bounds.getWidth()) * at);
        const auto expected = gradient.getPixelAt(x, bounds.getHeight() / 2);
        const auto actual = image.getPixelAt(bounds.getX() + x, bounds.getCentreY());
        EXPECT_NEAR(actual.getRed(), expected.getRed(), 4) << at;
        EXPECT_NEAR(actual.getGreen(), expected.getGreen(), 4) << at;
        EXPECT_NEAR(actual.getBlue(), expected.getBlue(), 4) << at;
    }

    // Frames reuse the textures; each resize makes one new texture per bar.
    const auto steady = cmn::getNvgImageCounts();
    ASSERT_TRUE(meters.waitFrames(20));
    EXPECT_EQ(cmn::getNvgImageCounts().created, steady.created);
    for (const int width : { 500, 420 })
    {
        const auto before = cmn::getNvgImageCounts();
        meters.fader.setSize(width, 40);
        ASSERT_TRUE(meters.waitFrames(10));
        const auto after = cmn::getNvgImageCounts();
        // Two bars each build one texture for the new size and delete the old one, so repeated
        // resizing does not pile up textures.
        EXPECT_EQ(after.created - before.created, 2) << width;
        EXPECT_EQ(after.deleted - before.deleted, 2) << width;
    }
}
