// The level fader without OpenGL: bar ticks, bar counts, slider texts and snapping, layout.
#include <gtest/gtest.h>

#include "editor/LevelFader.h"
#include "editor/MeterArt.h"
#include "look/RenderManager.h"

#include <cmath>

namespace
{
// A bar position is exp((dB - 6) / 20), which puts +6 dB at 1 and 0 dB at e^-0.3 = 0.741.
const float zeroDb = std::exp(-0.3f);
// The same formula at -96 dB: (-96 - 6) / 20 = -5.1, a position of about 0.0061.
const float silence = std::exp(-5.1f); // -96 dB, the measurer's floor

// Builds a 32-sample block that is silent except for one sample per channel, which alone sets the
// peak. A peak of 0 gives true silence.
juce::AudioBuffer<float> block(int channels, float peak)
{
    juce::AudioBuffer<float> buffer(channels, 32);
    buffer.clear();
    if (peak > 0.0f)
        for (int channel = 0; channel < channels; ++channel)
            buffer.setSample(channel, 3, peak);
    return buffer;
}
}

TEST(LevelFaderTicks, RiseAtOnceFallThreePercentAndHoldAtTheFloor)
{
    using State = cmn::LevelFader::BarState;
    struct Case
    {
        State previous;
        float levelDb;
        State expected;
        const char* what;
    };
    // A level at or above the bar is taken over at once; a lower one only lets the bar fall to 97
    // % of its place, so 0.9 becomes 0.873 for both -100 and -20 dB. The clip rows sit on either
    // side of 0.98: +5.6 dB gives e^-0.02 = 0.9802 and sets the hold to 1, +5.5 dB gives 0.9753
    // and does not. The silence rows show that a bar already at its target stays there, even below
    // the 0.01 cut.
    const Case cases[] = {
        { { 0.0f, 0.0f }, 0.0f, { zeroDb, 0.0f }, "0 dBFS rises to e^-0.3 at once" },
        { { 0.2f, 0.0f }, -6.0f, { std::exp(-0.6f), 0.0f }, "rise" },
        { { 0.9f, 0.0f }, -100.0f, { 0.873f, 0.0f }, "fall by 3 %" },
        { { 0.9f, 0.0f }, -20.0f, { 0.873f, 0.0f }, "a lower level also falls by 3 %" },
        { { 0.0101f, 0.0f }, -100.0f, { 0.0101f * 0.97f, 0.0f }, "still above 0.01" },
        { { 0.0099f, 0.0f }, -100.0f, { 0.0f, 0.0f }, "at or below 0.01 drops to 0" },
        { { silence, 0.0f }, -96.0f, { silence, 0.0f }, "silence holds e^-5.1" },
        { { 0.0f, 0.0f }, -96.0f, { silence, 0.0f }, "silence rises from 0" },
        { { 0.5f, 0.0f }, 5.6f, { std::exp(-0.02f), 1.0f }, "clip above position 0.98 (+5.6 dB)" },
        { { 0.5f, 0.0f }, 5.5f, { std::exp(-0.025f), 0.0f }, "no clip at +5.5 dB" },
        { { 0.5f, 1.0f }, -6.0f, { std::exp(-0.6f), 0.97f }, "clip hold decays" },
    };
    for (const auto& c : cases)
    {
        const auto next = cmn::LevelFader::nextBarState(c.previous, c.levelDb);
        EXPECT_NEAR(next.level, c.expected.level, 1e-5) << c.what;
        EXPECT_NEAR(next.clipHold, c.expected.clipHold, 1e-6) << c.what;
    }
}

TEST(LevelFaderTicks, BarsFollowTheMeasurerTickByTick)
{
    cmn::RenderManager manager;
    LevelMeasurer::Ptr measurer(new LevelMeasurer(-96.0f));
    cmn::LevelFader fader(&manager);
    fader.setBounds(0, 0, 300, 32);
    fader.setMeasurer(measurer);
    EXPECT_TRUE(fader.isUpdateTimerRunning());

    // One row per tick: the block measured before it and the expected position.
    struct Tick
    {
        float peak;
        float level;
    };
    const float r = 0.97f;
    // In the fourth row a peak of 0.5 maps to 0.548 while the bar has only fallen to 0.741 *
    // 0.97^3 = 0.676, so the fall goes on. The last row gives about 1.001: a position may pass 1
    // and is not limited.
    const Tick ticks[] = {
        { 1.0f, zeroDb }, { 0.0f, zeroDb * r }, { 0.0f, zeroDb * r * r },
        { 0.5f, zeroDb * r * r * r },                                  // quieter than the bar: it keeps falling
        { 2.0f, std::exp((20.0f * std::log10(2.0f) - 6.0f) / 20.0f) }, // louder: at once
    };
    for (const auto& tick : ticks)
    {
        // Measuring comes before updateBars, because a tick uses up the level held since the
        // previous one.
        measurer->measure(block(2, tick.peak), 32);
        fader.updateBars();
        ASSERT_EQ(fader.getNumBars(), 2);
        for (int bar = 0; bar < 2; ++bar)
            EXPECT_NEAR(fader.getBar(bar)->getLevel(), tick.level, 1e-5);
    }

    // Silence at the floor holds its place on every tick.
    for (int i = 0; i < 200; ++i)
    {
        // From 1.001 a fall of 3 % per tick needs about 168 ticks to get down to 0.0061, so after
        // 200 the bar has reached the floor.
        measurer->measure(block(2, 0.0f), 32);
        fader.updateBars();
    }
    for (int i = 0; i < 10; ++i)
    {
        measurer->measure(block(2, 0.0f), 32);
        fader.updateBars();
        EXPECT_NEAR(fader.getBar(0)->getLevel(), silence, 1e-6) << "tick " << i;
    }

    // A tick without a measured block takes -100 dB: the bar falls away.
    fader.updateBars();
    // The bar stood at 0.0061, already under the 0.01 cut, so a single falling tick takes it to
    // exactly 0.
    EXPECT_EQ(fader.getBar(0)->getLevel(), 0.0f);
}

TEST(LevelFaderBars, OneTwoAndSixChannelsGiveOneTwoAndTwoBars)
{
    cmn::RenderManager manager;
    for (const auto& [channels, bars] : { std::pair { 1, 1 }, { 2, 2 }, { 6, 2 }, { 1, 1 } })
    {
        LevelMeasurer::Ptr measurer(new LevelMeasurer(-96.0f));
        cmn::LevelFader fader(&manager);
        fader.setBounds(0, 0, 200, 32);
        fader.setMeasurer(measurer);
        // The channel count comes with the measured block, so the bars are counted only after one
        // measurement and one tick.
        measurer->measure(block(channels, 0.3f), 32);
        fader.updateBars();
        EXPECT_EQ(fader.getNumBars(), bars) << channels << " channels";
        // The manager is shared by all rounds, so index 0 also shows that the previous round took
        // its bars out again.
        EXPECT_EQ(manager.indexOfRenderer(fader.getBar(0)), 0) << "bars register themselves";
        fader.setMeasurer(nullptr);
        EXPECT_EQ(fader.getNumBars(), 0);
        EXPECT_FALSE(fader.isUpdateTimerRunning());
        EXPECT_EQ(manager.indexOfRenderer(fader.getBar(0)), -1);
    }
}

TEST(LevelFaderBars, MeasurerInAnotherModeIsResetToPeakMode)
{
    cmn::RenderManager manager;
    LevelMeasurer::Ptr measurer(new LevelMeasurer(-96.0f));
    measurer->setMode(LevelMeasurer::rmsMode);
    cmn::LevelFader fader(&manager);
    fader.setMeasurer(measurer);
    // Attaching switches the measurer itself to peak mode, so the change is seen by everyone who
    // holds it. It also registers one client, which setMeasurer(nullptr) takes back.
    EXPECT_EQ(measurer->getMode(), LevelMeasurer::peakMode);
    EXPECT_EQ(measurer->getNumClients(), 1);
    fader.setMeasurer(nullptr);
    EXPECT_EQ(measurer->getNumClients(), 0);
}

TEST(LevelFaderSlider, TextsSnappingAndDoubleClick)
{
    // Hides the float constant of the same name: the 1e-9 tolerances below need double precision.
    const double zeroDb = std::exp(-0.3);
    cmn::LevelFader::VolumeSlider slider(true);
    EXPECT_NEAR(slider.getValue(), zeroDb, 1e-6) << "starts at 0 dB";

    struct Case
    {
        double position;
        const char* text;
    };
    // The text comes from 20 * ln(position) + 6: 0.5 gives -7.86, shown as -7.9 dB. Position
    // e^-0.296 is +0.08 dB and still reads 0 dB instead of +0.1, and e^-5.31 is -100.2 dB, which
    // reads -inf.
    const Case texts[] = { { 1.0, "+6.0 dB" }, { zeroDb, "0 dB" }, { 0.5, "-7.9 dB" }, { 0.0, "-inf" },
        { std::exp(-0.3 + 0.004), "0 dB" }, { std::exp(-5.31), "-inf" } };
    for (const auto& c : texts)
        EXPECT_EQ(slider.getTextFromValue(c.position), c.text) << c.position;
    slider.setTextPrefix("OUT ");
    EXPECT_EQ(slider.getTextFromValue(zeroDb), "OUT 0 dB");

    struct Snap
    {
        double attempted;
        double expected;
    };
    // Snapping works in decibels and converts back to a position. +0.14 dB is pulled to 0, while
    // +0.26 dB lies outside that band and goes to the nearest tenth, +0.3. The two ends stay
    // exactly 0 and 1.
    const Snap snaps[] = {
        { 0.74, zeroDb },                          // -0.02 dB: exactly 0 dB
        { std::exp((0.14 - 6.0) / 20.0), zeroDb }, // within 0.15 dB of it
        { std::exp((0.26 - 6.0) / 20.0), std::exp((0.3 - 6.0) / 20.0) },
        { 0.5, std::exp((-7.9 - 6.0) / 20.0) }, // 0.1 dB steps
        { 0.0, 0.0 },
        { 1.0, 1.0 },
    };
    for (const auto& s : snaps)
        EXPECT_NEAR(slider.snapValue(s.attempted, juce::Slider::absoluteDrag), s.expected, 1e-9) << s.attempted;

    // Moves the slider away from 0 dB first, so that the double click has something to restore.
    slider.setValue(0.2);
    slider.mouseDoubleClick(
        juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f,
            0.0f, 0.0f, &slider, &slider, juce::Time(), {}, juce::Time(), 2, false));
    EXPECT_NEAR(slider.getValue(), zeroDb, 1e-9);
}

TEST(LevelFaderLayout, BarsShareTheAreaBetweenQuarterGapsAndTheThumbScalesWithHeight)
{
    // A gap is a quarter of a bar's thickness. Two bars and three gaps make 2.75 thicknesses, so
    // 26 pixels give bars of 26 / 2.75 = 9.4545 and gaps of 2.3636.
    const auto rectangles = cmn::LevelFader::layoutBars({ 0.0f, 0.0f, 100.0f, 26.0f }, 2, true);
    ASSERT_EQ(rectangles.size(), 2u);
    EXPECT_NEAR(rectangles[0].getHeight(), 9.4545f, 1e-3);
    EXPECT_NEAR(rectangles[0].getY(), 2.3636f, 1e-3);
    EXPECT_NEAR(rectangles[1].getY() - rectangles[0].getBottom(), 2.3636f, 1e-3);
    EXPECT_NEAR(26.0f - rectangles[1].getBottom(), 2.3636f, 1e-3);
    EXPECT_FLOAT_EQ(rectangles[0].getWidth(), 100.0f);

    const auto vertical = cmn::LevelFader::layoutBars({ 0.0f, 0.0f, 26.0f, 100.0f }, 1, false);
    // One bar and two gaps make 1.5 thicknesses. A vertical meter divides its width, not its
    // height.
    EXPECT_NEAR(vertical[0].getWidth(), 26.0f / 1.5f, 1e-3);
    EXPECT_NEAR(vertical[0].getX(), 26.0f / 6.0f, 1e-3);

    cmn::RenderManager manager;
    LevelMeasurer::Ptr measurer(new LevelMeasurer(-96.0f));
    cmn::LevelFader fader(&manager);
    fader.setBounds(0, 0, 300, 32);
    fader.setMeasurer(measurer);
    measurer->measure(block(2, 0.1f), 32);
    fader.updateBars();

    const auto thumb = cmn::getMeterArt(cmn::MeterArt::horizontalThumb);
    ASSERT_EQ(thumb.getWidth(), 63);
    ASSERT_EQ(thumb.getHeight(), 74);
    auto& slider = fader.getVolumeSlider();
    EXPECT_EQ(slider.getBounds(), juce::Rectangle<int>(0, 0, 300, 32));
    // The thumb art is scaled to the slider's height with its proportions kept: 63 * 32 / 74 =
    // 27.24.
    EXPECT_NEAR(slider.getThumbLength(), 27.24f, 0.01f);
    EXPECT_NEAR(slider.getThumbRectangle().getCentreX(), slider.getPositionOfValue(slider.getValue()), 1e-4);

    // Bar area: the thumb's half length off both ends, 3 pixels off top and bottom.
    const float half = 63.0f * 32.0f / 74.0f / 2.0f;
    // Half the thumb is 13.62 pixels, which leaves 272.76 by 26 for the bars. Bounds are whole
    // pixels, so the expected rectangles are rounded to their nearest edges too.
    const auto expected = cmn::LevelFader::layoutBars({ half, 3.0f, 300.0f - 2.0f * half, 26.0f }, 2, true);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(fader.getBar(i)->getBounds(), expected[static_cast<size_t>(i)].toNearestIntEdges()) << i;
}

TEST(HorzLevelFader, LabelTakesItsWidthFromTheBoldFont)
{
    cmn::RenderManager manager;
    juce::Component editor;
    cmn::HorzLevelFader fader(manager, &editor, "OUT", juce::Colour(0xffffcc02));
    fader.setBounds(0, 0, 200, 32);
    EXPECT_TRUE(fader.isOpaque());

    // Computed from the fader's own font, since text widths differ between systems.
    const int labelWidth = juce::roundToInt(1.25 * std::ceil(fader.getLabelFont().getStringWidthFloat("OUT")));
    EXPECT_EQ(fader.getLabelWidth(), labelWidth);
    EXPECT_EQ(fader.getMeterArea(),
        juce::Rectangle<float>(static_cast<float>(labelWidth), 0.0f, 200.0f - static_cast<float>(labelWidth), 32.0f));
    EXPECT_EQ(fader.getVolumeSlider().getX(), labelWidth);
    // At a width of 3 pixels neither part keeps any room: the label and the remaining meter area
    // both end at width 0.
    auto narrow = juce::Rectangle<float>(0.0f, 0.0f, 3.0f, 10.0f);
    const auto label = fader.removeLabelArea(narrow);
    EXPECT_EQ(narrow.getWidth(), 0.0f);
    EXPECT_EQ(label.getWidth(), 0.0f);
}
