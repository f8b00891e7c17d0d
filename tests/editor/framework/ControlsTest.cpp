/*
 * Tests the panel's parameter-bound controls, namely knobs, a switch and a choice, along with a
 * lamp and the value popup of the knobs. Some cases set a parameter and check what the control
 * shows or paints; others act on the control with mouse events or typing and read the parameter
 * back. Controls catch up on the message thread, so parameter changes are followed by pumping
 * messages before the result is read. The popup lives in one static slot shared by knobs and
 * editors, which is why it is cleared after each test.
 */
#include "EditorTestSupport.h"

#include "processor/PluginProcessor.h"

#include <thread>

using namespace obx::test;
using Popup = cmn::ParamRotaryKnob::PopupDisplayComponent;

namespace
{
class Controls : public testing::Test
{
protected:
    void TearDown() override
    {
        // The static slot would otherwise carry a popup into the next test. This runs after the
        // test body's editors are destroyed but while the fixture's processor still exists.
        cmn::ParamRotaryKnob::deleteCurrentPopup();
        pumpMessages();
    }

    float value(const char* id) { return processor.getParameterTree().getRawParameterValue(id)->load(); }
    // Takes a value in the parameter's own units and converts it to the 0..1 that
    // setValueNotifyingHost expects, so 10 on the 0..10 drive becomes 1.0. Controls have followed
    // by the time it returns.
    void set(const char* id, float plain)
    {
        auto* p = processor.getParameterTree().getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(plain));
        pumpMessages();
    }

    // The colour a control draws at its centre, on its own.
    static juce::Colour centreColour(juce::Component& c) { return probe(c, c.getLocalBounds().getCentre()); }

    EditorTestProcessor processor;
};
}

TEST_F(Controls, KnobFramesFollowTheValue)
{
    OpenEditor open(processor, {}, 1.0f, false);
    auto& knob = *open.editor->panel().driveKnob;
    struct Case
    {
        float value;
        int frame;
    };
    // The frame is not simply the value's share of 96: halfway gives 49, not 48. A small step to
    // 0.1 already leaves frame 0, and the top value stays on frame 96.
    for (const auto& c : { Case { 0.0f, 0 }, Case { 0.1f, 1 }, Case { 5.0f, 49 }, Case { 10.0f, 96 } })
    {
        SCOPED_TRACE(c.value);
        set("odrv_drive", c.value);
        EXPECT_EQ(knob.getSlider().currentFrame(), c.frame);
        // The painted colour is compared as well as the index, so a right index with the wrong
        // picture drawn still fails.
        EXPECT_TRUE(near(centreColour(knob.getSlider()), frameColour(c.frame), 2));
    }
    // 0..10 keeps the parameter's decimals; 0..100 shows none.
    EXPECT_NE(knob.getSlider().getNumDecimalPlacesToDisplay(), 0);
    EXPECT_EQ(open.editor->panel().positionKnob->getSlider().getNumDecimalPlacesToDisplay(), 0);
}

TEST_F(Controls, LampSwitchAndChoicePaint)
{
    OpenEditor open(processor, {}, 1.0f, false);
    auto& panel = open.editor->panel();

    // A lamp nobody has set yet is blue; set, it shows its frame.
    EXPECT_EQ(centreColour(*panel.lamp), juce::Colour(0xff0000ff));
    panel.lamp->frameIndex = 1;
    EXPECT_TRUE(near(centreColour(*panel.lamp), frameColour(1), 2));

    // A switch shows frame 1 on, frame 0 off, and is dimmed to 230 while hovered.
    auto& button = panel.boostSwitch->getButton();
    set("boost_on", 1.0f);
    EXPECT_TRUE(button.getToggleState());
    // Paints into a transparent image, so the centre pixel keeps the alpha the button drew with,
    // unmixed with any background. Hovering is passed as an argument, with no mouse involved.
    auto paintAlpha = [&](bool highlighted) {
        juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g(image);
        button.paintButton(g, highlighted, false);
        return image.getPixelAt(button.getWidth() / 2, button.getHeight() / 2);
    };
    EXPECT_TRUE(near(paintAlpha(false), frameColour(1), 2));
    EXPECT_EQ(paintAlpha(false).getAlpha(), 255);
    EXPECT_NEAR(paintAlpha(true).getAlpha(), 230, 1);
    set("boost_on", 0.0f);
    EXPECT_TRUE(near(paintAlpha(false), frameColour(0), 2));

    // The choice lists the parameter's choices and follows it.
    auto& box = panel.micChoice->getComboBox();
    EXPECT_EQ(box.getNumItems(), 4);
    set("cab_mic1", 2.0f);
    EXPECT_EQ(box.getSelectedItemIndex(), 2);

    // Tooltips of the switch and the choice reach their inner widgets; the knob's reaches its
    // slider, which is what the mouse is over.
    panel.boostSwitch->setTooltip("Boost");
    panel.micChoice->setTooltip("Microphone");
    panel.driveKnob->setTooltip("Drive");
    EXPECT_EQ(button.getTooltip(), "Boost");
    EXPECT_EQ(box.getTooltip(), "Microphone");
    EXPECT_EQ(panel.driveKnob->getSlider().getTooltip(), "Drive");
}

TEST_F(Controls, KnobsTurnByDragAndWheelResetAndFlip)
{
    OpenEditor open(processor);
    auto& editor = *open.editor;
    auto& panel = editor.panel();
    PeerMouse mouse(editor);
    set("odrv_drive", 5.0f);

    // Dragging up turns it up and shows the bubble with the value.
    const auto at = centreInWindow(*panel.driveKnob);
    mouse.down(at);
    // Window y grows downwards, so subtracting 60 moves the mouse up.
    mouse.drag(at - juce::Point<float>(0.0f, 60.0f));
    EXPECT_GT(value("odrv_drive"), 5.0f);
    auto* popup = cmn::ParamRotaryKnob::getCurrentPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(&popup->getKnob(), panel.driveKnob);
    // The expected text comes from the slider's own formatting, so the test does not depend on how
    // far 60 pixels turn the knob.
    EXPECT_EQ(popup->getLabel().getText(), panel.driveKnob->getSlider().getTextFromValue(value("odrv_drive")));
    EXPECT_TRUE(popup->isVisible());
    mouse.up(at - juce::Point<float>(0.0f, 60.0f));

    // The wheel turns it too.
    const auto beforeWheel = value("odrv_drive");
    mouse.wheel(at, -0.5f);
    EXPECT_LT(value("odrv_drive"), beforeWheel);

    // Double-click, and Alt-click, reset to the default.
    const auto defaultValue = processor.getParameterTree().getParameter("odrv_drive")->getDefaultValue();
    // getDefaultValue() is normalised to 0..1, while value() returns plain units, so the default
    // is converted before comparing. Each reset starts from 9 to make sure there is something to
    // undo.
    const auto defaultPlain = processor.getParameterTree().getParameter("odrv_drive")->convertFrom0to1(defaultValue);
    set("odrv_drive", 9.0f);
    mouse.doubleClick(at);
    pumpMessages();
    EXPECT_NEAR(value("odrv_drive"), defaultPlain, 1e-4);
    set("odrv_drive", 9.0f);
    mouse.click(at, juce::ModifierKeys::altModifier);
    pumpMessages();
    EXPECT_NEAR(value("odrv_drive"), defaultPlain, 1e-4);

    // A two-position knob flips per click.
    const auto ampOn = centreInWindow(*panel.ampOnKnob);
    // The starting state is read, not assumed: one click must change it and a second must bring it
    // back.
    const auto first = value("amp_on");
    mouse.click(ampOn);
    pumpMessages();
    EXPECT_NE(value("amp_on"), first);
    mouse.click(ampOn);
    pumpMessages();
    EXPECT_EQ(value("amp_on"), first);
}

TEST_F(Controls, ControlsFollowAutomationFromAnotherThread)
{
    OpenEditor open(processor, {}, 1.0f, false);
    auto& panel = open.editor->panel();
    std::thread automation([this] {
        processor.getParameterTree().getParameter("odrv_drive")->setValueNotifyingHost(1.0f);
        processor.getParameterTree().getParameter("boost_on")->setValueNotifyingHost(1.0f);
    });
    // After the join both parameters hold their new values, but the controls may not have followed
    // yet. The loop below pumps messages until they do.
    automation.join();
    // With a limit of five seconds, a control that never follows ends in a failed check and not in
    // an endless loop.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while ((panel.driveKnob->getSlider().getValue() != 10.0 || ! panel.boostSwitch->getButton().getToggleState())
           && juce::Time::getMillisecondCounter() < deadline)
        pumpMessagesFor(10);
    EXPECT_EQ(panel.driveKnob->getSlider().getValue(), 10.0);
    EXPECT_EQ(panel.driveKnob->getSlider().currentFrame(), 96);
    EXPECT_TRUE(panel.boostSwitch->getButton().getToggleState());
}

TEST_F(Controls, OnePopupReplacedHiddenTypedAndKilled)
{
    OpenEditor open(processor);
    auto& editor = *open.editor;
    auto& panel = editor.panel();
    PeerMouse mouse(editor);

    const auto a = centreInWindow(*panel.driveKnob);
    mouse.down(a);
    ASSERT_NE(cmn::ParamRotaryKnob::getCurrentPopup(), nullptr);
    // The countdown must not start while the button is held, or the popup could vanish during a
    // long drag. Releasing starts it, with 2000 ms to run.
    EXPECT_FALSE(cmn::ParamRotaryKnob::getCurrentPopup()->isHideTimerRunning());
    mouse.up(a);
    auto* popupA = cmn::ParamRotaryKnob::getCurrentPopup();
    ASSERT_NE(popupA, nullptr);
    EXPECT_TRUE(popupA->isHideTimerRunning());
    EXPECT_EQ(popupA->getHideTimerInterval(), 2000);
    EXPECT_EQ(popupA->getParentComponent(), &editor);

    // Pressing knob B replaces A's popup.
    const auto b = centreInWindow(*panel.toneKnob);
    mouse.down(b);
    // popupA must not be used from here on, because B's popup has taken over the slot.
    auto* popupB = cmn::ParamRotaryKnob::getCurrentPopup();
    ASSERT_NE(popupB, nullptr);
    EXPECT_EQ(&popupB->getKnob(), panel.toneKnob);
    mouse.up(b);

    // Clicking the bubble lets a value be typed; the timer waits until typing ends.
    mouse.click(centreInWindow(popupB->getLabel()));
    // A label has a text editor only while it is being edited, so a non-null pointer shows that
    // the click started typing.
    auto* typing = popupB->getLabel().getCurrentTextEditor();
    ASSERT_NE(typing, nullptr);
    EXPECT_FALSE(popupB->isHideTimerRunning());
    // Passing true sends the change notification, as typing would. The parameter already takes 7.5
    // here, before the text editor is closed.
    typing->setText("7.5", true);
    pumpMessages();
    EXPECT_NEAR(value("odrv_tone"), 7.5f, 1e-4);
    // False keeps the typed text instead of discarding it.
    popupB->getLabel().hideEditor(false);
    EXPECT_TRUE(popupB->isHideTimerRunning());

    // The timer hides it.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    // The timer fires only while messages are pumped. Ten seconds leaves ample room for its
    // two-second interval.
    while (cmn::ParamRotaryKnob::getCurrentPopup() != nullptr && juce::Time::getMillisecondCounter() < deadline)
        pumpMessagesFor(20);
    EXPECT_EQ(cmn::ParamRotaryKnob::getCurrentPopup(), nullptr);
    EXPECT_GT(panel.toneKnob->lastPopupDismissal, 0.0);

    // Destroying any knob kills the popup.
    panel.driveKnob->showPopup();
    ASSERT_NE(cmn::ParamRotaryKnob::getCurrentPopup(), nullptr);
    {
        // This knob never showed a popup and belongs to no panel. Leaving the scope destroys it,
        // and that alone must clear the popup of driveKnob.
        cmn::ParamRotaryKnob other(processor, nullptr, *processor.getParameterTree().getParameter("amp_gain"));
    }
    EXPECT_EQ(cmn::ParamRotaryKnob::getCurrentPopup(), nullptr);
}

TEST_F(Controls, TwoEditorsShareOnePopupSlot)
{
    OpenEditor first(processor);
    // Each editor gets a processor of its own, as two plugin instances in one host would have, yet
    // the static popup slot is common to both.
    EditorTestProcessor secondProcessor;
    OpenEditor second(secondProcessor);
    // Side by side: JUCE sends a window no events for points another window covers.
    second.editor->setTopLeftPosition(first.editor->getRight(), 0);
    pumpMessages();
    PeerMouse mouseA(*first.editor);
    PeerMouse mouseB(*second.editor);

    const auto a = centreInWindow(*first.editor->panel().driveKnob);
    mouseA.down(a);
    mouseA.up(a);
    ASSERT_NE(cmn::ParamRotaryKnob::getCurrentPopup(), nullptr);
    EXPECT_EQ(cmn::ParamRotaryKnob::getCurrentPopup()->getParentComponent(), first.editor.get());

    const auto b = centreInWindow(*second.editor->panel().driveKnob);
    mouseB.down(b);
    mouseB.up(b);
    ASSERT_NE(cmn::ParamRotaryKnob::getCurrentPopup(), nullptr);
    EXPECT_EQ(cmn::ParamRotaryKnob::getCurrentPopup()->getParentComponent(), second.editor.get());
    // An index of -1 means not a child: the popup now in the slot belongs to the second editor
    // alone.
    EXPECT_EQ(first.editor->getIndexOfChildComponent(cmn::ParamRotaryKnob::getCurrentPopup()), -1);
}
