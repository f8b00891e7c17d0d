/*
 * Drives the preset box inside a live editor and checks what it paints, what its popup menu offers
 * and what the action buttons in that popup do. Painting is judged from snapshots: small helpers
 * search pixels for text, the star and the chevron, and compare them with colours read from the
 * current look-and-feel. The interaction tests select a preset, often change a parameter so that
 * the star appears, open the popup with a mouse click, then pump the message loop until the
 * expected state shows. Pumping is needed because clicks, menus and dialogs finish on later
 * messages. Tests that alter the shared settings or the desktop opener put them back at their end.
 */
#include "PresetUiTestSupport.h"

#include "platform/DesktopOpener.h"
#include "state/SettingsFile.h"
#include "state/presets/PresetTestSupport.h"

#include <cmath>

using namespace obx::test;

namespace
{
// Members are built in the order declared and destroyed in reverse, so the preset home is in place
// before the processor is constructed and outlives it. Keep that order.
class PresetCombo : public testing::Test
{
protected:
    ScopedPresetHome home;
    ObsidianoxProcessor processor;
};

// Renders the whole window clipped to the component's area, so whatever parents or overlapping
// siblings paint there is in the image too. Pixel (0, 0) is the component's own top left corner,
// and at scale 1 one pixel is one layout unit.
juce::Image snapshotOf(juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    return top->createComponentSnapshot(top->getLocalArea(&c, c.getLocalBounds()), true, 1.0f);
}

float brightness(juce::Colour c)
{
    return c.getPerceivedBrightness();
}

// Leftmost column in [from, to) with a pixel much brighter than the box (text and glyphs are light
// on the default theme's dark box), or -1.
int leftmostInk(const juce::Image& image, juce::Colour box, int from, int to)
{
    // Columns are the outer loop, so the first hit is the leftmost one. Two rows at the top and
    // bottom are skipped to keep the border out. Brightness runs from 0 to 1: on a box of 0.2, a
    // pixel counts from just above 0.45.
    for (int x = from; x < to; ++x)
        for (int y = 2; y < image.getHeight() - 2; ++y)
            if (brightness(image.getPixelAt(x, y)) > brightness(box) + 0.25f)
                return x;
    return -1;
}

// Pixels in the rectangle that are clearly the colour given (the "*" uses theme colour 2).
int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    // The right and bottom edges are exclusive, so an area of { 0, 0, 20, h } covers columns 0 to
    // 19 and leaves out column 20, where the name starts.
    int count = 0;
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (near(image.getPixelAt(x, y), colour, tolerance))
                ++count;
    return count;
}

// The strongest coverage of the text colour over the box in the chevron's area: the alpha the
// chevron was stroked with, where the stroke covers a whole pixel.
float chevronAlpha(const juce::Image& image, juce::Colour box, juce::Colour text)
{
    // The area searched is x from w - 29 to w - 12 and five rows either side of the middle. For a
    // box of 396 by 28 that is x 367 to 384 and y 9 to 19.
    const int w = image.getWidth();
    const int m = image.getHeight() / 2;
    float strongest = 0.0f;
    for (int x = w - 29; x < w - 11; ++x)
        for (int y = m - 5; y < m + 6; ++y)
        {
            const auto pixel = image.getPixelAt(x, y);
            // Solves pixel = box + alpha * (text - box) for alpha on the green channel. With box
            // 50, text 250 and pixel 230 this gives 180 / 200 = 0.9. Text and box must differ in
            // green, or the divisor is zero.
            const float alpha = static_cast<float>(pixel.getGreen() - box.getGreen())
                                / static_cast<float>(text.getGreen() - box.getGreen());
            // Antialiased edge pixels give lower values than fully covered ones, so the maximum is
            // the stroke's real alpha. Starting from 0 drops pixels darker than the box.
            strongest = std::max(strongest, alpha);
        }
    return strongest;
}

// Looks the colour up at the time of the call, so the result follows whichever theme is then in
// force. In these tests 0 is the base of the box colour, 1 the text, 2 the star and 5 the outline.
juce::Colour themeColour(int id)
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour(id);
}

}

TEST_F(PresetCombo, StarShowsOnlyWithChangesAndTheNameStartsAt20EitherWay)
{
    EditorWithPresetCombo open(processor);
    choose(open, firstFactoryItem(open));
    const auto name = open.combo->getText();
    ASSERT_TRUE(name.isNotEmpty());

    const auto box = themeColour(0).contrasting(0.05f);
    const auto star = themeColour(2);
    const auto clean = snapshotOf(*open.combo);
    const int w = clean.getWidth(), h = clean.getHeight();
    EXPECT_EQ(countNear(clean, { 0, 0, 20, h }, star, 40), 0);
    // The search starts at column 1 to miss the left border and stops before w - 30, just short of
    // the chevron's area, so the first ink found belongs to the name.
    const int textStart = leftmostInk(clean, box, 1, w - 30);
    // The first glyph may carry a little blank space on its left, so ink is accepted from column
    // 20 up to 23.
    EXPECT_GE(textStart, 20);
    EXPECT_LE(textStart, 23);

    // The helper hands back the parameter's value from before the change; setting it again further
    // down is what must clear the star.
    const auto stored = makeChanges(open);
    const auto changed = snapshotOf(*open.combo);
    saveScreenshot(*open.editor, "preset-combo-changed");
    EXPECT_GT(countNear(changed, { 0, 0, 20, h }, star, 40), 5);
    // The name is drawn where it was, pixel for pixel.
    for (int x = 20; x < w - 30; ++x)
        for (int y = 2; y < h - 2; ++y)
            ASSERT_TRUE(near(clean.getPixelAt(x, y), changed.getPixelAt(x, y), 2)) << x << "," << y;

    // Back to the stored value: the mark goes.
    setNormalised(open.processor, "odrv_drive", stored);
    // The mark follows the parameter by way of the message loop, so the test waits for it before
    // taking the next snapshot.
    ASSERT_TRUE(pumpUntil([&] { return ! open.combo->isModifiedMarkShown(); }));
    EXPECT_EQ(countNear(snapshotOf(*open.combo), { 0, 0, 20, h }, star, 40), 0);
}

TEST_F(PresetCombo, ChevronIsDrawnAtAlpha09AndAt02WhenDisabled)
{
    EditorWithPresetCombo open(processor);
    const auto box = themeColour(0).contrasting(0.05f);
    const auto text = themeColour(1);

    EXPECT_NEAR(chevronAlpha(snapshotOf(*open.combo), box, text), 0.9f, 0.04f);

    open.combo->setEnabled(false);
    EXPECT_NEAR(chevronAlpha(snapshotOf(*open.combo), box, text), 0.2f, 0.04f);

    // The box is enabled again first, so the next low alpha can come only from its disabled
    // parent: a JUCE component counts as disabled when any of its parents is.
    open.combo->setEnabled(true);
    open.editor->getToolbar().setEnabled(false);
    EXPECT_NEAR(chevronAlpha(snapshotOf(*open.combo), box, text), 0.2f, 0.04f);
    open.editor->getToolbar().setEnabled(true);
}

TEST_F(PresetCombo, EmptyComboDrawsOnlyItsBoxAndChevron)
{
    EditorWithPresetCombo open(processor);
    // Not attached to the manager: nothing is listed or selected.
    cmn::PluginPresetCombo empty(open.editor.get());
    open.editor->getToolbar().addAndMakeVisible(empty);
    empty.setBounds(307, 2, 396, 28);
    // The snapshot is cut from the whole window, so the regular combo is hidden to keep its name
    // from showing up in the same area.
    open.combo->setVisible(false);
    ASSERT_EQ(empty.getText(), "");

    const auto image = snapshotOf(empty);
    const auto box = themeColour(0).contrasting(0.05f);
    const int w = image.getWidth(), h = image.getHeight();
    // -1 means that no column between the border and the chevron's area holds bright pixels, so
    // neither a name nor a placeholder is drawn.
    EXPECT_EQ(leftmostInk(image, box, 1, w - 30), -1);
    EXPECT_TRUE(near(image.getPixelAt(w / 2, h / 2), box, 3));
    // Row 0 is the outline, which has a theme colour of its own; the wider tolerance allows for
    // blending at the edge.
    EXPECT_TRUE(near(image.getPixelAt(w / 2, 0), themeColour(5), 8));
    EXPECT_NEAR(chevronAlpha(image, box, themeColour(1)), 0.9f, 0.04f);
}

TEST_F(PresetCombo, ThemeChangeRepaintsItInTheNewColours)
{
    EditorWithPresetCombo open(processor);
    auto settings = cmn::SettingsFile::getSharedInstance();
    // The settings object is shared beyond this test, so the old theme name is kept and written
    // back. The checks in between are EXPECTs, which do not return early, so a failed one cannot
    // skip the restore.
    const auto previous = settings->getString("theme_name");
    const auto probeBox = [&] {
        const auto image = snapshotOf(*open.combo);
        // Six pixels from the right edge is past the chevron, whose area ends at w - 12, so this
        // point shows plain box colour.
        return image.getPixelAt(image.getWidth() - 6, image.getHeight() / 2);
    };

    // Literal colours are used on purpose here: themeColour() would follow the look-and-feel, and
    // so could agree with the box even if the theme had never changed.
    EXPECT_TRUE(near(probeBox(), juce::Colour(0xff333333).contrasting(0.05f), 3));
    settings->setProperty("theme_name", "Light");
    pumpMessages();
    EXPECT_TRUE(near(probeBox(), juce::Colour(0xffebebeb).contrasting(0.05f), 3));
    saveScreenshot(*open.editor, "preset-combo-light");

    settings->setProperty("theme_name", previous);
    pumpMessages();
    EXPECT_TRUE(near(probeBox(), juce::Colour(0xff333333).contrasting(0.05f), 3));
}

TEST_F(PresetCombo, PopupCopyTicksTheCurrentFactoryPresetAndItsFolder)
{
    EditorWithPresetCombo open(processor);
    const int factoryItem = firstFactoryItem(open);
    choose(open, factoryItem);

    std::shared_ptr<const cmn::PresetMenu> shown;
    // Besides the JUCE menu, the call fills in the menu data that the copy was made from, which is
    // why shown must not be null afterwards.
    auto menu = open.combo->createPopupMenu(shown);
    ASSERT_NE(shown, nullptr);
    juce::StringArray top;
    bool factoryTicked = false;
    int tickedInFactory = 0, ticksElsewhere = 0;
    // This iterator does not enter submenus, so top holds the first level in display order. The
    // action row is a custom component and is recorded as "row".
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
    {
        const auto& item = it.getItem();
        top.add(item.customComponent != nullptr ? "row" : item.text);
        if (item.subMenu != nullptr && item.text == "Factory")
        {
            factoryTicked = item.isTicked;
            for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu, true); sub.next();)
                if (sub.getItem().isTicked)
                    tickedInFactory += sub.getItem().itemID == factoryItem ? 1 : 100;
        }
        else if (item.isTicked)
        {
            ++ticksElsewhere;
        }
    }
    EXPECT_EQ(top[0], "row");
    EXPECT_EQ(top[1], "default");
    EXPECT_EQ(top[2], "Factory");
    EXPECT_TRUE(factoryTicked);
    EXPECT_EQ(tickedInFactory, 1);
    EXPECT_EQ(ticksElsewhere, 0);
    // The manager's own menu data is left unticked.
    EXPECT_FALSE(open.manager().getPopupMenu()[2].ticked);

    // On screen the menu is a child of the editor, not a window of its own.
    auto* window = openPopupByClick(open);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getParentComponent(), open.editor.get());
    EXPECT_FALSE(window->isOnDesktop());
    saveScreenshot(*open.editor, "preset-popup");

    // A click on the action row between its buttons closes nothing and chooses nothing.
    auto& row = *findInside<cmn::PresetActionToolbar>(window);
    // Reset covers x 4 to 35 in the row and Save starts at 52, so x = 44 falls in the gap between
    // them.
    const auto gap = open.editor->getLocalPoint(&row, juce::Point<int>(44, 16)).toFloat();
    open.mouse().click(gap);
    // A menu that wrongly closed would do so on a later message, so time is allowed for that
    // before checking that the same window is still open.
    pumpMessagesFor(100);
    EXPECT_EQ(openMenuWindow(*open.editor), window);
    EXPECT_EQ(open.combo->getSelectedId(), factoryItem);

    // Ends the menu by hand and lets it go before the editor that contains it is destroyed.
    window->exitModalState(0);
    pumpMessages();
}

TEST_F(PresetCombo, ChoosingAnItemInThePopupLoadsIt)
{
    EditorWithPresetCombo open(processor);
    choose(open, firstFactoryItem(open));
    auto* window = openPopupByClick(open);
    ASSERT_NE(window, nullptr);
    auto* item = menuItemNamed(*window, "default");
    ASSERT_NE(item, nullptr);
    open.mouse().click(centreInWindow(*item));
    ASSERT_TRUE(pumpUntil([&] { return open.combo->getSelectedId() == 1; }));
    EXPECT_EQ(open.combo->getText(), "default");
    EXPECT_EQ(openMenuWindow(*open.editor), nullptr);

    // The box opens again afterwards.
    EXPECT_NE(openPopupByClick(open), nullptr);
    openMenuWindow(*open.editor)->exitModalState(0);
    pumpMessages();
}

TEST_F(PresetCombo, PopupResultIsMappedThroughTheUidItsItemHad)
{
    EditorWithPresetCombo open(processor);
    makeUserPresetCurrent(open, "Zed");
    // A copy taken before the rescan keeps the old item id and the uid, which are compared with
    // the new state below.
    const auto zed = open.current();
    choose(open, 1);

    auto* window = openPopupByClick(open);
    ASSERT_NE(window, nullptr);
    // A rescan while the menu is open renumbers the list: a folder sorted first moves every
    // other preset up by one.
    writePreset(home.presetRoot().getChildFile("AAA/first.ox_preset"), { { "preset_name", "first" } });
    open.manager().rescan();
    pumpMessages();
    // Without a changed id the rest would prove nothing, since the raw menu result would still
    // point at Zed.
    ASSERT_NE(open.itemIdOf("Zed"), zed.itemId);

    // The open window still carries the old ids. If Zed moved from 40 to 41, its item still
    // returns 40, which now belongs to another preset, so the result has to go through the uid
    // remembered for that item.
    auto* item = menuItemNamed(*window, "Zed");
    ASSERT_NE(item, nullptr);
    open.mouse().click(centreInWindow(*item));
    ASSERT_TRUE(pumpUntil([&] { return open.processor.getCurrentPresetUid() == zed.uid; }));
    EXPECT_EQ(open.combo->getText(), "Zed");
}

TEST_F(PresetCombo, ActionRowLayoutAndEnabledStates)
{
    EditorWithPresetCombo open(processor);
    choose(open, firstFactoryItem(open));
    cmn::PresetActionToolbar row(open.editor.get(), [&] { return &open.manager(); });
    row.setSize(216, 32);
    const std::vector<juce::Button*> buttons { &row.getResetButton(), &row.getSaveButton(), &row.getSaveAsButton(),
        &row.getOpenFolderButton(), &row.getDeleteButton() };
    // Buttons are 32 wide: 4 to 36, a gap of 16, 52 to 84, a gap of 8, 92 to 124, a gap of 16,
    // then 140 to 172 and 172 to 204.
    const int expectedX[] = { 4, 52, 92, 140, 172 };
    for (size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i]->getBounds(), juce::Rectangle<int>(expectedX[i], 0, 32, 32)) << i;
    EXPECT_EQ(cmn::PresetActionToolbar::idealWidth, 216);

    // One digit per button in the order reset, save, save as, open folder, delete, so a failure
    // shows the whole row at once.
    const auto enabled = [&] {
        juce::String states;
        for (auto* button : buttons)
            states << (button->isEnabled() ? "1" : "0");
        return states;
    };
    EXPECT_EQ(enabled(), "10110"); // factory preset: no save, no delete
    makeUserPresetCurrent(open, "Mine");
    // This row stands alone, outside any popup, so the test asks it to look at the current preset
    // again after each switch.
    row.updateEnabledStates();
    EXPECT_EQ(enabled(), "11111");
    choose(open, 1);
    row.updateEnabledStates();
    EXPECT_EQ(enabled(), "10110"); // the default entry

    // In the popup the row takes the menu's width; the buttons keep their places from the left
    // and delete stays at the right end, and the states are decided as it opens.
    makeUserPresetCurrent(open, "Mine again");
    auto* window = openPopupByClick(open);
    ASSERT_NE(window, nullptr);
    auto& shownRow = open.combo->getActionToolbar();
    ASSERT_EQ(findInside<cmn::PresetActionToolbar>(window), &shownRow);
    EXPECT_EQ(shownRow.getHeight(), 32);
    EXPECT_EQ(shownRow.getResetButton().getX(), 4);
    EXPECT_EQ(shownRow.getOpenFolderButton().getX(), 140);
    // At the ideal width of 216 this gives 204, the same right edge as in the fixed layout above;
    // in a wider menu the extra space falls between open folder and delete.
    EXPECT_EQ(shownRow.getDeleteButton().getRight(), shownRow.getWidth() - 4 - 8);
    EXPECT_TRUE(shownRow.getSaveButton().isEnabled());
    EXPECT_TRUE(shownRow.getDeleteButton().isEnabled());
    window->exitModalState(0);
    pumpMessages();
}

TEST_F(PresetCombo, EachRowButtonClosesThePopupThenActs)
{
    juce::StringArray opened;
    // The recorder takes the place of the real opener, so no file browser starts and the paths can
    // be counted. It refers to the local array above, so it must be removed before the test
    // returns.
    obx::platform::setDesktopOpenerForTests([&](const juce::String& path) {
        opened.add(path);
        return true;
    });

    // The button is given as a function because each case builds its own editor, whose buttons do
    // not exist yet here. The end condition is a std::function since one of them captures opened,
    // which a plain function pointer cannot do.
    struct Case
    {
        const char* name;
        juce::Button& (*button)(cmn::PresetActionToolbar&);
        std::function<bool(EditorWithPresetCombo&)> done;
    };
    const Case cases[] = {
        // With changes, reset asks first.
        { "reset", [](cmn::PresetActionToolbar& r) -> juce::Button& { return r.getResetButton(); },
            [](EditorWithPresetCombo& o) { return shownContent<cmn::AskUserAboutSaveChanges>(o) != nullptr; } },
        { "save", [](cmn::PresetActionToolbar& r) -> juce::Button& { return r.getSaveButton(); },
            [](EditorWithPresetCombo& o) {
                return o.current().presetName == "Mine" && ! o.combo->isModifiedMarkShown();
            } },
        { "save as", [](cmn::PresetActionToolbar& r) -> juce::Button& { return r.getSaveAsButton(); },
            [](EditorWithPresetCombo& o) { return shownContent<cmn::AskUserAboutPresetName>(o) != nullptr; } },
        { "open folder", [](cmn::PresetActionToolbar& r) -> juce::Button& { return r.getOpenFolderButton(); },
            [&opened](EditorWithPresetCombo&) { return opened.size() == 1; } },
        { "delete", [](cmn::PresetActionToolbar& r) -> juce::Button& { return r.getDeleteButton(); },
            [](EditorWithPresetCombo& o) { return o.dialog() != nullptr; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedPresetHome caseHome;
        ObsidianoxProcessor caseProcessor;
        EditorWithPresetCombo open(caseProcessor);
        // A user preset with changes enables the whole row, gives save something to write and
        // makes reset ask.
        makeUserPresetCurrent(open, "Mine");
        makeChanges(open);

        auto* window = openPopupByClick(open);
        ASSERT_NE(window, nullptr);
        auto& button = c.button(open.combo->getActionToolbar());
        ASSERT_TRUE(button.isEnabled());
        open.mouse().click(centreInWindow(button));
        ASSERT_TRUE(pumpUntil([&] { return c.done(open); }));
        EXPECT_EQ(openMenuWindow(*open.editor), nullptr);

        // A dialog the action opened stays open once the popup has gone.
        auto* dialog = open.dialog();
        pumpMessagesFor(200);
        // For save and open folder this compares null with null, which checks that no dialog turns
        // up late.
        EXPECT_EQ(open.dialog(), dialog);
        if (dialog != nullptr)
        {
            EXPECT_TRUE(dialog->isCurrentlyModal(false));
            saveScreenshot(*open.editor, juce::String("preset-row-") + c.name);
            // The command is posted, so the dialog closes on a later message; waiting for that
            // keeps it from being open when the editor goes.
            dialog->postCommandMessage(cmn::PresetDialogContent::closeCommandId);
            ASSERT_TRUE(pumpUntil([&] { return open.dialog() == nullptr; }));
        }
    }
    // Only the open-folder button opened anything.
    EXPECT_EQ(opened.size(), 1);
    obx::platform::setDesktopOpenerForTests(nullptr);
}

TEST_F(PresetCombo, ARowButtonInOneEditorLeavesAnotherEditorsDialogOpen)
{
    ObsidianoxProcessor otherProcessor;
    EditorWithPresetCombo a(processor, { 0, 0 });
    EditorWithPresetCombo b(otherProcessor, { 0, 500 });

    b.dialogs().showMessage("Shown in B");
    auto* dialogB = b.dialog();
    ASSERT_NE(dialogB, nullptr);
    ASSERT_TRUE(dialogB->isCurrentlyModal(false));

    // B's dialog holds the modal focus, so A's popup is opened directly.
    a.combo->showPopup();
    juce::Component* window = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (window = openMenuWindow(*a.editor)) != nullptr; }));
    pumpMessagesFor(50);
    a.mouse().click(centreInWindow(a.combo->getActionToolbar().getSaveAsButton()));
    ASSERT_TRUE(pumpUntil([&] { return shownContent<cmn::AskUserAboutPresetName>(a) != nullptr; }));
    EXPECT_EQ(openMenuWindow(*a.editor), nullptr);
    pumpMessagesFor(100);
    // Comparing pointers shows that the dialog stayed open throughout, rather than being closed
    // and shown again.
    EXPECT_EQ(b.dialog(), dialogB);
    EXPECT_TRUE(dialogB->isCurrentlyModal(false));

    // Cancelling A's dialog leaves B's too.
    a.mouse().click(centreInWindow(shownContent<cmn::AskUserAboutPresetName>(a)->getCancelButton()));
    ASSERT_TRUE(pumpUntil([&] { return a.dialog() == nullptr; }));
    EXPECT_EQ(b.dialog(), dialogB);
}
