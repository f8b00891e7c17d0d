/*
 * Tests the menu that slides in from the editor's left edge: its layout at rest, its rows per
 * wrapper type, the ways to close it and what a chosen row does. The last test covers the right
 * panel. Layout checks keep the editor off the desktop, while mouse and key tests need a window
 * peer. The slide is animated, so tests wait for openAndSettled or closedAndSettled before they
 * rely on positions. The expected coordinates assume view scale 1 and a menu 250 pixels wide.
 */
#include "FrameTestSupport.h"

#include "editor/framework/AboutPanel.h"
#include "editor/framework/MainMenu.h"
#include "editor/framework/PluginRightPanel.h"
#include "editor/framework/PluginSidePanel.h"
#include "editor/framework/PluginToolbar.h"
#include "processor/AppAdapter.h"

using namespace obx::test;

namespace
{
// Sets the process's wrapper type for a while.
struct ScopedWrapperType
{
    // exchange() stores the new type and hands back the old one in one step. The destructor
    // restores it even when a failed assertion leaves the test early.
    explicit ScopedWrapperType(int type) : previous(cmn::IAppAdapter::getInstance()->wrapperType.exchange(type)) {}
    ~ScopedWrapperType() { cmn::IAppAdapter::getInstance()->wrapperType.store(previous); }
    int previous;
};

bool slideDone(cmn::PluginSidePanel& panel)
{
    return ! juce::Desktop::getInstance().getAnimator().isAnimating(&panel);
}

// isPanelShowing() already changes when a slide starts, so the end position and the finished
// animation are checked as well.
bool openAndSettled(cmn::PluginSidePanel& panel)
{
    return slideDone(panel) && panel.isPanelShowing() && panel.getX() == 0 && panel.isVisible();
}

// At x = -250 the panel's full width lies left of the editor.
bool closedAndSettled(cmn::PluginSidePanel& panel)
{
    return slideDone(panel) && ! panel.isPanelShowing() && panel.getX() == -250 && ! panel.isVisible();
}

// The colour expected under a half-opaque black layer. Integer division rounds down, 201 becoming
// 100, so callers compare with a small tolerance.
juce::Colour halved(juce::Colour c)
{
    return juce::Colour::fromRGB(static_cast<juce::uint8>(c.getRed() / 2), static_cast<juce::uint8>(c.getGreen() / 2),
        static_cast<juce::uint8>(c.getBlue() / 2));
}

struct KeyLog : public juce::KeyListener
{
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override
    {
        keys.add(key);
        // Returning false leaves the key unconsumed, so logging it does not change where it goes
        // next.
        return false;
    }
    juce::Array<juce::KeyPress> keys;
};

class Menu : public testing::Test
{
protected:
    EditorTestProcessor processor;
};
}

TEST_F(Menu, HeaderListAndDismissButtonSitWhereTheLayoutPutsThem)
{
    OpenEditor open(processor, {}, 1.0f, false);
    auto& editor = *open.editor;
    auto& panel = editor.getSidePanel();

    // At rest outside the editor's left edge.
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(-250, 0, 250, editor.getHeight()));
    EXPECT_FALSE(panel.isPanelShowing());
    // A shadow would reach into the editor although the panel itself is outside, so it must have
    // no width at rest.
    EXPECT_EQ(panel.getShadowArea().getWidth(), 0);

    auto* header = dynamic_cast<cmn::PluginEditor::MainMenuHeader*>(panel.getTitleBarComponent());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->getBounds(), juce::Rectangle<int>(0, 0, 250, 64));
    // The logo is centred in the height, (64 - 32) / 2 = 16. The text starts at 64 and takes the
    // remaining 250 - 64 = 186 pixels, with the version line directly below the title, at 6 + 24 =
    // 30.
    EXPECT_EQ(header->getLogoArea(), juce::Rectangle<int>(16, 16, 32, 32));
    EXPECT_EQ(header->getTitleArea(), juce::Rectangle<int>(64, 6, 186, 24));
    EXPECT_EQ(header->getVersionArea(), juce::Rectangle<int>(64, 30, 186, 24));
    EXPECT_EQ(header->getTitleText(), "Brevane Obsidianox");
    // The button keeps 6 pixels to the top and to the right: 250 - 218 - 26 = 6.
    EXPECT_EQ(panel.getDismissButton().getBounds(), juce::Rectangle<int>(218, 6, 26, 26));
    EXPECT_EQ(panel.getDismissButton().getTooltip(), "Dismiss");

    auto& content = editor.getMenuContent();
    EXPECT_EQ(content.getBounds(), juce::Rectangle<int>(0, 64, 250, editor.getHeight() - 64));
    EXPECT_EQ(content.getList().getRowHeight(), 38);
    EXPECT_FLOAT_EQ(editor.getMenuFont().getHeight(), 15.4f);
    EXPECT_EQ(editor.getRightPanel().getBounds().getWidth(), 250);

    // A very narrow header leaves the logo column only.
    header->setSize(40, 64);
    // The logo is now centred across the 40 pixels, (40 - 32) / 2 = 4. Text starting at 64 would
    // have a width of 40 - 64 = -24, which must become zero.
    EXPECT_EQ(header->getLogoArea(), juce::Rectangle<int>(4, 16, 32, 32));
    EXPECT_EQ(header->getTitleArea().getWidth(), 0);
}

TEST_F(Menu, RowsAndVersionLineFollowTheWrapperType)
{
    struct Case
    {
        int wrapperType;
        juce::StringArray rows;
        juce::String version;
    };
    // Of these three types, 6 is the one that adds the Settings row and has no format name after
    // the version.
    for (const auto& c : { Case { 2, { "Check for latest update...", "About..." }, "Version 1.0.0, VST3" },
             Case { 1, { "Check for latest update...", "About..." }, "Version 1.0.0, VST" },
             Case { 6, { "Settings...", "Check for latest update...", "About..." }, "Version 1.0.0" } })
    {
        SCOPED_TRACE(c.wrapperType);
        // Set before the editor is created, and restored after it is gone, because locals are
        // destroyed in reverse order.
        ScopedWrapperType wrapper(c.wrapperType);
        OpenEditor open(processor, {}, 1.0f, false);
        juce::StringArray rows;
        for (const auto& item : open.editor->getMenuItems())
            rows.add(item.text);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(open.editor->getNumRows(), c.rows.size());
        auto* header
            = dynamic_cast<cmn::PluginEditor::MainMenuHeader*>(open.editor->getSidePanel().getTitleBarComponent());
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->getVersionText(), c.version);
    }
}

TEST_F(Menu, SlidesInDimsTheEditorAndClosesOnEscapeAndOnTheDimArea)
{
    OpenEditor open(processor);
    auto& editor = *open.editor;
    auto& panel = editor.getSidePanel();
    const juce::Point<int> away(600, 500);
    // Taken while the menu is closed, as the reference for the dimmed colour and later for the
    // restored one. The point is well right of the 250 pixel menu.
    const auto before = probe(editor, away);

    PeerMouse mouse(editor);
    mouse.click(centreInWindow(editor.getToolbar().getMenuButton()));
    EXPECT_TRUE(panel.isPanelShowing());
    EXPECT_FALSE(slideDone(panel)); // it slides rather than jumps
    ASSERT_TRUE(waitFor([&] { return openAndSettled(panel); }));
    EXPECT_TRUE(near(probe(editor, away), halved(before), 3));
    saveScreenshot(editor, "menu-open");

    // Escape closes the menu and still reaches the editor.
    KeyLog log;
    editor.addKeyListener(&log);
    // The peer offers a key to the focused component and then to its parents. With the focus in
    // the panel, the panel can act on Escape and the listener on the editor can still see it.
    ASSERT_TRUE(takeFocus(panel));
    pressKey(editor, juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(waitFor([&] { return closedAndSettled(panel); }));
    editor.removeKeyListener(&log);
    ASSERT_EQ(log.keys.size(), 1);
    EXPECT_EQ(log.keys[0].getKeyCode(), juce::KeyPress::escapeKey);
    EXPECT_TRUE(near(probe(editor, away), before, 3));

    // The header and the list keep it open; the dim area closes it.
    panel.showOrHide(true);
    ASSERT_TRUE(waitFor([&] { return openAndSettled(panel); }));
    mouse.click({ 150.0f, 30.0f });
    // The two rows of 38 pixels end at 64 + 76 = 140, so y = 600 hits empty list space.
    mouse.click({ 150.0f, 600.0f }); // the list below its rows
    // Delivers what the clicks may have posted, so a delayed close would show up in the next
    // check.
    pumpMessages();
    EXPECT_TRUE(panel.isPanelShowing());
    mouse.click(away.toFloat());
    EXPECT_FALSE(panel.isPanelShowing());
    ASSERT_TRUE(waitFor([&] { return closedAndSettled(panel); }));

    // So does the Dismiss button.
    panel.showOrHide(true);
    ASSERT_TRUE(waitFor([&] { return openAndSettled(panel); }));
    mouse.click(centreInWindow(panel.getDismissButton()));
    ASSERT_TRUE(waitFor([&] { return closedAndSettled(panel); }));
}

TEST_F(Menu, ADragFromOutsideClosesThePanelOnceItHasMovedHalfItsWidth)
{
    // The editor inside a wider host window: presses left of it meet no catcher.
    OpenEditor open(processor, {}, 1.0f, false);
    auto& editor = *open.editor;
    PlainWindow host(1400, 1100, { 0, 0 });
    host.component.addAndMakeVisible(editor);
    // The editor's left edge is now at 300 in the host, so the press at x = 100 lands on the host
    // and the panel has to pick up a drag that began elsewhere.
    editor.setTopLeftPosition(300, 0);
    pumpMessages();
    auto& panel = editor.getSidePanel();
    PeerMouse mouse(host.component);

    // Half of 250 is 125: moved that far the panel closes, one pixel less and it slides open
    // again.
    for (const auto& [moved, closes] : { std::pair { 125, true }, std::pair { 124, false } })
    {
        SCOPED_TRACE(moved);
        panel.showOrHide(true);
        ASSERT_TRUE(waitFor([&] { return openAndSettled(panel); }));
        mouse.down({ 100.0f, 500.0f });
        mouse.drag({ 300.0f + 200.0f, 500.0f }); // into the panel
        EXPECT_TRUE(panel.isDragging());
        // The panel's right edge follows the pointer. For 125 the pointer goes to 425, which is
        // 125 inside the editor, so the panel sits at 125 - 250 = -125 although the pointer moved
        // just 75 from its last place.
        const auto x = 300.0f + 250.0f - static_cast<float>(moved);
        mouse.drag({ x, 500.0f });
        EXPECT_EQ(panel.getX(), -moved);
        mouse.up({ x, 500.0f });
        EXPECT_FALSE(panel.isDragging());
        if (closes)
            ASSERT_TRUE(waitFor([&] { return closedAndSettled(panel); }));
        else
            ASSERT_TRUE(waitFor([&] { return openAndSettled(panel); }));
    }
    // Detaches the editor without deleting it, since open still owns it.
    host.component.removeChildComponent(&editor);
}

TEST_F(Menu, AChosenRowClosesThePanelFirstThenActsAndTheHoveredRowIsHighlighted)
{
    OpenEditor open(processor);
    auto& editor = *open.editor;
    auto& panel = editor.getSidePanel();
    auto& list = editor.getMenuContent().getList();
    panel.showOrHide(true);
    ASSERT_TRUE(waitFor([&] { return openAndSettled(panel); }));

    PeerMouse mouse(editor);
    // Rows: "Check for latest update..." then "About...".
    const auto rowCentre = [&](int row) { return inWindow(list, list.getRowPosition(row, true).getCentre()); };
    mouse.move(rowCentre(0));
    pumpMessages();
    EXPECT_EQ(list.getHoveredRow(), 0);
    const auto highlight = cmn::findThemeColour(editor, 4);
    EXPECT_TRUE(near(probe(editor, rowCentre(0).toInt() + juce::Point<int>(-100, 0)), highlight, 3));
    // The same spot in the other row shows that the colour marks the hovered row and not the whole
    // list.
    EXPECT_FALSE(near(probe(editor, rowCentre(1).toInt() + juce::Point<int>(-100, 0)), highlight, 3));
    mouse.move({ 700.0f, 500.0f });
    EXPECT_EQ(list.getHoveredRow(), -1);

    mouse.click(rowCentre(1));
    EXPECT_FALSE(panel.isPanelShowing());
    EXPECT_EQ(list.getNumSelectedRows(), 0);
    // Right after the click the panel is closing but no dialog exists yet; it appears while
    // waitFor delivers messages.
    EXPECT_TRUE(dialogsOver(editor).empty());
    ASSERT_TRUE(waitFor([&] { return topDialog(editor) != nullptr; }));
    auto* about = topDialog(editor);
    EXPECT_EQ(about->getName(), "About");
    EXPECT_NE(dynamic_cast<cmn::AboutPanel*>(about->getContent()), nullptr);
    EXPECT_NE(about->getDismissButton(), nullptr);
    EXPECT_FLOAT_EQ(about->getOptions().dimAlpha, 0.5f);
    cmn::FullClientDialog::postCloseCommand(about);
    // The close command is posted, so the test waits until the dialog is gone and the slide has
    // ended before the editor is destroyed.
    ASSERT_TRUE(waitFor([&] { return dialogsOver(editor).empty() && closedAndSettled(panel); }));
}

TEST_F(Menu, TheRightPanelTakesRoomWhileVisibleAndItsButtonHidesIt)
{
    OpenEditor open(processor);
    auto& editor = *open.editor;
    auto& right = editor.getRightPanel();
    EXPECT_FALSE(right.isVisible());
    const auto mainWidth = editor.getMainPanel()->getWidth();
    // The hidden panel already has its bounds, leaving 32 pixels free above and 32 below.
    EXPECT_EQ(right.getBounds(), juce::Rectangle<int>(editor.getWidth() - 250, 32, 250, editor.getHeight() - 64));

    right.setVisible(true);
    // The editor's size has not changed, so the layout is run by hand.
    editor.resized();
    EXPECT_EQ(editor.getMainPanel()->getWidth(), mainWidth - 250);
    EXPECT_EQ(right.getCloseButton().getBounds(), juce::Rectangle<int>(222, 2, 26, 26));

    PeerMouse(editor).click(centreInWindow(right.getCloseButton()));
    EXPECT_FALSE(right.isVisible());
}
