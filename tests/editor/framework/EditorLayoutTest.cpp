/*
 * Checks the size arithmetic of the plugin editor: a panel at half its background's size, times
 * the view scale, plus bars that do not scale. The processor holds the scale and the stored size,
 * so they outlive an editor and a test can open another one on them. Sizes are reached by opening
 * at a scale, by asking the constrainer for a proposal and by dragging the corner. A proposal
 * rounds the height where the layout truncates it, so the two can differ by a pixel.
 */
#include "EditorTestSupport.h"

#include "processor/PluginProcessor.h"
#include "state/PluginLatestVersionChecker.h"

#include <cmath>

using namespace obx::test;

namespace
{
class EditorLayout : public testing::Test
{
protected:
    EditorTestProcessor processor;
};

// Asks the constrainer what it would make of the wanted bounds; the flags name the edges being
// stretched, and the wide limits keep the screen out of it. The editor keeps its size, but the
// processor's view scale can change, so tests set it back to 1 before they go on.
juce::Rectangle<int> propose(
    cmn::PluginEditor& editor, juce::Rectangle<int> wanted, bool top, bool left, bool bottom, bool right)
{
    auto bounds = wanted;
    const auto limits = juce::Rectangle<int>(-10000, -10000, 30000, 30000);
    editor.getBoundsConstrainer().checkBounds(bounds, editor.getBounds(), limits, top, left, bottom, right);
    return bounds;
}
}

TEST_F(EditorLayout, EditorSizeIsPanelTimesScalePlusBars)
{
    // Worked for 1862 at 1.25: the panel is 931 high, 931 x 1.25 = 1163.75 is cut to 1163, and 96
    // more makes 1259. The width is 960 x 1.25 = 1200.
    struct Case
    {
        int backgroundHeight;
        float scale;
        int width, height;
    };
    // 1920 x 1862 and 1920 x 624 backgrounds at 0.5 give 960 x 931 and 960 x 312 panels; bars and
    // strip add 96 unscaled pixels.
    for (const auto& c :
        { Case { 1862, 1.0f, 960, 1027 }, Case { 1862, 1.25f, 1200, 1259 }, Case { 1862, 1.5f, 1440, 1492 },
            Case { 624, 1.0f, 960, 408 }, Case { 624, 1.25f, 1200, 486 }, Case { 624, 1.5f, 1440, 564 } })
    {
        SCOPED_TRACE(juce::String(c.backgroundHeight) + " at " + juce::String(c.scale));
        PanelSpec spec;
        spec.backgroundHeight = c.backgroundHeight;
        OpenEditor open(processor, spec, c.scale, false);
        auto& editor = *open.editor;
        EXPECT_EQ(editor.getControlPanel()->getWidth(), 960);
        EXPECT_EQ(editor.getExtraHeight(), 96);
        EXPECT_EQ(editor.getWidth(), c.width);
        EXPECT_EQ(editor.getHeight(), c.height);
        // One pixel of the 960 width is about 0.00104 of scale, so the tolerance covers a size
        // settled on whole pixels.
        EXPECT_NEAR(processor.getViewScale(), c.scale, 0.0015f);

        // The panel shows below the toolbar and the strip, scaled to the width.
        const auto shown = editor.getLocalArea(editor.getControlPanel(), editor.getControlPanel()->getLocalBounds());
        // The toolbar and the strip take 32 each, which puts the panel at 64. The status bar's 32
        // at the bottom completes the 96.
        EXPECT_NEAR(shown.getY(), 64, 1);
        EXPECT_NEAR(shown.getWidth(), c.width, 1);
        EXPECT_EQ(editor.getToolbar().getBounds(), juce::Rectangle<int>(15, 0, c.width - 110, 32));
        EXPECT_EQ(editor.getStatusBar().getBounds(), juce::Rectangle<int>(0, c.height - 32, c.width, 32));
        EXPECT_EQ(editor.getCornerResizer()->getBounds(), juce::Rectangle<int>(c.width - 17, c.height - 17, 18, 18));
    }
}

TEST_F(EditorLayout, PanelShowsItsBackgroundAtTheScale)
{
    OpenEditor open(processor, {}, 1.25f, false);
    auto& editor = *open.editor;
    open.editor->panel().lamp->frameIndex = 1;
    saveScreenshot(editor, "test-editor-1.25");
    const auto snapshot = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    auto* panel = editor.getControlPanel();
    for (int column = 0; column < 4; ++column)
        for (int row = 1; row < 4; row += 2) // rows clear of the controls
        {
            // Patch centres in panel units, then in the editor.
            const auto inPanel = patchCentre(1920, 1862, column, row) * 0.5f;
            // getLocalPoint() applies the panel's scaling. A background x of 960 is 480 in the
            // panel and 600 in the editor at 1.25.
            const auto at = editor.getLocalPoint(panel, inPanel).roundToInt();
            SCOPED_TRACE(at.toString());
            EXPECT_TRUE(near(snapshot.getPixelAt(at.x, at.y), patchColour(column, row)));
        }
}

TEST_F(EditorLayout, CornerDragKeepsTheAspectAndStoresTheScaleOnce)
{
    OpenEditor open(processor);
    auto& editor = *open.editor;
    ASSERT_EQ(editor.getBounds().getWidth(), 960);
    ASSERT_EQ(editor.getHeight(), 1027);

    // What the corner proposes for 1200 x 1400: scale min(1304 / 931, 1.25) = 1.25.
    EXPECT_EQ(propose(editor, editor.getBounds().withSize(1200, 1400), false, false, true, true).getHeight(), 1260);
    // The proposal above has changed the scale, so it is put back before the real drag.
    processor.setViewScale(1.0f);

    SettingWrites writes("view_scale");
    PeerMouse mouse(editor);
    // Inside the corner resizer, which starts at 943, 1010 in a 960 x 1027 editor. Moving by 240,
    // 373 asks for 1200 x 1400.
    const auto corner = juce::Point<float>(955.0f, 1022.0f);
    mouse.down(corner);
    mouse.drag(corner + juce::Point<float>(240.0f, 373.0f));
    mouse.up(corner + juce::Point<float>(240.0f, 373.0f));
    pumpMessagesFor(200);

    // The layout truncates where the proposal rounded: 96 + trunc(931 x 1.25).
    EXPECT_EQ(editor.getWidth(), 1200);
    EXPECT_EQ(editor.getHeight(), 1259);
    EXPECT_FLOAT_EQ(processor.getViewScale(), 1.25f);
    EXPECT_EQ(writes.count, 1);

    // The editor reopens at the settled scale.
    open.editor.reset();
    OpenEditor reopened(processor, {}, processor.getViewScale(), false);
    EXPECT_EQ(reopened.editor->getWidth(), 1200);
    EXPECT_EQ(reopened.editor->getHeight(), 1259);
}

TEST_F(EditorLayout, OneSidedStretchesStayCentred)
{
    OpenEditor open(processor, {}, 1.0f, false);
    auto& editor = *open.editor;
    editor.setTopLeftPosition(100, 100);

    // Horizontal to 800: clamped to the 900 minimum, height follows, vertically centred.
    const auto horizontal = propose(editor, { 100, 100, 800, 1027 }, false, false, false, true);
    EXPECT_EQ(horizontal.getWidth(), 900);
    EXPECT_EQ(horizontal.getHeight(), 969);
    EXPECT_EQ(horizontal.getY(), 100 + (1027 - 969) / 2);
    EXPECT_EQ(horizontal.getX(), 100);

    processor.setViewScale(1.0f);
    // Vertical to 300: the width would fall under 900, so 900 wins; horizontally centred.
    const auto vertical = propose(editor, { 100, 100, 960, 300 }, false, false, true, false);
    EXPECT_EQ(vertical.getWidth(), 900);
    EXPECT_EQ(vertical.getHeight(), 969);
    EXPECT_EQ(vertical.getX(), 100 + (960 - 900) / 2);
    EXPECT_EQ(vertical.getY(), 100);
    EXPECT_FLOAT_EQ(processor.getViewScale(), 0.9375f);

    // Dragging the left edge keeps the right edge.
    processor.setViewScale(1.0f);
    // Just the left flag is set. The wanted right edge is 0 + 1060, the same as the editor's 100 +
    // 960, and the height correction must not move it.
    const auto left = propose(editor, { 0, 100, 1060, 1027 }, false, true, false, false);
    EXPECT_EQ(left.getRight(), editor.getRight());
}

TEST_F(EditorLayout, TallPanelWithoutStripSettlesOnTruncatedHeight)
{
    PanelSpec spec;
    spec.backgroundHeight = 2044;
    // Without the strip the toolbar and the status bar remain, so 1022 + 64 = 1086. At 1.25 the
    // panel is 1277.5 high: the proposal rounds to 1278 + 64 = 1342, the layout cuts to 1277 + 64
    // = 1341.
    spec.extraHeight = 0;
    OpenEditor open(processor, spec);
    auto& editor = *open.editor;
    EXPECT_EQ(editor.getControlPanel()->getHeight(), 1022);
    EXPECT_EQ(editor.getWidth(), 960);
    EXPECT_EQ(editor.getHeight(), 1086);
    EXPECT_NEAR(editor.getBoundsConstrainer().getFixedAspectRatio(), 960.0 / 1086.0, 1e-9);

    EXPECT_EQ(propose(editor, editor.getBounds().withSize(1200, 1400), false, false, true, true).getHeight(), 1342);
    processor.setViewScale(1.0f);

    SettingWrites writes("view_scale");
    PeerMouse mouse(editor);
    const auto corner = juce::Point<float>(955.0f, 1081.0f);
    mouse.down(corner);
    mouse.drag(corner + juce::Point<float>(240.0f, 314.0f));
    mouse.up(corner + juce::Point<float>(240.0f, 314.0f));
    pumpMessagesFor(200);
    EXPECT_EQ(editor.getWidth(), 1200);
    EXPECT_EQ(editor.getHeight(), 1341);
    EXPECT_FLOAT_EQ(processor.getViewScale(), 1.25f);
    EXPECT_EQ(writes.count, 1);
}

TEST_F(EditorLayout, DeclinedStatusBarAndShownRightPanel)
{
    PanelSpec spec;
    spec.statusBar = false;
    OpenEditor open(processor, spec, 1.0f, false);
    auto& editor = *open.editor;
    EXPECT_FALSE(editor.getStatusBar().isVisible());
    EXPECT_EQ(editor.getExtraHeight(), 64);
    EXPECT_EQ(editor.getHeight(), 64 + 931);
    EXPECT_NEAR(editor.getBoundsConstrainer().getFixedAspectRatio(), 960.0 / (931.0 + 64.0), 1e-9);

    // The right panel always sits at the right edge but takes width only while shown.
    auto& right = editor.getRightPanel();
    EXPECT_EQ(right.getRight(), editor.getWidth());
    EXPECT_EQ(editor.getMainPanel()->getWidth(), 960);
    right.setVisible(true);
    // Showing a child does not resize its parent, so the layout is run by hand.
    editor.resized();
    EXPECT_EQ(right.getRight(), editor.getWidth());
    EXPECT_EQ(editor.getMainPanel()->getWidth(), editor.getWidth() - right.getWidth());
}

TEST_F(EditorLayout, EmptyPanelAndBadStoredScales)
{
    // A panel without background counts as none: no limits, no scale logic, no NaN.
    PanelSpec empty;
    // Gives a panel 0 wide, by which no scale can be divided. The size then stays as set, and the
    // minimum width is 800 instead of the 900 used with a panel.
    empty.backgroundWidth = 0;
    OpenEditor open(processor, empty, 1.0f, false);
    auto& editor = *open.editor;
    EXPECT_EQ(editor.getControlPanel()->getWidth(), 0);
    EXPECT_EQ(editor.getWidth(), 960);
    EXPECT_EQ(editor.getHeight(), 1086);
    EXPECT_EQ(editor.getBoundsConstrainer().getMinimumWidth(), 800);
    editor.setSize(1000, 900);
    EXPECT_EQ(editor.getWidth(), 1000);
    EXPECT_TRUE(std::isfinite(processor.getViewScale()));
    auto proposal = propose(editor, { 0, 0, 1100, 700 }, false, false, true, true);
    EXPECT_EQ(proposal.getWidth(), 1100);

    // A stored scale under the limits is raised to what they allow; one that is not finite is 1.
    EXPECT_FLOAT_EQ(cmn::PluginEditor::clampViewScale(0.5f, 960, 931, 96, 900, 150), 0.9375f);
    // NaN compares false with everything, so limits alone would not catch it; it needs a case of
    // its own.
    EXPECT_FLOAT_EQ(cmn::PluginEditor::clampViewScale(std::nanf(""), 960, 931, 96, 900, 150), 1.0f);
    EXPECT_FLOAT_EQ(cmn::PluginEditor::clampViewScale(9.0f, 960, 931, 96, 900, 150), 4.0f);

    OpenEditor small(processor, {}, 0.5f, false);
    // 0.5 would give 480, so the scale is raised to 900 / 960 = 0.9375. The layout cuts 872.8 to
    // 872, one less than a proposal gives.
    EXPECT_EQ(small.editor->getWidth(), 900);
    EXPECT_EQ(small.editor->getHeight(), 96 + 872);
    EXPECT_FLOAT_EQ(processor.getViewScale(), 0.9375f);
}

TEST_F(EditorLayout, StoredEditorSizeAndSettingsWrites)
{
    // -1 is no real size, so a size recorded too early would stand out.
    processor.setEditorSize(-1, -1);
    processor.setViewMode(0);
    processor.setViewScale(1.0f);
    auto editor = std::make_unique<TestEditor>(processor);
    editor->setSize(960, 1086);

    // Building the view does not record the size on the way.
    std::vector<int> recordedDuringBuild;
    // Set before initialiseView(), which is why the editor is made by hand here: layouts during
    // the build have to be seen as well.
    editor->onLayout = [&] {
        if (! editor->isViewBuilt())
            recordedDuringBuild.push_back(processor.getEditorWidth());
    };
    editor->initialiseView();
    // With no layout recorded, the loop below would pass without checking anything.
    ASSERT_FALSE(recordedDuringBuild.empty());
    // The first view makes the update checker, which a rebuild keeps and nothing starts.
    auto* checker = editor->getUpdateChecker();
    ASSERT_NE(checker, nullptr);
    EXPECT_FALSE(checker->isCheckInProgress());
    for (auto width : recordedDuringBuild)
        EXPECT_EQ(width, -1);
    EXPECT_EQ(processor.getEditorWidth(), 960);
    EXPECT_EQ(processor.getEditorHeight(), 1027);

    // Twenty layouts at one size write the scale at most once.
    SettingWrites writes("view_scale");
    for (int i = 0; i < 20; ++i)
        editor->resized();
    EXPECT_LE(writes.count, 1);

    // View mode 1 leaves the stored size alone.
    processor.setViewMode(1);
    processor.setEditorSize(333, 444);
    // The editor does grow to 1200, yet in this mode 333 x 444 stays stored.
    editor->setViewScale(1.25f);
    pumpMessages();
    EXPECT_EQ(editor->getWidth(), 1200);
    EXPECT_EQ(processor.getEditorWidth(), 333);
    EXPECT_EQ(processor.getEditorHeight(), 444);
    editor->initialiseView();
    EXPECT_EQ(editor->getUpdateChecker(), checker);
    processor.setViewMode(0);
}

TEST_F(EditorLayout, ScaleChangesRelayoutAsynchronously)
{
    OpenEditor open(processor, {}, 1.0f, false);
    auto& editor = *open.editor;
    cmn::PluginEditor::setViewScaleAsync(&editor, 1.5f);
    // The call has just been posted; the new size arrives with the pump.
    EXPECT_EQ(editor.getWidth(), 960);
    pumpMessages();
    EXPECT_EQ(editor.getWidth(), 1440);
    EXPECT_EQ(editor.getHeight(), 1492);

    // A posted call whose editor is gone does nothing.
    cmn::PluginEditor::setViewScaleAsync(&editor, 1.0f);
    open.editor.reset();
    pumpMessages();
    EXPECT_FLOAT_EQ(processor.getViewScale(), 1.5f);
}
