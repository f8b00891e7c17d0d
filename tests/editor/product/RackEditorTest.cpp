/*
 * Builds the product's editor on a real processor and checks what lasts across views, scales and
 * instances. The view and scale live in the processor, so the tests change them through a button,
 * a menu or a saved state and then compare the processor, the panel and the window size. Switching
 * views replaces the panel, so references to it are fetched anew after each switch. Other tests
 * count notices and listeners after many rebuilds, and compare snapshots taken under a set date.
 */
#include "RackEditorSupport.h"

#include "editor/framework/PluginPanels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

// Opening, view switching, window scale, registrations and the shared pieces of the product's
// editor, built in process on the product processor.
namespace
{
using namespace obx::test;

// Unscaled panel heights: mode 0 is 931 high, the other three 312. Callers add 96 for the bars
// around the panel, which do not scale.
int panelHeight(int mode)
{
    return mode == 0 ? 931 : 312;
}

TEST(RackEditor, OpensOnFullRackAtTheStoredScaleAndTakesTheRackSize)
{
    ObsidianoxProcessor processor;
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.showMode.load(), 0);
    processor.setViewScale(1.0f);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    auto* rack = dynamic_cast<ObsidianoxEditor*>(editor.get());
    ASSERT_NE(rack, nullptr);
    EXPECT_TRUE(rack->isViewBuilt());
    // The default size is not the size it opens at: the built view makes the window 96 + 931 =
    // 1027 high, not 1086.
    EXPECT_EQ(rack->getDefaultSize(), juce::Point<int>(960, 1086));
    ASSERT_NE(rack->getRackControlPanel(), nullptr);
    EXPECT_EQ(rack->getRackControlPanel()->getViewMode(), 0);
    // Toolbar, view strip and status bar around the photograph at half its size.
    EXPECT_EQ(editor->getWidth(), 960);
    EXPECT_EQ(editor->getHeight(), 96 + 931);
    EXPECT_TRUE(rack->getViewButton(0)->getToggleState());
    processor.editorBeingDeleted(editor.get());
}

TEST(RackEditor, ViewButtonsSwitchViewsAndTheEditorFollowsTheirSize)
{
    ObsidianoxProcessor processor;
    processor.prepareToPlay(48000.0, 512); // the microphones take their types
    OpenRack rack(processor, 0, 1.25f);
    // The order visits every view, returns to the full rack, and ends by pressing the button of
    // the view already shown, which must leave all as it is.
    for (const int mode : { 1, 2, 3, 0, 2, 2 })
    {
        // triggerClick only posts the click, so nothing has changed until the loop runs.
        rack->getViewButton(mode)->triggerClick();
        pumpMessages();
        EXPECT_EQ(processor.showMode.load(), mode);
        // The processor's view mode is a separate value from the rack's show mode and stays 1
        // through all the switches.
        EXPECT_EQ(processor.getViewMode(), 1);
        ASSERT_NE(rack->getRackControlPanel(), nullptr);
        EXPECT_EQ(rack->getRackControlPanel()->getViewMode(), mode);
        // Only the panel scales, and fractions are cut: 931 x 1.25 = 1163.75 gives 1163, so the
        // window is 1259 high. For the others 312 x 1.25 = 390 gives 486.
        EXPECT_EQ(rack->getHeight(), 96 + static_cast<int>(panelHeight(mode) * 1.25f));
        EXPECT_EQ(rack->getWidth(), 1200);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rack->getViewButton(i)->getToggleState(), i == mode);
        saveScreenshot(*rack, "rack-view-" + juce::String(mode));
    }
}

TEST(RackEditor, ViewAndScaleSurviveClosingAndTravelWithTheState)
{
    ObsidianoxProcessor processor;
    {
        OpenRack rack(processor, 0, 1.0f);
        rack->setShowMode(2);
        // "Large" from the window-scale menu.
        auto menu = cmn::RackEditor::createWindowScaleMenu(rack.editor.get());
        // The menu is read as data and never opened; calling an item's action does what choosing
        // it would do.
        juce::StringArray names;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            names.add(it.getItem().text);
            // The scale is 1.0 here, which none of the three items stands for, so no tick may
            // show.
            EXPECT_FALSE(it.getItem().isTicked);
            if (it.getItem().text == "Large")
                it.getItem().action();
        }
        EXPECT_EQ(names, juce::StringArray({ "Monitor Default", "Large", "Very Large" }));
        pumpMessages();
        EXPECT_FLOAT_EQ(processor.getViewScale(), 1.25f);
        EXPECT_EQ(rack->getWidth(), 1200);
        EXPECT_EQ(rack->getHeight(), 96 + static_cast<int>(312 * 1.25f));
    }
    {
        // Reopened: the same view at the same scale.
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        // The editor is created without setting a mode or scale first, so both can only come from
        // what the processor kept.
        auto* rack = dynamic_cast<ObsidianoxEditor*>(editor.get());
        ASSERT_NE(rack, nullptr);
        EXPECT_EQ(rack->getRackControlPanel()->getViewMode(), 2);
        EXPECT_EQ(editor->getWidth(), 1200);
        processor.editorBeingDeleted(editor.get());
    }

    // A new instance restores the view from the saved state.
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    ObsidianoxProcessor restored;
    // A second processor gets nothing but the saved bytes, as when a host reloads a session.
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    pumpMessages();
    EXPECT_EQ(restored.showMode.load(), 2);
    // A mode of -1 leaves the restored view in place. The scale is given outright, so this part is
    // about the view alone.
    OpenRack rack(restored, -1, 1.25f);
    EXPECT_EQ(rack.panel().getViewMode(), 2);
}

TEST(RackEditor, ChoosingTheScaleInUseStillLaysTheEditorOut)
{
    ObsidianoxProcessor processor;
    OpenRack rack(processor, 1, 1.5f);
    // Moves the window off its layout while the stored scale stays 1.5. Choosing the same scale
    // must restore 960 x 1.5 = 1440 by 96 + 468 = 564, although the value itself does not change.
    rack->setSize(700, 300); // somebody else's size
    auto menu = cmn::RackEditor::createWindowScaleMenu(rack.editor.get());
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == "Very Large")
            it.getItem().action();
    pumpMessages();
    EXPECT_FLOAT_EQ(processor.getViewScale(), 1.5f);
    EXPECT_EQ(rack->getWidth(), 1440);
    EXPECT_EQ(rack->getHeight(), 96 + 468);
}

// The newest window on the desktop that is not the editor's, or null.
juce::Component* newestPopup(juce::Component& editor)
{
    // Walks from the last desktop component down and skips the editor by address. With an empty
    // desktop the loop does not run and the result is null.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent(i); c != &editor && c->isVisible())
            return c;
    return nullptr;
}

TEST(RackEditor, RightClickAndScaleButtonOpenTheScaleMenu)
{
    ObsidianoxProcessor processor;
    OpenRack rack(processor, 3, 1.0f, true);
    // No other window may be open at the start, or it would be taken for the menu later.
    ASSERT_EQ(newestPopup(*rack.editor), nullptr);

    // A right button press anywhere on the photograph: the menu opens at the mouse.
    auto& panel = rack.panel();
    auto* peer = rack->getPeer();
    ASSERT_NE(peer, nullptr);
    // The peer takes positions relative to the window, so the point on the panel is converted
    // first.
    const auto at = rack->getLocalPoint(&panel, juce::Point<float>(20.0f, 20.0f));
    // The events are handed straight to the peer, so the global modifier state is set by hand to
    // match and cleared again after the release.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::rightButtonModifier;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::rightButtonModifier,
        1.0f, 0.0f, juce::Time::currentTimeMillis());
    peer->handleMouseEvent(
        juce::MouseInputSource::InputSourceType::mouse, at, {}, 1.0f, 0.0f, juce::Time::currentTimeMillis() + 50);
    juce::ModifierKeys::currentModifiers = {};
    // The menu opens from the message loop, not inside the mouse event.
    pumpMessagesFor(100);
    auto* menu = newestPopup(*rack.editor);
    ASSERT_NE(menu, nullptr);
    const auto mouse = juce::Desktop::getMousePosition();
    // A corner of the menu at the pointer.
    const auto bounds = menu->getScreenBounds();
    // A menu may open to any side of the pointer, depending on the room on the screen, so the
    // nearest of its four corners is measured.
    const auto nearest
        = juce::jmin(bounds.getTopLeft().getDistanceFrom(mouse), bounds.getTopRight().getDistanceFrom(mouse),
            bounds.getBottomLeft().getDistanceFrom(mouse), bounds.getBottomRight().getDistanceFrom(mouse));
    EXPECT_LE(nearest, 24) << bounds.toString() << " for the pointer at " << mouse.toString();
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessagesFor(100);
    // The first menu must be gone, otherwise the search below could find it again and pass without
    // the button having done anything.
    ASSERT_EQ(newestPopup(*rack.editor), nullptr);

    // The window-scale button: the menu opens at the button.
    auto& button = rack->getWindowScaleButton();
    EXPECT_EQ(button.getTooltip(), "Window Scale");
    EXPECT_EQ(button.getButtonText(), "e");
    EXPECT_FLOAT_EQ(button.iconScale, 1.75f);
    button.triggerClick();
    pumpMessagesFor(100);
    menu = newestPopup(*rack.editor);
    ASSERT_NE(menu, nullptr);
    const auto anchor = button.getScreenBounds();
    // Growing both rectangles by 4 lets them touch across a small gap. The second condition
    // accepts a menu that starts below the button: with the button's bottom at 60, a top of 56 or
    // more passes.
    EXPECT_TRUE(menu->getScreenBounds().expanded(4).intersects(anchor.expanded(4))
                || menu->getScreenY() >= anchor.getBottom() - 4)
        << menu->getScreenBounds().toString() << " for " << anchor.toString();
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessagesFor(100);
}

TEST(RackEditor, RebuiltViewsKeepOneRegistrationEach)
{
    ObsidianoxProcessor processor;
    OpenRack rack(processor, 0);
    // A fixed seed gives the same series of switches in every run. The twenty rebuilds follow each
    // other without a pump, so registrations left by replaced views would have a chance to pile
    // up.
    std::mt19937 random(27);
    for (int i = 0; i < 20; ++i)
        rack->setShowMode(static_cast<int>(random() % 4));
    pumpMessages();

    for (const int mode : { 0, 1, 2, 3 })
    {
        rack->setShowMode(mode);
        pumpMessages();
        auto& panel = rack.panel();
        // The counters are read after the switch and compared by difference, so notices from
        // building the view do not count.
        const auto panelBefore = panel.getParameterNotices();
        const auto editorBefore = rack->getGlowNotices();
        // Flips the bypass from whichever state the previous round left, so there is a change to
        // report each time.
        setPlain(processor, "bypass", 1.0f - parameter(processor, "bypass").getValue());
        pumpMessages();
        // Exactly one more: a missing registration would leave the count as it was, a doubled one
        // would add two.
        EXPECT_EQ(panel.getParameterNotices(), panelBefore + 1) << mode;
        EXPECT_EQ(rack->getGlowNotices(), editorBefore + 1) << mode;

        // A knob turned once repaints the panel once.
        for (int i = 0; i < panel.getNumControls(); ++i)
            if (auto* knob = dynamic_cast<cmn::ParamRotaryKnob*>(panel.getControl(i)))
            {
                const auto knobsBefore = panel.getKnobNotices();
                auto& slider = knob->getSlider();
                // Goes to the maximum, or to the minimum when already there, because setting an
                // unchanged value sends no notice. The notice is synchronous, so it can be counted
                // without a pump. The first knob is enough for each view.
                slider.setValue(slider.getValue() == slider.getMaximum() ? slider.getMinimum() : slider.getMaximum(),
                    juce::sendNotificationSync);
                EXPECT_EQ(panel.getKnobNotices(), knobsBefore + 1) << knob->getParamId();
                break;
            }

        // The cabinet stage hears the processor and the panes on show, nobody else.
        auto listeners = processor.getSharedCabStage()->getListeners();
        std::vector<ircab::IrCabFilter::Listener*> expected { &processor };
        // A view with a cabinet display adds its two panes; in the others the processor has to be
        // the only listener.
        if (panel.cabDisplay != nullptr)
            for (int p = 0; p < 2; ++p)
                expected.push_back(panel.cabDisplay->getView()->getPane(p));
        // Sorting makes the comparison independent of registration order, yet keeps duplicates, so
        // a listener registered twice still fails.
        std::sort(listeners.begin(), listeners.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listeners, expected) << mode;
    }
}

TEST(RackEditor, EditorsShareOneMicrophoneComboLook)
{
    // The counter runs for the whole process, and other tests may have raised it, so only
    // differences from this start are compared.
    const auto made = ObsidianoxEditor::CabMicComboLookAndFeel::getInstancesMade();
    std::weak_ptr<ObsidianoxEditor::CabMicComboLookAndFeel> weak;
    {
        ObsidianoxProcessor first, second;
        OpenRack a(first, 2), b(second, 0);
        ASSERT_NE(a->getMicComboLook(), nullptr);
        EXPECT_EQ(a->getMicComboLook(), b->getMicComboLook());
        EXPECT_EQ(ObsidianoxEditor::CabMicComboLookAndFeel::getInstancesMade(), made + 1);
        // A weak pointer watches the look without keeping it alive, so its expiry shows that the
        // last editor let go.
        weak = a->getMicComboLook();
        for (auto* rack : { &a, &b })
            for (int side = 0; side < 2; ++side)
                EXPECT_EQ(&(*rack)->getMicChoice(side)->getComboBox().getLookAndFeel(), weak.lock().get());

        // Closing one leaves the other's boxes drawn as before.
        a.close();
        // The second editor still holds the look, so its combo boxes must not be left with a
        // dangling one.
        EXPECT_FALSE(weak.expired());
        EXPECT_EQ(&b->getMicChoice(0)->getComboBox().getLookAndFeel(), weak.lock().get());
        b.close();
        EXPECT_TRUE(weak.expired());
    }
    ObsidianoxProcessor third;
    OpenRack c(third, 2);
    // The earlier look died with its last editor, so a new editor has to make another: two in all
    // since the start.
    EXPECT_EQ(ObsidianoxEditor::CabMicComboLookAndFeel::getInstancesMade(), made + 2);
}

TEST(RackEditor, SeasonalDecorationInTheLastDaysOfDecemberAndOctober)
{
    const struct
    {
        // With months from 0, the rows are 24 December and 21 October, which are decorated, and 20
        // December and 24 July, which are not. The third shows that the month alone is not enough,
        // the fourth that the day alone is not.
        int month, day; // month 0-based
        bool decorated;
    } dates[] = { { 11, 24, true }, { 9, 21, true }, { 11, 20, false }, { 6, 24, false } };

    ObsidianoxProcessor processor;
    cmn::overrideTodayForTests({});
    OpenRack plain(processor, 3);
    auto& plainPanel = plain.panel();
    // The reference picture, taken in the same view and at the same scale as the later ones, so
    // that any differing pixel comes from the date.
    const auto undecorated = plainPanel.createComponentSnapshot(plainPanel.getLocalBounds(), true, 1.0f);
    plain.close();

    for (const auto& d : dates)
    {
        // Set before the editor opens, since the panel looks at the date while it is built.
        cmn::overrideTodayForTests(juce::Time(2024, d.month, d.day, 12, 0));
        OpenRack rack(processor, 3);
        auto& panel = rack.panel();
        EXPECT_EQ(panel.getSeasonalDecoration() != nullptr, d.decorated) << d.month << "/" << d.day;
        const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
        // A square of 40 in the top right corner, 2 pixels from both edges: on a panel 960 wide it
        // covers x from 918 to 957.
        const juce::Rectangle<int> corner(panel.getWidth() - 42, 2, 40, 40);
        int insideChanged = 0, outsideChanged = 0;
        // Each changed pixel is counted as inside or outside the corner. A decoration must change
        // something inside, and on no date may anything outside differ.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y) != undecorated.getPixelAt(x, y))
                    ++(corner.contains(x, y) ? insideChanged : outsideChanged);
        EXPECT_EQ(insideChanged > 0, d.decorated) << d.month << "/" << d.day;
        EXPECT_EQ(outsideChanged, 0) << d.month << "/" << d.day;
    }
    // The date is shared by the whole process, so it is reset for the tests that follow.
    cmn::overrideTodayForTests({});
}

TEST(RackEditor, LampHelpersClampAndSkip)
{
    ObsidianoxProcessor processor;
    OpenRack rack(processor, 1);
    auto* gain = findControl(rack.panel(), "amp_gain", "knob");
    ASSERT_NE(gain, nullptr);
    // An index past the end lands on the last image, so 7 becomes 2, and a negative one lands on
    // 0.
    cmn::RackEditor::setControlImageIndex(gain, 7);
    EXPECT_EQ(gain->getStrip()->getCurrentImage(), 2);
    cmn::RackEditor::setControlImageIndex(gain, -1);
    EXPECT_EQ(gain->getStrip()->getCurrentImage(), 0);
    // A missing control is skipped: the call only has to return, so callers can pass on what a
    // lookup gave them.
    cmn::RackEditor::setControlImageIndex(nullptr, 1);
}
} // namespace
