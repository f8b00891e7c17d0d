/*
 * Tests the control panel: how relative rectangles become pixels, how it follows its background
 * and stored position, when the background is drawn, and how mouse and touch gestures become
 * requests. Pixel tests probe a snapshot at a patch centre and compare it with that patch's known
 * colour. Gesture tests open a real window, because PeerMouse works through its peer. The
 * overrides for touch input and today's date would outlast the test that sets them, so the fixture
 * clears them afterwards, together with open menus.
 */
#include "EditorTestSupport.h"

#include "platform/TouchInput.h"
#include "processor/PluginProcessor.h"

using namespace obx::test;
using cmn::PluginControlPanel;

namespace
{
class Panels : public testing::Test
{
protected:
    // Runs even when an assertion has left the test early. The messages are pumped last, so
    // dismissed menus finish while the processor still exists.
    void TearDown() override
    {
        obx::platform::overrideTouchInputForTests(std::nullopt);
        cmn::overrideTodayForTests(std::nullopt);
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages();
    }
    EditorTestProcessor processor;
};
}

TEST_F(Panels, RelativePlacementRoundsOriginDownAndFarEdgeUp)
{
    struct Case
    {
        double x, w;
        int left, width;
    };
    // In the second case the left edge 96.0096 goes down to 96 and the far edge 288.0096 up to
    // 289, which gives a width of 193. In the first case the edges are the whole pixels 96 and
    // 288.
    for (const auto& c : { Case { 0.1, 0.2, 96, 192 }, Case { 0.10001, 0.2, 96, 193 }, Case { 0.0, 1.0, 0, 960 },
             Case { 0.25, 0.5, 240, 480 } })
    {
        SCOPED_TRACE(c.x);
        const auto r = PluginControlPanel::placeRelative({ c.x, 0.0, c.w, 0.5 }, 960, 1022);
        EXPECT_EQ(r.getX(), c.left);
        EXPECT_EQ(r.getWidth(), c.width);
        EXPECT_EQ(r.getHeight(), 511);
    }
    // Huge fractions stay inside the integer range instead of overflowing.
    const auto huge = PluginControlPanel::placeRelative({ 1.0e12, 0.0, 1.0e12, 1.0 }, 960, 10);
    // 1.0e12 x 960 is far beyond an int, so the left edge must stop at the largest one.
    EXPECT_EQ(huge.getX(), std::numeric_limits<int>::max());
}

TEST_F(Panels, PanelSizeAndControlsFollowTheBackground)
{
    PanelSpec spec;
    // At the default scale of 0.5, 1920 x 2044 gives a panel of 960 x 1022.
    spec.backgroundHeight = 2044;
    OpenEditor open(processor, spec, 1.0f, false);
    auto& panel = open.editor->panel();
    EXPECT_EQ(panel.getWidth(), 960);
    EXPECT_EQ(panel.getHeight(), 1022);
    // These fractions repeat the ones in TestControlPanel::initialise, so a change there must be
    // made here too.
    EXPECT_EQ(panel.driveKnob->getBounds(), PluginControlPanel::placeRelative({ 0.1, 0.1, 0.1, 0.1 }, 960, 1022));
    EXPECT_EQ(panel.micChoice->getBounds(), PluginControlPanel::placeRelative({ 0.3, 0.5, 0.2, 0.04 }, 960, 1022));
}

TEST_F(Panels, ControlPanelPositionInvertsPlacement)
{
    OpenEditor open(processor, {}, 1.0f, false);
    auto& editor = *open.editor;
    auto* main = editor.getMainPanel();
    auto& panel = *editor.getControlPanel();

    // A panel smaller than the main panel, centred on the stored fractions.
    panel.setTransform({});
    panel.setSize(200, 100);
    for (const auto& [fx, fy] : { std::pair { 0.5f, 0.5f }, std::pair { 0.25f, 0.75f } })
    {
        // A round trip: the fractions are stored, the panel is placed, and its centre is turned
        // back into fractions by way of screen coordinates. Placement works in whole pixels, so an
        // error of up to one pixel of the main panel is accepted.
        processor.setControlPanelPosition(fx, fy);
        editor.placeControlPanel();
        const auto centre = panel.getBounds().getCentre();
        const auto found = editor.controlPanelPositionAt(editor.localPointToGlobal(centre));
        EXPECT_NEAR(found.x, fx, 1.0f / static_cast<float>(main->getWidth()));
        EXPECT_NEAR(found.y, fy, 1.0f / static_cast<float>(main->getHeight()));
    }
    // Near the edges the panel is kept inside.
    processor.setControlPanelPosition(1.0f, 0.0f);
    editor.placeControlPanel();
    // Centred on the top right corner, the 200 x 100 panel would stick out by 100 pixels on the
    // right and 50 at the top.
    EXPECT_EQ(panel.getRight(), main->getRight());
    EXPECT_EQ(panel.getY(), main->getY());
}

TEST_F(Panels, SeasonalDecorationByDate)
{
    struct Case
    {
        int day, month;
        bool decorated;
    };
    // Months count from 0 as in juce::Time, so { 24, 11 } is 24 December and { 21, 9 } is 21
    // October, while 20 December and 31 January stay plain.
    for (const auto& c : { Case { 24, 11, true }, Case { 21, 9, true }, Case { 20, 11, false }, Case { 31, 0, false } })
    {
        SCOPED_TRACE(juce::String(c.day) + "." + juce::String(c.month + 1));
        // The date is set before the panel is created. The panel gets no editor, as none is needed
        // for this check.
        cmn::overrideTodayForTests(juce::Time(2026, c.month, c.day, 12, 0));
        TestControlPanel panel(nullptr, {});
        EXPECT_EQ(panel.getSeasonalDecoration() != nullptr, c.decorated);
    }
}

TEST_F(Panels, ScaledCopyIsRebuiltOnlyWhenTheSizeChanges)
{
    OpenEditor open(processor, {}, 1.0f, false);
    auto& editor = *open.editor;
    auto& panel = editor.panel();
    juce::Image canvas(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (int i = 0; i < 3; ++i)
    {
        juce::Graphics g(canvas);
        editor.paintEntireComponent(g, true);
    }
    // Three full paints at an unchanged size may build the scaled copy once.
    EXPECT_EQ(panel.getScaledBackgroundBuilds(), 1);
    EXPECT_EQ(panel.getScaledBackground().getWidth(), 960);

    // Enlarged, the photograph is drawn through the transform: no new copy.
    editor.setViewScale(1.5f);
    pumpMessages();
    {
        juce::Graphics g(canvas);
        editor.paintEntireComponent(g, true);
    }
    EXPECT_EQ(panel.getScaledBackgroundBuilds(), 1);
    // The centre (1200, 698.25) in background pixels is halved to panel pixels, and getLocalPoint
    // then applies the panel's place and its enlargement, so the probe hits the same patch at
    // scale 1.5.
    const auto at = editor.getLocalPoint(&panel, patchCentre(1920, 1862, 2, 1) * 0.5f).roundToInt();
    EXPECT_TRUE(near(probe(editor, at), patchColour(2, 1)));
}

TEST_F(Panels, PaintHookSuppressesThePhotograph)
{
    OpenEditor open(processor, {}, 1.0f, false);
    auto& editor = *open.editor;
    auto& panel = editor.panel();
    const auto at = editor.getLocalPoint(&panel, patchCentre(1920, 1862, 3, 3) * 0.5f).roundToInt();
    ASSERT_TRUE(near(probe(editor, at), patchColour(3, 3)));

    int calls = 0;
    // Returning true tells the panel that the hook has drawn the background; with false, as
    // further down, the photograph appears again.
    editor.onPaintControlPanel = [&](juce::Graphics& g, const juce::Rectangle<int>& area) {
        ++calls;
        EXPECT_EQ(area, panel.getLocalBounds());
        g.fillAll(juce::Colours::magenta);
        return true;
    };
    EXPECT_TRUE(near(probe(editor, at), juce::Colours::magenta));
    EXPECT_GT(calls, 0);

    editor.onPaintControlPanel = [](juce::Graphics&, const juce::Rectangle<int>&) { return false; };
    EXPECT_TRUE(near(probe(editor, at), patchColour(3, 3)));
}

TEST_F(Panels, RightClickRequestsTheContextAndLeftDragsReport)
{
    OpenEditor open(processor);
    auto& editor = *open.editor;
    auto& panel = editor.panel();
    PeerMouse mouse(editor);
    // The centre of patch (1, 3) is at 0.875 of the height. The test controls end at 0.55, so the
    // press reaches the panel itself.
    const auto spot = editor.getLocalPoint(&panel, patchCentre(1920, 1862, 1, 3) * 0.5f);
    mouse.click(spot, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(panel.contextRequests, 1);

    mouse.down(spot);
    mouse.drag(spot + juce::Point<float>(20.0f, 0.0f));
    mouse.up(spot + juce::Point<float>(20.0f, 0.0f));
    EXPECT_EQ(panel.contextRequests, 1);
    EXPECT_GT(editor.drags, 0);
}

TEST_F(Panels, TouchLongPressMoveAndRelease)
{
    obx::platform::overrideTouchInputForTests(true);
    OpenEditor open(processor);
    auto& editor = *open.editor;
    auto& panel = editor.panel();
    PeerMouse mouse(editor);
    const auto spot = editor.getLocalPoint(&panel, patchCentre(1920, 1862, 1, 3) * 0.5f);

    // A hold of 750 ms asks for the menu.
    mouse.down(spot);
    // Well short of the hold time, so a request at this point would be too early.
    pumpMessagesFor(400);
    EXPECT_EQ(panel.contextRequests, 0);
    // Polls with a generous limit rather than sleeping for the exact time, so a slow machine does
    // not fail the test.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (panel.contextRequests == 0 && juce::Time::getMillisecondCounter() < deadline)
        pumpMessagesFor(20);
    EXPECT_EQ(panel.contextRequests, 1);
    mouse.up(spot);

    // Moving 6 pixels cancels it; a right press alone asks for nothing on a touch screen.
    mouse.down(spot);
    mouse.drag(spot + juce::Point<float>(6.0f, 0.0f));
    // Longer than the 750 ms hold, so a timer that was still running would have fired.
    pumpMessagesFor(1000);
    EXPECT_EQ(panel.contextRequests, 1);
    mouse.up(spot + juce::Point<float>(6.0f, 0.0f));

    // Lifting the finger closes the menu that the press opened, 250 ms later.
    mouse.down(spot);
    // TestControlPanel just counts context requests and opens no menu, so the test shows one
    // itself.
    juce::PopupMenu menu;
    menu.addItem(1, "one");
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&panel));
    pumpMessages();
    // Without an open menu the final check for zero modal components would pass without proving
    // anything.
    ASSERT_GT(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    mouse.up(spot);
    const auto closeBy = juce::Time::getMillisecondCounter() + 5000;
    while (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0
           && juce::Time::getMillisecondCounter() < closeBy)
        pumpMessagesFor(20);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
