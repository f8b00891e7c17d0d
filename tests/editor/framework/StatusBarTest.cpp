/*
 * Opens the plug-in editor in a real window and checks its status bar from three sides: where the
 * controls sit, how they and the processor's parameters follow each other, and which pixels end up
 * drawn. Changes go in through a control, the mouse or the parameter tree, and are read back at
 * the other end after the message loop has run, because the two sides update asynchronously. The
 * later tests measure audio blocks to light the level bars and step a pointer watch by hand.
 */
#include "FrameTestSupport.h"

#include "editor/framework/PluginStatusBar.h"
#include "editor/framework/PointerReleaseWatch.h"
#include "look/Fonts.h"
#include "look/RenderManager.h"

#include <cmath>

using namespace obx::test;

namespace
{
// The editor refers to the processor, so the processor is declared first and outlives it; TearDown
// closes the editor before any member goes.
class StatusBar : public testing::Test
{
protected:
    void SetUp() override
    {
        // The first pump lets work queued while the window opened finish, so each test starts from
        // a settled layout.
        open = std::make_unique<OpenEditor>(processor);
        pumpMessages();
    }
    void TearDown() override { open.reset(); }

    cmn::PluginEditor& editor() { return *open->editor; }
    cmn::PluginStatusBar& bar() { return editor().getStatusBar(); }
    // The id must name a parameter in the tree, since the result is dereferenced without a check.
    juce::RangedAudioParameter& parameter(const juce::String& id)
    {
        return *processor.getParameterTree().getParameter(id);
    }

    EditorTestProcessor processor;
    std::unique_ptr<OpenEditor> open;
};

// Repeats the measurement the expected widths are built from: the current look's default font, or
// JUCE's own when no look is installed, at height 14. Fractions round up, so a text 41.2 wide
// counts as 42.
int textWidth(const juce::String& text)
{
    const auto* fonts = cmn::Fonts::getCurrent();
    const auto font = (fonts != nullptr ? fonts->getDefaultFont() : juce::Font()).withHeight(14.0f);
    return static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
}
}

TEST_F(StatusBar, ControlsSitLeftToRightWithTheOutputFaderAtTheEnd)
{
    auto& b = bar();
    saveScreenshot(editor(), "editor-bars");
    ASSERT_EQ(b.getHeight(), 32);
    const auto w = b.getWidth();
    // The switch is three times as wide as its caption, but never wider than what remains after
    // the 16 pixel margin.
    const auto bypassWidth = juce::jmin(w - 16, 3 * textWidth("Bypass:"));
    EXPECT_EQ(b.getBypassSwitch().getBounds(), juce::Rectangle<int>(16, 0, bypassWidth, 32));
    EXPECT_EQ(b.getBypassSwitch().getButtonText(), "Bypass:");
    EXPECT_EQ(b.getInputFader().getBounds(), juce::Rectangle<int>(16 + bypassWidth, 0, 192, 32));
    // The running sum from the left: margin, switch, a fader of 192, then another 16 of space.
    // With a switch 120 wide the box starts at 16 + 120 + 192 + 16 = 344.
    const auto comboX = 16 + bypassWidth + 192 + 16;
    EXPECT_EQ(b.getInputModeBox().getBounds(), juce::Rectangle<int>(comboX, 0, 2 * textWidth("Stereo"), 32));
    EXPECT_EQ(b.getOutputFader().getBounds(), juce::Rectangle<int>(w - 192, 0, 192, 32));
    EXPECT_EQ(b.getInputFader().getName(), "INP");
    EXPECT_EQ(b.getOutputFader().getName(), "OUT");
    EXPECT_EQ(b.getInputModeBox().getTooltip(), "Input mode");
    EXPECT_TRUE(b.isOpaque());

    // A narrow bar gives out its width from the left in order; the output fader takes the rest.
    b.setSize(16 + bypassWidth + 100, 32);
    // Only 100 pixels are left after the margin and the switch, so the input fader gets 100 of its
    // 192, and nothing remains for the box or the output fader.
    EXPECT_EQ(b.getInputFader().getWidth(), 100);
    EXPECT_EQ(b.getInputModeBox().getWidth(), 0);
    EXPECT_EQ(b.getOutputFader().getWidth(), 0);
    b.setSize(w, 32);
}

TEST_F(StatusBar, ControlsAndParametersFollowEachOther)
{
    auto& b = bar();
    auto& mode = parameter("in_mode");
    auto& box = b.getInputModeBox();
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add(box.getItemText(i) + "=" + juce::String(box.getItemId(i)));
    // Item ids start at 1 because a JUCE combo box uses 0 for no selection. The parameter counts
    // from 0, so id 4 stands for value 3.
    EXPECT_EQ(items, juce::StringArray({ "Stereo=1", "Left=2", "Right=3", "Mono=4" }));

    // The box sets the parameter...
    box.setSelectedId(4);
    // setSelectedId notifies asynchronously by default, so the parameter has its new value only
    // after the loop has run.
    pumpMessages();
    EXPECT_EQ(juce::roundToInt(mode.convertFrom0to1(mode.getValue())), 3);
    box.setSelectedId(1);
    pumpMessages();
    EXPECT_EQ(juce::roundToInt(mode.convertFrom0to1(mode.getValue())), 0);
    // ...and the host's automation sets the box.
    mode.setValueNotifyingHost(mode.convertTo0to1(1.0f));
    // Value 1 is the item with id 2, "Left". The box was left on "Stereo", so this text can only
    // come from the parameter's change.
    ASSERT_TRUE(waitFor([&] { return box.getText() == "Left"; }));

    // Levels both ways.
    auto& inLevel = parameter("in_level");
    inLevel.setValueNotifyingHost(0.25f);
    ASSERT_TRUE(waitFor([&] {
        // Both sides are compared in plain units: 0.25 is the normalized value, and
        // convertFrom0to1 maps it onto the range the slider shows.
        return std::abs(b.getInputFader().getVolumeSlider().getValue() - inLevel.convertFrom0to1(0.25f)) < 1.0e-3;
    }));
    auto& outSlider = b.getOutputFader().getVolumeSlider();
    // The middle of the slider's own range is a value it accepts unclamped, whatever its limits
    // are.
    outSlider.setValue(outSlider.getMinimum() + 0.5 * (outSlider.getMaximum() - outSlider.getMinimum()));
    pumpMessages();
    auto& outLevel = parameter("out_level");
    EXPECT_NEAR(outLevel.convertFrom0to1(outLevel.getValue()), outSlider.getValue(), 1.0e-2);
}

TEST_F(StatusBar, HostBypassFlipsTheSwitchPictureAndWithoutItTheStockToggleIsDrawn)
{
    auto& sw = bar().getBypassSwitch();
    ASSERT_TRUE(sw.getImage().isValid());
    const auto area = sw.pictureArea().toNearestInt();
    ASSERT_FALSE(area.isEmpty());
    const auto image = sw.getImage();
    // The picture holds two frames, one above the other: off in the upper half, on in the lower.
    // Half the height is therefore also the offset from a pixel to its counterpart.
    const auto half = image.getHeight() / 2;

    // A probe where the two frames differ most, in the switch's own snapshot.
    juce::Point<int> best;
    // Starting below zero lets the first opaque pair win even if its two colours are equal.
    int bestDifference = -1;
    for (int y = 0; y < area.getHeight(); y += 2)
        for (int x = 0; x < area.getWidth(); x += 2)
        {
            // Scales a point of the drawn area to a pixel of one frame. With an area 40 x 30 and
            // frames of 80 x 60, the point (10, 10) reads (20, 20) for off and (20, 80) for on. As
            // x and y stay below the area's size, the results stay inside the frame.
            const auto sx = x * image.getWidth() / area.getWidth(), sy = y * half / area.getHeight();
            const auto off = image.getPixelAt(sx, sy), on = image.getPixelAt(sx, sy + half);
            const auto difference = std::abs(off.getRed() - on.getRed()) + std::abs(off.getGreen() - on.getGreen())
                                    + std::abs(off.getBlue() - on.getBlue());
            // Both pixels must be opaque, otherwise the bar behind would mix into the colour and
            // the difference would not be the picture's own.
            if (off.getAlpha() == 255 && on.getAlpha() == 255 && difference > bestDifference)
            {
                bestDifference = difference;
                best = { x, y };
            }
        }
    // The difference is a sum over three channels, so more than 60 means at least one channel
    // differs by more than 20.
    ASSERT_GT(bestDifference, 60);
    // The best point counts from the picture's corner, while the probe takes the switch's
    // coordinates.
    const auto probeAt = area.getPosition() + best;
    const auto offColour = probe(sw, probeAt);

    auto& bypass = parameter("bypass");
    bypass.setValueNotifyingHost(1.0f);
    // The switch follows the parameter later, so its state is awaited first; a probe taken at once
    // could still read the old frame.
    ASSERT_TRUE(waitFor([&] { return sw.getToggleState(); }));
    const auto onColour = probe(sw, probeAt);
    EXPECT_FALSE(near(offColour, onColour, 30));
    bypass.setValueNotifyingHost(0.0f);
    ASSERT_TRUE(waitFor([&] { return ! sw.getToggleState(); }));
    EXPECT_TRUE(near(probe(sw, probeAt), offColour));

    // Clicking the switch sets the parameter.
    PeerMouse(editor()).click(inWindow(sw, area.getCentre()));
    ASSERT_TRUE(waitFor([&] { return bypass.getValue() > 0.5f; }));

    // Without the picture: the look's own toggle, pixel for pixel.
    cmn::PluginStatusBar::StatusBarSwitch bare("Bypass:");
    bare.setImage({});
    bare.setSize(sw.getWidth(), sw.getHeight());
    juce::ToggleButton stock("Bypass:");
    stock.setSize(sw.getWidth(), sw.getHeight());
    // As children of the editor both buttons inherit the same look and colours. addChildComponent
    // leaves them invisible, which a snapshot does not mind.
    editor().addChildComponent(bare);
    editor().addChildComponent(stock);
    const auto a = bare.createComponentSnapshot(bare.getLocalBounds(), true, 1.0f);
    const auto b = stock.createComponentSnapshot(stock.getLocalBounds(), true, 1.0f);
    // Two blank images would also be equal, so the pixels with any ink are counted next to the
    // differing ones.
    int differing = 0, inked = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            differing += a.getPixelAt(x, y) == b.getPixelAt(x, y) ? 0 : 1;
            inked += a.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 20);
    editor().removeChildComponent(&bare);
    editor().removeChildComponent(&stock);
}

TEST_F(StatusBar, FaderBackgroundIsTheToolbarColourBrightenedAndTheBarHasItsTopLine)
{
    auto& b = bar();
    const auto base = cmn::findThemeColour(b, 0);
    const auto expected = base.brighter(0.1f);
    EXPECT_EQ(b.getFaderBackground(), expected);
    EXPECT_EQ(b.getInputFader().getBarBackground(), expected);
    EXPECT_EQ(b.getOutputFader().getBarBackground(), expected);
    // Each channel becomes 255 - (255 - c) x 0.909.
    EXPECT_NEAR(expected.getRed(), 255 - (255 - base.getRed()) * 0.9090909, 1.0);

    EXPECT_TRUE(near(probe(b, { b.getWidth() / 2 + 40, 0 }), cmn::findThemeColour(b, 5), 2));
    // A point 20 pixels right of the box and halfway down the bar lies on bare background, clear
    // of the controls and of the top line.
    const auto gap = b.getInputModeBox().getRight() + 20;
    EXPECT_TRUE(near(probe(b, { gap, 16 }), base, 2));
}

namespace
{
// The bars are nested inside the faders, while the captured image is indexed in the editor's
// coordinates, so their bounds are converted first.
juce::Rectangle<int> areaInEditor(cmn::PluginEditor& editor, juce::Component& c)
{
    return editor.getLocalArea(&c, c.getLocalBounds());
}
}

TEST_F(StatusBar, FadersShowTheMeasuredLevelAsBarsDrawnThroughTheEditorsOpenGlContext)
{
    auto& manager = editor().getRenderManager();
    // The context comes up after the window does; until it is live no bar can draw.
    ASSERT_TRUE(waitFor([&] { return manager.isAttached() && manager.isContextLive(); }));

    // A loud sine into the input measurer, as the audio thread gives it; silence into the output.
    juce::AudioBuffer<float> sine(2, 480), silence(2, 480);
    // A new AudioBuffer holds undefined samples, so the silence has to be written. The sine needs
    // no clearing because every sample is set below: about 96 samples a cycle, five cycles in the
    // block, with a peak of 0.5.
    silence.clear();
    for (int i = 0; i < sine.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            sine.setSample(c, i, 0.5f * std::sin(0.0654f * static_cast<float>(i)));
    auto& input = bar().getInputFader();
    auto& output = bar().getOutputFader();
    // Repeated at each poll, so the measurers keep getting fresh blocks for as long as the test
    // waits.
    const auto feed = [&] {
        processor.getInputMeter()->measure(sine, sine.getNumSamples());
        processor.getOutputMeter()->measure(silence, silence.getNumSamples());
    };

    cmn::LevelFader::LevelBar* lit = nullptr;
    ASSERT_TRUE(waitFor([&] {
        feed();
        // Bar 0 is asked for only once the fader has bars, and is fetched again at each poll, so
        // the pointer kept is the one from the successful pass.
        lit = input.getNumBars() > 0 ? input.getBar(0) : nullptr;
        return lit != nullptr && lit->isContextActive() && lit->getLevel() > 0.5f && output.getNumBars() > 0
               && output.getBar(0)->isContextActive();
    }));
    const auto litArea = areaInEditor(editor(), *lit);
    const auto darkArea = areaInEditor(editor(), *output.getBar(0));
    // Left of the thumb, away from the bevel: the gradient's green end; on the silent bar its
    // background.
    const juce::Point<int> litPoint { litArea.getX() + litArea.getWidth() / 10, litArea.getCentreY() };
    const juce::Point<int> darkPoint { darkArea.getX() + darkArea.getWidth() / 10, darkArea.getCentreY() };

    juce::Colour seenLit, seenDark;
    // Accepts a yellowish green such as (90, 200, 20). A grey fails the first comparison, and a
    // pure green fails the second because its red is not above its blue.
    const auto greenEnd = [](juce::Colour c) {
        return c.getGreen() > c.getRed() + 20 && c.getRed() > c.getBlue() + 30 && c.getBlue() < 50;
    };
    // An active context does not mean that a frame is on screen yet, so the window is captured
    // until both points show their colours. An invalid capture counts as not yet.
    const bool drawn = waitFor([&] {
        feed();
        const auto image = captureWindow(editor());
        if (! image.isValid())
            return false;
        seenLit = image.getPixelAt(litPoint.x, litPoint.y);
        seenDark = image.getPixelAt(darkPoint.x, darkPoint.y);
        return greenEnd(seenLit) && near(seenDark, output.getBarBackground(), 8);
    });
    saveScreenshot(editor(), "status-bar-levels");
    EXPECT_TRUE(drawn) << "lit bar " << seenLit.toDisplayString(false) << ", silent bar "
                       << seenDark.toDisplayString(false) << ", bar background "
                       << output.getBarBackground().toDisplayString(false);

    // Hidden, the editor draws nothing; shown again, it draws.
    EXPECT_TRUE(editor().getPointerReleaseWatch().isWatching());
    // Detaching and attaching happen inside setVisible: the checks follow with no pump between.
    // Only the bar's own context needs time to return, hence the wait at the end.
    editor().setVisible(false);
    EXPECT_FALSE(manager.isAttached());
    EXPECT_FALSE(editor().getPointerReleaseWatch().isWatching());
    editor().setVisible(true);
    EXPECT_TRUE(manager.isAttached());
    EXPECT_TRUE(editor().getPointerReleaseWatch().isWatching());
    EXPECT_TRUE(waitFor([&] { return lit->isContextActive(); }));
}

TEST_F(StatusBar, AReleaseTheToolkitHasNotSeenForTwoTicksWakesTheEditorWindow)
{
    // A watch of the test's own, so its ticks come from the table alone.
    cmn::PointerReleaseWatch watch(editor());
    struct Tick
    {
        bool dragging, buttonDown, wakes;
    };
    // In order: a drag with the button held, a release on its way, a release still unseen at the
    // next tick, and after the wake the count starts again.
    const Tick ticks[] = { { false, false, false }, { true, true, false }, { true, false, false },
        { true, false, true }, { true, false, false }, { true, true, false }, { true, false, false },
        { false, false, false }, { true, false, false }, { true, false, true } };
    // A tick counts when a drag is on and the button is up, and the second in a row wakes. Ticks 2
    // and 3 make the first pair. Tick 4 counts one, but the held button at 5 clears it; tick 6
    // counts one, and the ended drag at 7 clears that. Ticks 8 and 9 make the second pair.
    for (size_t i = 0; i < std::size(ticks); ++i)
        EXPECT_EQ(watch.tick(ticks[i].dragging, ticks[i].buttonDown), ticks[i].wakes) << "tick " << i;
}
