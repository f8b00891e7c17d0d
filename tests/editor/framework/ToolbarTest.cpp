/*
 * Checks the editor's toolbar by clicking its buttons through the window and reading the result
 * from the processor, its undo history and the preset manager. Button states are refreshed after
 * the model changes, so most steps wait for a state before they judge or click again. The undo
 * tests count transactions from a cleared history, and the preset test steps through a temporary
 * folder of files written before the scan.
 */
#include "FrameTestSupport.h"

#include "editor/framework/PluginToolbar.h"
#include "state/presets/PresetTestSupport.h"

using namespace obx::test;

namespace
{
// Counts the transactions that can still be undone, so an undo lowers the number and a redo raises
// it.
int transactions(cmn::PluginProcessor& processor)
{
    return processor.getUndoManager().getUndoDescriptions().size();
}

// An edit as a control makes it: one gesture, one undo transaction once the tree has taken it.
void edit(cmn::PluginProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getParameterTree().getParameter(id);
    // Opens a fresh transaction first, so the edit cannot join the one before it and be undone
    // together with it.
    processor.getUndoManager().beginNewTransaction();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(value);
    parameter->endChangeGesture();
}

class Toolbar : public testing::Test
{
protected:
    void SetUp() override
    {
        open = std::make_unique<OpenEditor>(processor);
        // Drops whatever opening the editor put into the history; the tests rely on undo and redo
        // both starting disabled.
        processor.clearUndoHistory();
        pumpMessages();
    }
    void TearDown() override { open.reset(); }

    cmn::PluginEditor& editor() { return *open->editor; }
    cmn::PluginToolbar& toolbar() { return editor().getToolbar(); }
    // Goes through the window's mouse handling instead of calling the button, so position,
    // visibility and enablement count as they do for a user.
    void click(juce::Component& button) { PeerMouse(editor()).click(centreInWindow(button)); }

    EditorTestProcessor processor;
    std::unique_ptr<OpenEditor> open;
};
}

TEST_F(Toolbar, ButtonsSitInSlotsOf46AroundTheCentreAndThePresetArea)
{
    auto& t = toolbar();
    ASSERT_EQ(t.getBounds(), juce::Rectangle<int>(15, 0, 850, 32));
    // A button is 37 wide in a slot of 46, which leaves a gap of 9 to the next one.
    const auto at = [](int x, int width = 37) { return juce::Rectangle<int>(x, 0, width, 32); };
    EXPECT_EQ(t.getMenuButton().getBounds(), at(0));
    // Five slots of 46 make the group 230 wide. Between the menu slot's end at 46 and the preset
    // area at 275 there are only 229 pixels, and half of the missing one rounds to 0, so the group
    // starts right at 46.
    EXPECT_EQ(t.getUndoButton().getBounds(), at(46));
    EXPECT_EQ(t.getRedoButton().getBounds(), at(92));
    EXPECT_EQ(t.getStateAButton().getBounds(), at(138));
    EXPECT_EQ(t.getStateBButton().getBounds(), at(184));
    EXPECT_EQ(t.getCopyAToBButton().getBounds(), at(230));
    // The two copy buttons share one slot, as only one of them shows at a time.
    EXPECT_EQ(t.getCopyBToAButton().getBounds(), at(230));
    EXPECT_EQ(t.getPreviousPresetButton().getBounds(), at(275, 32));
    ASSERT_NE(t.getPresetCombo(), nullptr);
    // The preset area has no gaps: 275 + 32 = 307 for the box, and 307 + 396 = 703 for the next
    // button. The box is 2 pixels shorter at top and bottom.
    EXPECT_EQ(t.getPresetCombo()->getBounds(), juce::Rectangle<int>(307, 2, 396, 28));
    EXPECT_EQ(t.getNextPresetButton().getBounds(), at(703, 32));

    // Wider: the group of 230 centred between the menu slot and the preset area at 450.
    t.setSize(1200, 32);
    EXPECT_EQ(t.getPreviousPresetButton().getX(), 450);
    // With the area at 450 there are 174 spare pixels, so the group moves 87 to the right and
    // starts at 133.
    EXPECT_EQ(t.getUndoButton().getX(), 46 + (450 - 46 - 230) / 2);
    // The last button fills 37 of its slot, so the visible group ends 9 pixels before the fifth
    // slot does.
    EXPECT_EQ(t.getCopyAToBButton().getRight() - t.getUndoButton().getX(), 230 - 9);

    // Texts and tooltips.
    EXPECT_EQ(t.getMenuButton().getTooltip(), "Main menu");
    EXPECT_EQ(t.getUndoButton().getTooltip(), "Undo");
    EXPECT_EQ(t.getRedoButton().getTooltip(), "Redo");
    EXPECT_EQ(t.getStateAButton().getTooltip(), "Switch between two plug-in states");
    EXPECT_EQ(t.getCopyBToAButton().getTooltip(), "Sync settings between two plug-in states");
    EXPECT_EQ(t.getPreviousPresetButton().getTooltip(), "Previous preset");
    EXPECT_EQ(t.getNextPresetButton().getTooltip(), "Next preset");
    EXPECT_FALSE(t.getInputMutedButton().isVisible());
    EXPECT_EQ(t.getInputMutedButton().getTooltip(), "Audio input is muted to avoid feedback loop...");
}

TEST_F(Toolbar, StatesFollowEditsUndoRedoAndTheABButtons)
{
    auto& t = toolbar();
    EXPECT_FALSE(t.getUndoButton().isEnabled());
    EXPECT_FALSE(t.getRedoButton().isEnabled());
    EXPECT_TRUE(t.getStateAButton().getToggleState());
    EXPECT_FALSE(t.getStateBButton().getToggleState());
    EXPECT_TRUE(t.getCopyAToBButton().isVisible());
    EXPECT_FALSE(t.getCopyBToAButton().isVisible());

    edit(processor, "odrv_drive", 0.8f);
    // The parameter reaches the tree, and so the undo history, some time after the edit; the
    // button can only follow then.
    ASSERT_TRUE(waitFor([&] { return t.getUndoButton().isEnabled(); }));
    EXPECT_FALSE(t.getRedoButton().isEnabled());

    // Undo through the button empties the history: undo off, redo on.
    click(t.getUndoButton());
    ASSERT_TRUE(waitFor([&] { return t.getRedoButton().isEnabled(); }));
    EXPECT_FALSE(t.getUndoButton().isEnabled());
    // The parameter was never touched before the edit, so undoing it has to give the default.
    EXPECT_NEAR(processor.getParameterTree().getParameter("odrv_drive")->getDefaultValue(),
        processor.getParameterTree().getParameter("odrv_drive")->getValue(), 1.0e-6);
    click(t.getRedoButton());
    ASSERT_TRUE(waitFor([&] { return t.getUndoButton().isEnabled() && ! t.getRedoButton().isEnabled(); }));
    EXPECT_NEAR(processor.getParameterTree().getParameter("odrv_drive")->getValue(), 0.8f, 1.0e-6);

    // A while A is active adds nothing.
    pumpMessagesFor(50);
    const auto before = transactions(processor);
    click(t.getStateAButton());
    pumpMessages();
    EXPECT_EQ(transactions(processor), before);

    // B switches, as one transaction, and the other copy button shows.
    click(t.getStateBButton());
    ASSERT_TRUE(waitFor([&] { return t.getStateBButton().getToggleState(); }));
    EXPECT_EQ(processor.getActiveABIndex(), 1);
    EXPECT_FALSE(t.getStateAButton().getToggleState());
    EXPECT_TRUE(t.getCopyBToAButton().isVisible());
    EXPECT_FALSE(t.getCopyAToBButton().isVisible());
    // The history held the drive edit alone, so the switch makes it two entries and the copy below
    // makes it three.
    EXPECT_EQ(transactions(processor), before + 1);

    // Copy makes both states equal; copying equal states adds nothing.
    click(t.getCopyBToAButton());
    pumpMessages();
    EXPECT_TRUE(processor.areABStatesEqual());
    EXPECT_EQ(transactions(processor), before + 2);
    click(t.getCopyBToAButton());
    pumpMessages();
    EXPECT_EQ(transactions(processor), before + 2);

    // Undo of the switch brings A back.
    processor.getUndoManager().undo();
    processor.getUndoManager().undo();
    ASSERT_TRUE(waitFor([&] { return t.getStateAButton().getToggleState(); }));
    EXPECT_TRUE(t.getCopyAToBButton().isVisible());
}

TEST(ToolbarPresets, PreviousAndNextStepByItemNumberAndStopAtTheEnds)
{
    // Set up before the processor and the editor and destroyed after them, so the temporary preset
    // folder exists for as long as they do.
    ScopedPresetHome home;
    for (const auto* name : { "One", "Two", "Three" })
        writePreset(home.userFolder().getChildFile(juce::String(name) + ".ox_preset"),
            { { "preset_name", name }, { "is_user", "1" } });
    EditorTestProcessor processor;
    OpenEditor open(processor);
    auto& editor = *open.editor;
    auto& t = editor.getToolbar();
    auto* manager = editor.getPresetManager();
    ASSERT_NE(manager, nullptr);
    // Scans explicitly, so the count does not depend on whether the editor has already read the
    // folder.
    manager->rescan();
    ASSERT_EQ(manager->getPresetCount(), 4); // the built-in default, then the three files
    pumpMessages();

    // Item ids start at 1, so 0 can stand for a current preset the manager does not know.
    const auto current = [&] {
        cmn::PluginPresetManager::PresetInfo info;
        return manager->findPresetByUid(processor.getCurrentPresetUid(), info) ? info.itemId : 0;
    };
    ASSERT_EQ(current(), 1);
    // Refreshes the buttons at once instead of waiting for their next update.
    t.updateButtonStates();
    EXPECT_FALSE(t.getPreviousPresetButton().isEnabled());
    EXPECT_TRUE(t.getNextPresetButton().isEnabled());
    EXPECT_FALSE(editor.canSelectPreviousPreset());

    PeerMouse mouse(editor);
    // From item 1 the three clicks lead to 2, 3 and 4. Each load is awaited, because a click sent
    // earlier would step from the old preset.
    for (int expected = 2; expected <= 4; ++expected)
    {
        mouse.click(centreInWindow(t.getNextPresetButton()));
        ASSERT_TRUE(waitFor([&] { return current() == expected; }));
    }
    ASSERT_TRUE(waitFor([&] { return ! t.getNextPresetButton().isEnabled(); }));
    EXPECT_TRUE(t.getPreviousPresetButton().isEnabled());
    EXPECT_FALSE(editor.canSelectNextPreset());
    // Called directly because the disabled button would swallow a click; the method itself has to
    // stop at the end.
    editor.selectNextPreset(); // at the end: nothing
    pumpMessages();
    EXPECT_EQ(current(), 4);

    mouse.click(centreInWindow(t.getPreviousPresetButton()));
    ASSERT_TRUE(waitFor([&] { return current() == 3; }));

    // With no current preset neither step answers.
    processor.setCurrentPresetUid("{00000000-0000-0000-0000-000000000000}");
    EXPECT_FALSE(editor.canSelectNextPreset());
    EXPECT_FALSE(editor.canSelectPreviousPreset());
}
