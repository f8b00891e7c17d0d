/*
 * Checks the compact plugin view against a live processor: layout, level meters, gain faders and
 * the bypass button. The fixture builds a processor and an editor at scale 1. Meter tests write
 * constant blocks into a measurer and then call tick() by hand, so levels move step by step
 * without waiting for a timer. The bypass and fader drag tests put the editor on the desktop and
 * send mouse events through its window, then read the parameter. The last test uses no fixture: it
 * creates and destroys editors while two other threads process audio and change parameters.
 */
#include "EditorTestSupport.h"

#include "editor/framework/CompactViewEditor.h"
#include "editor/framework/CompactViewPictures.h"
#include "processor/PluginProcessor.h"

#include <atomic>
#include <thread>

using namespace obx::test;
using Compact = cmn::PluginControlPanelCompact;
using Fader = Compact::VolumeSlider;

namespace
{
class CompactView : public testing::Test
{
protected:
    CompactView()
    {
        // The scale is set before the editor is built, because the expected rectangles hold at
        // scale 1.
        processor.setViewScale(1.0f);
        editor = std::make_unique<cmn::CompactViewEditor>(processor);
        // This size does not survive: after initialiseView() the editor is 1330 wide and 366 high,
        // as the first test checks.
        editor->setSize(960, 1086);
        editor->initialiseView();
    }

    ~CompactView() override
    {
        // The editor refers to the processor, so it goes first. Pumping after the reset delivers
        // what is still queued while the processor exists.
        editor.reset();
        pumpMessages();
    }

    // The cast is unchecked, so it holds as long as this editor's control panel is the compact
    // one.
    Compact& panel() { return *static_cast<Compact*>(editor->getControlPanel()); }

    // Fills every channel with one constant, so the block's peak equals the amplitude. The meter
    // component shows the new level after its next tick().
    void feed(LevelMeasurer* measurer, int channels, float amplitude)
    {
        juce::AudioBuffer<float> block(channels, 256);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill(block.getWritePointer(c), amplitude, 256);
        measurer->measure(block, 256);
    }

    EditorTestProcessor processor;
    std::unique_ptr<cmn::CompactViewEditor> editor;
};
}

TEST_F(CompactView, PanelAndChildRectangles)
{
    auto& p = panel();
    EXPECT_EQ(p.getWidth(), 1330);
    EXPECT_EQ(p.getHeight(), 302);
    // At scale 1, plus the two bars.
    EXPECT_EQ(editor->getWidth(), 1330);
    EXPECT_EQ(editor->getHeight(), 302 + 64);

    struct Case
    {
        juce::Component* child;
        juce::Rectangle<double> relative;
    };
    for (const auto& c :
        { Case { &p.getInputMeter(), Compact::inputMeterArea }, Case { &p.getInputFader(), Compact::inputFaderArea },
            Case { &p.getOutputMeter(), Compact::outputMeterArea },
            Case { &p.getOutputFader(), Compact::outputFaderArea },
            Case { &p.getBypassButton(), Compact::bypassArea } })
        EXPECT_EQ(c.child->getBounds(), cmn::PluginControlPanel::placeRelative(c.relative, 1330, 302));
    // Literal numbers pin one placement independently, since the loop above takes its expected
    // values from placeRelative itself.
    EXPECT_EQ(p.getInputMeter().getBounds(), juce::Rectangle<int>(71, 64, 32, 184));
    EXPECT_EQ(p.getContentArea(), cmn::PluginControlPanel::placeRelative(Compact::contentArea, 1330, 302));
    // Both flags start true, so a call that left them untouched would fail the checks.
    bool meterClicks = true, barClicks = true;
    p.getInputMeter().getInterceptsMouseClicks(meterClicks, barClicks);
    EXPECT_FALSE(meterClicks);
    EXPECT_FALSE(barClicks);
    EXPECT_EQ(p.getBypassButton().getName(), "bypass_btn");

    feed(processor.getInputMeter(), 2, 0.5f);
    feed(processor.getOutputMeter(), 2, 0.9f);
    p.getInputMeter().tick();
    p.getOutputMeter().tick();
    saveScreenshot(*editor, "compact-view");
}

TEST_F(CompactView, ShortPanelKeepsItsScaleAcrossLayouts)
{
    // 302 x 1.25 truncates to 377: the panel then fits 377 / 302, short of 1.25 by more than the
    // processor ignores, but by less than a pixel.
    editor->setViewScale(1.25f);
    pumpMessages();
    EXPECT_EQ(editor->getWidth(), 1662);
    EXPECT_EQ(editor->getHeight(), 64 + 377);
    // Counting starts after the scale change has been pumped, so it covers the repeated layouts
    // alone. Taking the scale back from the panel would give 377 / 302 = 1.248, and storing that
    // would let the view shrink from layout to layout.
    obx::test::SettingWrites writes("view_scale");
    for (int i = 0; i < 20; ++i)
        editor->resized();
    EXPECT_EQ(writes.count, 0);
    EXPECT_FLOAT_EQ(processor.getViewScale(), 1.25f);
    EXPECT_EQ(editor->getWidth(), 1662);
}

TEST_F(CompactView, MetersShowUpToTwoBarsAndMove)
{
    auto& meter = panel().getInputMeter();
    // Pairs of fed channels and expected bars; six channels still give two. With a meter 32 pixels
    // wide, one bar is 32 - 4 = 28 pixels wide and each of two is 16 - 4 = 12.
    for (const auto& [channels, bars] : { std::pair { 1, 1 }, std::pair { 2, 2 }, std::pair { 6, 2 } })
    {
        SCOPED_TRACE(channels);
        feed(processor.getInputMeter(), channels, 0.5f);
        meter.tick();
        EXPECT_EQ(meter.getNumBars(), bars);
        // Bars share the width, 2 pixels in from each side of their share.
        EXPECT_EQ(meter.getBar(0)->getX(), 2);
        EXPECT_EQ(meter.getBar(0)->getWidth(), meter.getWidth() / bars - 4);
    }
    // -6 dB peaks light e^((-6 - 6) / 20) of the bar.
    EXPECT_NEAR(meter.getBar(0)->level.load(), std::exp(-0.6f), 0.01f);

    // Silence lets it fall by 3 % a tick.
    const auto lit = meter.getBar(0)->level.load();
    // Two channels keep the bar count at the two left by the six-channel round. From about 0.548
    // one silent tick leads to 0.548 * 0.97 = 0.532.
    feed(processor.getInputMeter(), 2, 0.0f);
    meter.tick();
    EXPECT_NEAR(meter.getBar(0)->level.load(), lit * 0.97f, 1e-5);
}

TEST_F(CompactView, FloorLevelHoldsSteady)
{
    auto& meter = panel().getOutputMeter();
    // decibelsToGain returns 0 at or below its default floor of -100 dB, so -96 dB still yields a
    // small non-zero gain of about 0.000016. By the meter's curve that lights e^((-96 - 6) / 20) =
    // 0.006 of the bar.
    const auto floorAmplitude = juce::Decibels::decibelsToGain(-96.0f);
    // Negative means no tick has been seen yet. Real levels here are above 0, so the first tick is
    // not compared with anything.
    float previous = -1.0f;
    for (int tick = 0; tick < 6; ++tick)
    {
        feed(processor.getOutputMeter(), 1, floorAmplitude);
        meter.tick();
        const auto level = meter.getBar(0)->level.load();
        EXPECT_GT(level, 0.0f);
        if (previous >= 0.0f)
        {
            EXPECT_FLOAT_EQ(level, previous);
        }
        previous = level;
    }
}

TEST_F(CompactView, ClipStripStaysLitFor22Ticks)
{
    auto& meter = panel().getInputMeter();
    feed(processor.getInputMeter(), 1, 2.0f);
    meter.tick();
    // Taken after the first tick, when the bar for the single channel exists. Later feeds keep to
    // one channel so that the bar count does not change under this reference.
    auto& bar = *meter.getBar(0);
    EXPECT_FLOAT_EQ(bar.clip.load(), 1.0f);
    // The limits fit a fall of 3 % a tick from 1.0: 0.97^22 is 0.512, still above one half, and
    // 0.97^23 is 0.496, just below it.
    for (int tick = 1; tick <= 22; ++tick)
    {
        feed(processor.getInputMeter(), 1, 0.0f);
        meter.tick();
        EXPECT_GT(bar.clip.load(), 0.5f) << tick;
    }
    feed(processor.getInputMeter(), 1, 0.0f);
    meter.tick();
    EXPECT_LT(bar.clip.load(), 0.5f);

    // Lit, the strip draws red along the top 4 pixels.
    bar.clip.store(1.0f);
    EXPECT_EQ(probe(bar, { bar.getWidth() / 2, 1 }), juce::Colour(0xffff0000));
    bar.clip.store(0.0f);
    // The level is cleared as well, so that the probed pixel shows the background and not the lit
    // part of the bar.
    bar.level.store(0.0f);
    EXPECT_EQ(probe(bar, { bar.getWidth() / 2, 1 }), juce::Colour(Compact::LevelMeter::barBackgroundColour));
}

TEST_F(CompactView, FaderTextsAndSnapping)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // A fader value v stands for 6 + 20 ln(v) dB, with the natural logarithm. So 1.0 is 6 dB,
    // e^-0.3 is 6 - 6 = 0 dB, and 0.5 is 6 - 13.86 = -7.86, shown as -7.9. Zero has no logarithm
    // and reads -inf.
    for (const auto& c :
        { Case { 1.0, "6.0 dB" }, Case { std::exp(-0.3), "0 dB" }, Case { 0.5, "-7.9 dB" }, Case { 0.0, "-inf" } })
        EXPECT_EQ(Fader::valueText(c.value), c.text) << c.value;

    auto& fader = panel().getInputFader();
    EXPECT_EQ(fader.getTextFromValue(fader.getValue()), "0 dB");
    auto* level = processor.getParameterTree().getParameter("in_level");
    level->setValueNotifyingHost(0.0f);
    pumpMessages();
    EXPECT_EQ(fader.getTextFromValue(fader.getValue()), "-inf");

    const auto zero = Fader::fromDecibels(0.0);
    // Zero catches a wider range than plain rounding to tenths would: 0.14 would round to 0.1, and
    // -0.1 is a tenth already, yet both must land exactly on 0 dB.
    for (const auto db : { -0.15, -0.1, 0.05, 0.14 })
        EXPECT_DOUBLE_EQ(fader.snapValue(Fader::fromDecibels(db), juce::Slider::absoluteDrag), zero) << db;
    EXPECT_NEAR(Fader::toDecibels(fader.snapValue(Fader::fromDecibels(0.26), juce::Slider::absoluteDrag)), 0.3, 1e-9);
    EXPECT_NEAR(Fader::toDecibels(fader.snapValue(Fader::fromDecibels(-7.86), juce::Slider::absoluteDrag)), -7.9, 1e-9);
    // -120 dB is e^(-126 / 20) = 0.0018 on the fader, not zero. Snapping must take it to exactly
    // 0.0, the value that reads -inf.
    EXPECT_EQ(fader.snapValue(Fader::fromDecibels(-120.0), juce::Slider::absoluteDrag), 0.0);
}

namespace
{
// The mean colour of an area of an image.
juce::Colour meanColour(const juce::Image& image, juce::Rectangle<int> area)
{
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
            ++n;
        }
    // An empty area gives black instead of a division by zero.
    n = juce::jmax(1, n);
    return juce::Colour(
        static_cast<juce::uint8>(r / n), static_cast<juce::uint8>(g / n), static_cast<juce::uint8>(b / n));
}

// Sums the differences of red, green and blue, from 0 for equal colours to 765 for black against
// white. Alpha is ignored.
int distance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen())
           + std::abs(a.getBlue() - b.getBlue());
}
}

TEST_F(CompactView, BypassButtonFlipsBypass)
{
    installLenientXErrorHandler();
    editor->addToDesktop(0);
    editor->setVisible(true);
    pumpMessages();
    auto& button = panel().getBypassButton();

    // Where the strip's two frames differ most (over a tenth of the frame), as the button shows it.
    const auto strip = cmn::compactview::bypassStrip().convertedToFormat(juce::Image::ARGB);
    // The strip stacks two equally large frames, off above on, so moving a cell down by fh gives
    // the same spot in the other frame.
    const auto fw = strip.getWidth(), fh = strip.getHeight() / 2;
    juce::Rectangle<int> best;
    int bestDistance = -1;
    for (int cy = 0; cy < 10; ++cy)
        for (int cx = 0; cx < 10; ++cx)
        {
            const juce::Rectangle<int> cell(fw * cx / 10, fh * cy / 10, fw / 10, fh / 10);
            const auto d = distance(meanColour(strip, cell), meanColour(strip, cell.translated(0, fh)));
            if (d > bestDistance)
            {
                bestDistance = d;
                best = cell;
            }
        }
    // If the frames hardly differed anywhere, the nearness checks below could not tell on from
    // off.
    ASSERT_GT(bestDistance, 30);
    const auto offColour = meanColour(strip, best);
    const auto onColour = meanColour(strip, best.translated(0, fh));
    // Draws the button anew on each call and averages the chosen cell, scaled from strip to button
    // size. Trimming a pixel from each side keeps colours blended in from neighbouring cells out
    // of the mean.
    const auto shown = [&] {
        const auto image = button.createComponentSnapshot(button.getLocalBounds(), true, 1.0f);
        const auto sx = static_cast<float>(button.getWidth()) / static_cast<float>(fw);
        const auto sy = static_cast<float>(button.getHeight()) / static_cast<float>(fh);
        return meanColour(image, best.toFloat()
                                     .transformedBy(juce::AffineTransform::scale(sx, sy))
                                     .reduced(1.0f)
                                     .getSmallestIntegerContainer());
    };

    // Scaling changes colours slightly, so the test asks which frame is nearer instead of
    // expecting an exact match.
    EXPECT_LT(distance(shown(), offColour), distance(shown(), onColour));
    PeerMouse mouse(*editor);
    mouse.click(centreInWindow(button));
    pumpMessages();
    EXPECT_GT(processor.getParameterTree().getRawParameterValue("bypass")->load(), 0.5f);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_LT(distance(shown(), onColour), distance(shown(), offColour));
    mouse.click(centreInWindow(button));
    pumpMessages();
    EXPECT_LT(processor.getParameterTree().getRawParameterValue("bypass")->load(), 0.5f);
}

TEST_F(CompactView, FaderDragsThroughThePeer)
{
    installLenientXErrorHandler();
    editor->addToDesktop(0);
    editor->setVisible(true);
    pumpMessages();
    auto& fader = panel().getOutputFader();
    PeerMouse mouse(*editor);
    const auto at = centreInWindow(fader);
    // A press jumps to the position pressed; dragging up from there raises the level.
    mouse.down(at);
    // Read after the press, so the jump to the pressed position does not count towards the rise
    // checked below.
    const auto before = processor.getParameterTree().getRawParameterValue("out_level")->load();
    mouse.drag(at - juce::Point<float>(0.0f, 30.0f));
    mouse.up(at - juce::Point<float>(0.0f, 30.0f));
    const auto after = processor.getParameterTree().getRawParameterValue("out_level")->load();
    EXPECT_GT(after, before);
    // Dragged values land on tenths of a decibel.
    const auto db = Fader::toDecibels(after);
    // Ten times the level must be nearly whole, for example -3.2 dB gives -32. The tolerance
    // covers the parameter being stored as a float.
    EXPECT_NEAR(db * 10.0, std::round(db * 10.0), 1e-3);
}

TEST(CompactViewLifetime, EditorsComeAndGoWhileAudioAndAutomationRun)
{
    EditorTestProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    std::atomic<bool> running { true };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            // processBlock works in place, so the buffer is refilled each round: one sample of 0.5
            // in otherwise silent input.
            buffer.clear();
            buffer.setSample(0, 0, 0.5f);
            processor.processBlock(buffer, midi);
        }
    });
    std::thread automation([&] {
        // A fixed seed gives the same sequence of values in each run, though the interleaving of
        // the threads still varies.
        juce::Random random(3);
        while (running.load())
            for (const auto* id : { "bypass", "in_level", "out_level" })
                processor.getParameterTree().getParameter(id)->setValueNotifyingHost(random.nextFloat());
    });

    for (int i = 0; i < 20; ++i)
    {
        auto editor = std::make_unique<cmn::CompactViewEditor>(processor);
        editor->setSize(960, 1086);
        editor->initialiseView();
        pumpMessagesFor(20);
        // Pumping after the reset lets updates queued by the automation thread arrive when their
        // editor is already gone.
        editor.reset();
        pumpMessages();
    }
    // Both threads must have ended before releaseResources(), which may not run alongside
    // processBlock().
    running.store(false);
    audio.join();
    automation.join();
    processor.releaseResources();
    pumpMessages();
    // Every meter left its measurer.
    EXPECT_EQ(processor.getInputMeter()->getNumClients(), 0);
    EXPECT_EQ(processor.getOutputMeter()->getNumClients(), 0);
}
