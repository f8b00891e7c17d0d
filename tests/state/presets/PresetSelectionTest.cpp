/*
 * Drives preset selection through a real processor and real preset files in a temporary home, with
 * the test answering the dialogs. Choosing a preset while the current one is unchanged loads it
 * directly; with changes, a question is asked first and the rest happens inside the answer
 * callback. The modified mark and the display follow through messages, so tests pump before
 * reading them. Presets are identified by uid, because item ids can move when the list is
 * rescanned.
 */
#include <gtest/gtest.h>

#include "PresetTestSupport.h"
#include "state/PresetFiles.h"
#include "support/FileSizeLimit.h"

using cmn::PluginPresetManager;
using cmn::PresetDialogs;
using obx::test::normalised;
using obx::test::pumpMessages;
using obx::test::setNormalised;
using obx::test::writePreset;

namespace
{
class PresetSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pumpMessages(); // the processor's installation of the factory presets
        // Both files are written before the manager is created, so the tests can select them
        // without a rescan. Their levels, 0.25 and 0.5, show later which preset is loaded.
        writePreset(home.userFolder().getChildFile("Clean.ox_preset"),
            { { "preset_name", "Clean" }, { "is_user", "1" }, { "uid", cleanUid }, { "out_level", "0.25" } });
        writePreset(home.userFolder().getChildFile("Lead.ox_preset"),
            { { "preset_name", "Lead" }, { "is_user", "1" }, { "uid", leadUid }, { "out_level", "0.5" } });
        manager = std::make_unique<PluginPresetManager>(processor, &view, &dialogs);
    }

    void TearDown() override { manager.reset(); }

    // Looks the id up afresh on each call, since a rescan can move it. 0 stands for a preset that
    // was not found.
    int itemOf(const juce::String& uid)
    {
        PluginPresetManager::PresetInfo info;
        return manager->findPresetByUid(uid, info) ? info.itemId : 0;
    }

    juce::String factoryUid(int itemId)
    {
        PluginPresetManager::PresetInfo info;
        // EXPECT is used because ASSERT does not compile in a function that returns a value. On a
        // failure the uid returned is that of an unfilled info.
        EXPECT_TRUE(manager->findPresetByItemId(itemId, info));
        return info.uid;
    }

    // Lets the refresh run and reports the "*" mark.
    bool markAfterRefresh()
    {
        // Messages already waiting are delivered first, then 30 ms more are allowed for a refresh
        // that comes due a little later.
        pumpMessages();
        obx::test::pumpMessagesFor(30);
        return manager->isModifiedMarkShown();
    }

    const juce::String cleanUid = "{11111111-2222-3333-4444-555555555555}";
    const juce::String leadUid = "{66666666-7777-8888-9999-AAAAAAAAAAAA}";
    // Must stay ahead of the processor: members are constructed in order, and the environment has
    // to point at the temporary home before the processor looks for presets.
    obx::test::ScopedPresetHome home;
    ObsidianoxProcessor processor;
    obx::test::AnsweringDialogs dialogs;
    obx::test::CountingView view;
    std::unique_ptr<PluginPresetManager> manager;
};
}

TEST_F(PresetSelectionTest, AChangeShowsTheMarkAndReturningOrUndoingClearsIt)
{
    manager->selectPreset(itemOf(cleanUid));
    EXPECT_FLOAT_EQ(normalised(processor, "out_level"), 0.25f);
    EXPECT_FALSE(markAfterRefresh());

    setNormalised(processor, "out_level", 0.75f);
    EXPECT_TRUE(markAfterRefresh());
    EXPECT_TRUE(manager->isCurrentPresetModified());
    // Going back to the stored 0.25 clears the mark, so it reflects a comparison of values and not
    // merely that something was touched.
    setNormalised(processor, "out_level", 0.25f);
    EXPECT_FALSE(markAfterRefresh());

    // The undo history records the tree's changes as the parameter tree flushes them (on a timer
    // of its own, so earlier changes are flushed first to keep them out of this transaction).
    processor.flushParameterState();
    processor.getUndoManager().beginNewTransaction();
    setNormalised(processor, "odrv_drive", 0.9f);
    // This second flush carries the drive change into the tree, and with it into the undo history
    // that is used below.
    processor.flushParameterState();
    EXPECT_TRUE(markAfterRefresh());
    ASSERT_TRUE(processor.canUndo());
    processor.undo();
    EXPECT_FALSE(markAfterRefresh());
}

TEST_F(PresetSelectionTest, AFileLackingParametersKeepsTheRestAndShowsNoMark)
{
    // This file has no uid and no out_level, so the level set below has nothing to replace it.
    writePreset(home.userFolder().getChildFile("Partial.ox_preset"),
        { { "preset_name", "Partial" }, { "in_level", "0.3" }, { "odrv_drive", "0.123456" } });
    // The manager was created before this file existed and does not know it until it scans again.
    manager->rescan();
    setNormalised(processor, "out_level", 0.6f);
    PluginPresetManager::PresetInfo partial;
    ASSERT_TRUE(
        manager->findPresetByFile(home.userFolder().getChildFile("Partial.ox_preset").getFullPathName(), partial));

    // The default has changes now: they are dropped.
    manager->selectPreset(partial.itemId);
    dialogs.answerSaveChanges(PresetDialogs::SaveChangesAnswer::dontSave);
    EXPECT_FLOAT_EQ(normalised(processor, "in_level"), 0.3f);
    // The level set before the load survives.
    EXPECT_FLOAT_EQ(normalised(processor, "out_level"), 0.6f);
    EXPECT_EQ(processor.getCurrentPresetUid(), partial.uid);
    // A parameter the file lacks does not count as changed, even though its value was set by hand.
    EXPECT_FALSE(markAfterRefresh());
    EXPECT_EQ(manager->getSelectedItemId(), partial.itemId);
    EXPECT_EQ(manager->getSelectedItemText(), "Partial");
}

TEST_F(PresetSelectionTest, AnABSwitchSelectsTheSwitchedInPreset)
{
    const auto lead = itemOf(leadUid);
    manager->selectPreset(lead);
    // The other state still holds the default preset, which the manager lists as item 1.
    ASSERT_TRUE(processor.switchABStates("switch"));
    pumpMessages();
    EXPECT_EQ(processor.getCurrentPresetUid(), cmn::defaultPresetUid);
    EXPECT_EQ(manager->getSelectedItemId(), 1);
    EXPECT_FALSE(markAfterRefresh());

    // The switch is itself undoable, and the selection has to follow it back to Lead.
    processor.undo();
    pumpMessages();
    EXPECT_EQ(manager->getSelectedItemId(), lead);
    EXPECT_FALSE(markAfterRefresh());
}

TEST_F(PresetSelectionTest, ChoosingTheCurrentUnchangedPresetDoesNothing)
{
    manager->selectPreset(itemOf(leadUid));
    pumpMessages();
    // Counted after pumping, so that refreshes left over from the first selection are not blamed
    // on the second.
    const auto refreshes = view.displayRefreshes;
    manager->selectPreset(itemOf(leadUid));
    EXPECT_EQ(view.displayRefreshes, refreshes);
    EXPECT_TRUE(dialogs.questions.isEmpty());
}

TEST_F(PresetSelectionTest, ChangesAreAskedAboutBeforeAnotherPresetLoads)
{
    const auto clean = itemOf(cleanUid);
    const auto lead = itemOf(leadUid);
    const auto factoryTarget = 5;
    // Kept as a uid and turned into an item id only when it is used, as the first flow adds a user
    // preset to the list.
    const auto factoryTargetUid = factoryUid(factoryTarget);

    struct Flow
    {
        const char* name;
        bool startOnFactory;
        PresetDialogs::SaveChangesAnswer answer;
        bool targetIsCurrent;
    };
    // Cancel stays last because it leaves its change in place; the first selection of a flow after
    // it would raise a question of its own.
    const Flow flows[] = {
        { "factory, okay", true, PresetDialogs::SaveChangesAnswer::okay, false },
        { "user, okay", false, PresetDialogs::SaveChangesAnswer::okay, false },
        { "user, don't save", false, PresetDialogs::SaveChangesAnswer::dontSave, false },
        { "user, don't save on itself", false, PresetDialogs::SaveChangesAnswer::dontSave, true },
        { "user, cancel", false, PresetDialogs::SaveChangesAnswer::cancel, false },
    };

    for (const auto& flow : flows)
    {
        SCOPED_TRACE(flow.name);
        // Emptied in each round, as the checks below count this flow's questions from zero.
        dialogs.questions.clear();
        const auto startUid = flow.startOnFactory ? factoryUid(3) : cleanUid;
        manager->selectPreset(itemOf(startUid));
        setNormalised(processor, "out_level", 0.875f);
        ASSERT_TRUE(markAfterRefresh());

        // Choosing the current preset again is ignored only while it is unchanged; with a change,
        // it asks like any other choice.
        const auto targetUid = flow.targetIsCurrent ? startUid : flow.startOnFactory ? factoryTargetUid : leadUid;
        manager->selectPreset(itemOf(targetUid));
        // Nothing loads before the answer.
        EXPECT_EQ(processor.getCurrentPresetUid(), startUid);
        ASSERT_EQ(dialogs.questions.size(), 1);
        // The changes to a factory preset go into a new user preset, so the wording differs and a
        // request for a name follows.
        EXPECT_EQ(dialogs.questions[0],
            flow.startOnFactory ? "Do you want to save changes as a new preset?" : "Do you want to save changes?");

        dialogs.answerSaveChanges(flow.answer);
        if (flow.startOnFactory)
        {
            // Save as, with a free name suggested: the new user preset is written, then the
            // target loads.
            ASSERT_EQ(dialogs.questions.size(), 2);
            PluginPresetManager::PresetInfo factory;
            manager->findPresetByUid(startUid, factory);
            EXPECT_EQ(dialogs.questions[1], "Save Preset As: " + factory.presetName + "(1)");
            dialogs.answerPresetName("Saved factory");
            const auto saved = home.userFolder().getChildFile("Saved factory.ox_preset");
            ASSERT_TRUE(saved.existsAsFile());
            // The file must hold the edited 0.875 and not the level of the target, so the save has
            // to come before the load.
            EXPECT_FLOAT_EQ(
                static_cast<float>(juce::XmlDocument::parse(saved)->getDoubleAttribute("out_level")), 0.875f);
            EXPECT_EQ(processor.getCurrentPresetUid(), targetUid);
            EXPECT_EQ(manager->getSelectedItemId(), itemOf(targetUid));
            // The checks below read Clean.ox_preset, which this flow does not touch.
            continue;
        }

        const auto cleanFile = home.userFolder().getChildFile("Clean.ox_preset");
        // Read after the answer: 0.875 means the change was saved, 0.25 means the file was left
        // alone.
        const auto storedLevel = juce::XmlDocument::parse(cleanFile)->getDoubleAttribute("out_level");
        switch (flow.answer)
        {
            case PresetDialogs::SaveChangesAnswer::okay:
                EXPECT_FLOAT_EQ(static_cast<float>(storedLevel), 0.875f);
                EXPECT_EQ(processor.getCurrentPresetUid(), leadUid);
                EXPECT_FLOAT_EQ(normalised(processor, "out_level"), 0.5f);
                // Put the file back for the next flows.
                manager->selectPreset(clean);
                // Clean has just loaded with 0.875. Setting 0.25 makes it a change again, and
                // saving restores the level that the later flows expect in the file.
                setNormalised(processor, "out_level", 0.25f);
                ASSERT_TRUE(manager->saveCurrentPreset());
                break;
            case PresetDialogs::SaveChangesAnswer::dontSave:
                EXPECT_FLOAT_EQ(static_cast<float>(storedLevel), 0.25f);
                EXPECT_EQ(processor.getCurrentPresetUid(), targetUid);
                // Dropping the change on Clean itself loads its file again and gives 0.25;
                // otherwise Lead is loaded with 0.5.
                EXPECT_FLOAT_EQ(normalised(processor, "out_level"), flow.targetIsCurrent ? 0.25f : 0.5f);
                EXPECT_FALSE(markAfterRefresh());
                break;
            case PresetDialogs::SaveChangesAnswer::cancel:
                EXPECT_EQ(processor.getCurrentPresetUid(), cleanUid);
                EXPECT_FLOAT_EQ(normalised(processor, "out_level"), 0.875f);
                EXPECT_TRUE(markAfterRefresh());
                // Lead had been chosen, so after a cancel the selection must show Clean again.
                EXPECT_EQ(manager->getSelectedItemId(), clean);
                break;
        }
    }
    EXPECT_NE(lead, 0);
}

TEST_F(PresetSelectionTest, AFailedSaveKeepsTheChangesAndDoesNotSwitch)
{
    const auto cleanFile = home.userFolder().getChildFile("Clean.ox_preset");
    const auto storedBytes = cleanFile.loadFileAsString();
    manager->selectPreset(itemOf(cleanUid));
    setNormalised(processor, "out_level", 0.875f);
    ASSERT_TRUE(markAfterRefresh());

    // This only raises the question; the save runs inside the answer, which is why the limit need
    // cover nothing else.
    manager->selectPreset(itemOf(leadUid));
    {
        // A limit of 100 bytes is too small for the preset file, so writing it fails partway.
        obx::test::ScopedFileSizeLimit limit(100);
        ASSERT_TRUE(limit.isActive());
        dialogs.answerSaveChanges(PresetDialogs::SaveChangesAnswer::okay);
    }
    EXPECT_EQ(dialogs.messages, juce::StringArray { "Write error! Unable to write file 'Clean.ox_preset'" });
    // The old contents must survive whole, neither cut short nor emptied.
    EXPECT_EQ(cleanFile.loadFileAsString(), storedBytes);
    EXPECT_EQ(processor.getCurrentPresetUid(), cleanUid);
    EXPECT_TRUE(markAfterRefresh());
}

TEST_F(PresetSelectionTest, AFailedSaveAsDoesNotLeadOnToTheChosenPreset)
{
    // Taken before anything changes, to show at the end that this preset is still the current one.
    const auto factoryStart = factoryUid(3);
    manager->selectPreset(3);
    setNormalised(processor, "out_level", 0.875f);
    ASSERT_TRUE(markAfterRefresh());
    manager->selectPreset(itemOf(leadUid));
    // For a factory preset, "okay" only leads on to the name question. Nothing is written yet, so
    // the limit can wait until the name is given.
    dialogs.answerSaveChanges(PresetDialogs::SaveChangesAnswer::okay);
    {
        obx::test::ScopedFileSizeLimit limit(100);
        dialogs.answerPresetName("Too big");
    }
    // The failed write must not leave a partial file under the new name.
    EXPECT_FALSE(home.userFolder().getChildFile("Too big.ox_preset").exists());
    EXPECT_EQ(dialogs.messages, juce::StringArray { "Write error! Unable to write file 'Too big.ox_preset'" });
    // Lead was to load only after a successful save, so the factory preset stays current with its
    // change.
    EXPECT_EQ(processor.getCurrentPresetUid(), factoryStart);
    EXPECT_TRUE(markAfterRefresh());
}

TEST_F(PresetSelectionTest, APopupResultIsMappedThroughTheUidItsItemHad)
{
    // The menu is kept as it was shown, with the uid that each item had at that moment.
    const auto shown = manager->getPopupMenu();
    const auto lead = itemOf(leadUid);
    // A new file listed before Lead moves Lead to another item id.
    writePreset(home.userFolder().getChildFile("Aaa.ox_preset"), { { "preset_name", "Aaa" } });
    manager->rescan();
    // If the id had not moved, the rest of the test would prove nothing.
    ASSERT_NE(itemOf(leadUid), lead);

    // The old number is looked up in the menu that was shown. In the rescanned list it no longer
    // means Lead.
    manager->selectPresetFromMenu(shown, lead);
    EXPECT_EQ(processor.getCurrentPresetUid(), leadUid);
    EXPECT_EQ(manager->getSelectedItemId(), itemOf(leadUid));

    // The toolbar row and a dismissed menu choose nothing.
    manager->selectPresetFromMenu(shown, cmn::PresetMenuItem::actionToolbarResult);
    manager->selectPresetFromMenu(shown, 0);
    EXPECT_EQ(processor.getCurrentPresetUid(), leadUid);
}
