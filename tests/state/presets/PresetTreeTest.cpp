/*
 * Checks how the preset manager turns a folder tree into numbered items, and how stepping,
 * lookups, popup and combo list use those numbers. A test lays out files below a temporary home,
 * builds a manager or calls rescan, and compares the described menus and found entries with the
 * expected text. Where the layout matters, messages are pumped first, because the processor
 * installs its factory presets from a posted message. The last two tests cover first use: an
 * editor opened before that installation, and a home without a preset root.
 */
#include <gtest/gtest.h>

#include "PresetTestSupport.h"
#include "processor/FactoryPresets.h"
#include "state/PresetFiles.h"

using cmn::PluginPresetManager;
using obx::test::describe;
using obx::test::writePreset;

namespace
{
// The factory presets' file names in listing order (by name, ignoring case).
juce::StringArray sortedFactoryNames()
{
    juce::StringArray names;
    for (const auto& preset : factoryPresetTable())
        names.add(preset.fileName);
    // Natural order compares runs of digits as numbers, so "Riff 2" comes before "Riff 10". The
    // expected ids hold only while the manager sorts the same way.
    names.sortNatural();
    return names;
}

juce::String storedAttribute(const juce::File& file, const juce::String& name)
{
    // A file that does not parse gives the same empty string as a missing attribute, so callers
    // cannot tell the two apart.
    const auto xml = juce::XmlDocument::parse(file);
    return xml != nullptr ? xml->getStringAttribute(name) : juce::String();
}

// "4:Name 5:Name ..." for the factory presets numbered from firstId.
juce::String factoryItems(const juce::File& root, int firstId)
{
    // The id counts up in listing order while the shown name comes from the file itself. With
    // firstId 4, the 20 factory presets take 4 to 23, and the next entry in the tree gets 24.
    juce::StringArray parts;
    for (const auto& name : sortedFactoryNames())
        parts.add(juce::String(firstId++) + ":"
                  + storedAttribute(root.getChildFile("Factory/" + name + ".ox_preset"), "preset_name"));
    return parts.joinIntoString(" ");
}

class PresetTreeTest : public ::testing::Test
{
protected:
    // Declared before the processor: members are built in this order and destroyed in reverse, so
    // the temporary home is in place for the processor's whole life.
    obx::test::ScopedPresetHome home;
    ObsidianoxProcessor processor;
};
}

TEST_F(PresetTreeTest, AFreshRootListsTheDefaultAndTheFactoryPresetsWithTheirStoredUids)
{
    PluginPresetManager manager(processor);
    // The built-in default plus 20 factory presets. No messages are pumped here, so the list must
    // be complete without waiting for the posted installation.
    ASSERT_EQ(manager.getPresetCount(), 21);

    PluginPresetManager::PresetInfo info;
    ASSERT_TRUE(manager.findPresetByItemId(1, info));
    EXPECT_EQ(info.uid, cmn::defaultPresetUid);
    EXPECT_EQ(info.presetName, "default");
    EXPECT_EQ(info.presetFile, juce::File());

    const auto names = sortedFactoryNames();
    for (int itemId = 2; itemId <= 21; ++itemId)
    {
        SCOPED_TRACE(itemId);
        ASSERT_TRUE(manager.findPresetByItemId(itemId, info));
        EXPECT_EQ(info.itemId, itemId);
        // Item 1 is the default, so item 2 is names[0] and item 21 is names[19].
        EXPECT_EQ(info.presetFile.getFileNameWithoutExtension(), names[itemId - 2]);
        const auto stored = storedAttribute(info.presetFile, "uid");
        // The form is checked as well as the equality below, since two empty strings from an
        // unreadable file would also compare equal.
        EXPECT_TRUE(cmn::isPresetUidForm(stored));
        EXPECT_EQ(info.uid, stored);
        EXPECT_FALSE(info.isUser);
    }
    EXPECT_FALSE(manager.findPresetByItemId(22, info));

    // Stepping follows item ids and does not wrap.
    EXPECT_EQ(manager.getSelectedItemId(), 1);
    EXPECT_FALSE(manager.hasPreviousPreset());
    manager.selectPreset(21);
    EXPECT_EQ(manager.getSelectedItemId(), 21);
    EXPECT_FALSE(manager.hasNextPreset());
    // At the last item this is a no-op: the selection stays at 21 instead of going back to 1.
    manager.selectNextPreset();
    EXPECT_EQ(manager.getSelectedItemId(), 21);
    ASSERT_TRUE(manager.findPresetByItemId(21, info));
    EXPECT_EQ(processor.getCurrentPresetUid(), info.uid);

    manager.selectPreset(2);
    manager.selectPreviousPreset();
    EXPECT_EQ(manager.getSelectedItemId(), 1);
    EXPECT_EQ(processor.getCurrentPresetUid(), cmn::defaultPresetUid);
    EXPECT_EQ(manager.getSelectedItemText(), "default");
}

TEST_F(PresetTreeTest, AMixedFolderGivesTheExpectedIdsListAndPopup)
{
    const auto root = home.presetRoot();
    obx::test::pumpMessages(); // the processor's installation of the factory presets
    // The odd spelling shows that the user folder is found regardless of letter case: in the popup
    // its contents follow the separator directly, without a submenu of their own.
    writePreset(root.getChildFile("uSeR/Clean.ox_preset"), { { "preset_name", "Clean" }, { "is_user", "1" } });
    writePreset(root.getChildFile("uSeR/Rock/Riff 10.ox_preset"), { { "preset_name", "Riff 10" } });
    writePreset(root.getChildFile("uSeR/Rock/Riff 2.ox_preset"), { { "preset_name", "Riff 2" } });
    writePreset(root.getChildFile("uSeR/Rock/Lead.ox_preset"), { { "preset_name", "Lead" } });
    // A folder without presets takes no id and appears in neither list.
    ASSERT_TRUE(root.getChildFile("Empty").createDirectory());
    writePreset(root.getChildFile("Loose.ox_preset"), { { "preset_name", "Loose" } });
    writePreset(root.getChildFile(".hidden.ox_preset"), { { "preset_name", "Hidden" } });
    // The extension is matched without letter case too, so this file is listed as "Shout".
    writePreset(root.getChildFile("SHOUT.OX_PRESET"), { { "preset_name", "Shout" } });
    ASSERT_TRUE(root.getChildFile("notes.txt").replaceWithText("not a preset"));
    ASSERT_TRUE(root.getChildFile("Broken.ox_preset").replaceWithText("no XML at all"));

    obx::test::AnsweringDialogs dialogs;
    PluginPresetManager manager(processor, nullptr, &dialogs);

    // Listing order: .hidden, Broken, Empty, Factory, Loose, SHOUT, uSeR (Clean, Rock (Lead,
    // Riff 2, Riff 10)), numbered depth first.
    EXPECT_EQ(manager.getPresetCount(), 29);
    // The ids add up to 29: default 1, .hidden 2, Broken 3, factory 4 to 23, Loose 24, SHOUT 25,
    // Clean 26, and Rock's three 27 to 29.
    const auto factory = factoryItems(root, 4);
    // Folders are shown before the files beside them, but ids keep the listing order, which is why
    // Rock with 27 to 29 stands before 26:Clean.
    EXPECT_EQ(describe(manager.getPopupMenu()),
        "toolbar 1:default Factory[" + factory
            + "] 2:Hidden 3:(Unnamed preset) 24:Loose 25:Shout --- Rock[27:Lead 28:Riff 2 29:Riff 10] 26:Clean");
    EXPECT_EQ(describe(manager.getComboItems()),
        "1:default #Factory " + factory
            + " 2:Hidden 3:(Unnamed preset) 24:Loose 25:Shout #uSeR #Rock 27:Lead 28:Riff 2 29:Riff 10 26:Clean");

    // The popup ticks the current preset and the folders leading to it.
    manager.selectPreset(28);
    auto popup = manager.getPopupMenu();
    EXPECT_TRUE(cmn::tickSelectedItem(popup, manager.getSelectedItemId()));
    EXPECT_EQ(
        describe(popup).fromFirstOccurrenceOf("---", true, false), "--- Rock[27:Lead 28:Riff 2* 29:Riff 10]* 26:Clean");
    manager.selectPreset(5);
    popup = manager.getPopupMenu();
    cmn::tickSelectedItem(popup, manager.getSelectedItemId());
    // popup[2] is Factory, after the toolbar and the default. Its ids start at 4, so item 5 is
    // subItems[1].
    EXPECT_TRUE(popup[2].ticked);
    EXPECT_EQ(popup[2].text, "Factory");
    EXPECT_TRUE(popup[2].subItems[1].ticked);
    EXPECT_FALSE(popup[2].subItems[0].ticked);
    EXPECT_FALSE(popup[0].ticked);

    // The file that did not parse is listed, but choosing it keeps the current preset.
    const auto currentUid = processor.getCurrentPresetUid();
    manager.selectPreset(3);
    EXPECT_EQ(processor.getCurrentPresetUid(), currentUid);
    EXPECT_EQ(manager.getSelectedItemId(), 5);
    EXPECT_EQ(dialogs.messages, juce::StringArray { "Unable to read file 'Broken.ox_preset'" });
}

TEST_F(PresetTreeTest, LookupsMatchUidsExactlyAndKeepToTheirBounds)
{
    obx::test::pumpMessages();
    // The two names differ only in letter case, so this needs a file system that keeps them apart;
    // the count of 23 below confirms that both exist.
    const auto upper = writePreset(home.userFolder().getChildFile("Lead.ox_preset"), { { "preset_name", "Upper" } });
    const auto lower = writePreset(home.userFolder().getChildFile("lead.ox_preset"), { { "preset_name", "Lower" } });
    PluginPresetManager manager(processor);
    const auto count = manager.getPresetCount();
    ASSERT_EQ(count, 23);

    PluginPresetManager::PresetInfo info;
    // No uid is given for this file, so it is listed under the one made from its full path.
    const auto uid = cmn::makePresetUid(upper.getFullPathName());
    ASSERT_TRUE(manager.findPresetByUid(uid, info));
    EXPECT_EQ(info.presetName, "Upper");
    EXPECT_FALSE(manager.findPresetByUid(uid.toLowerCase(), info));
    // A uid has 38 characters with its braces. Taking 37 drops the closing one, and such a prefix
    // must not match.
    EXPECT_FALSE(manager.findPresetByUid(uid.substring(0, 37), info));
    EXPECT_FALSE(manager.findPresetByUid({}, info));

    // Valid item ids run from 1 to the count: here 23 is found, while 24, 0 and -1 are not.
    EXPECT_FALSE(manager.findPresetByItemId(0, info));
    EXPECT_FALSE(manager.findPresetByItemId(-1, info));
    EXPECT_FALSE(manager.findPresetByItemId(count + 1, info));
    EXPECT_TRUE(manager.findPresetByItemId(count, info));

    // Paths compare without letter case, but a file whose exact path is listed is that entry.
    ASSERT_TRUE(manager.findPresetByFile(lower.getFullPathName(), info));
    EXPECT_EQ(info.presetName, "Lower");
    ASSERT_TRUE(manager.findPresetByFile(upper.getFullPathName(), info));
    EXPECT_EQ(info.presetName, "Upper");
    EXPECT_FALSE(manager.findPresetByFile(home.userFolder().getFullPathName(), info));
    EXPECT_FALSE(manager.findPresetByFile(home.userFolder().getChildFile("gone.ox_preset").getFullPathName(), info));
    EXPECT_FALSE(manager.findPresetByFile({}, info));
}

TEST_F(PresetTreeTest, ALinkLoopIsEnteredOnceWhileLinksElsewhereAreRead)
{
    obx::test::pumpMessages();
    writePreset(home.userFolder().getChildFile("Clean.ox_preset"), { { "preset_name", "Clean" } });
    writePreset(home.userFolder().getChildFile("Rock/Lead.ox_preset"), { { "preset_name", "Lead" } });
    const auto elsewhere = home.folder.getChildFile("Elsewhere");
    writePreset(elsewhere.getChildFile("Far.ox_preset"), { { "preset_name", "Far" } });

    PluginPresetManager manager(processor);
    const auto withoutLinks = describe(manager.getPopupMenu());

    // The object is the link's target and the argument is the link. "zloop" leads back to the
    // folder it lies in and "Rock/up" to the preset root, so following either without a check
    // would never end.
    ASSERT_TRUE(home.userFolder().createSymbolicLink(home.userFolder().getChildFile("zloop"), true));
    ASSERT_TRUE(home.presetRoot().createSymbolicLink(home.userFolder().getChildFile("Rock/up"), true));
    manager.rescan();
    EXPECT_EQ(describe(manager.getPopupMenu()), withoutLinks);
    EXPECT_EQ(manager.getPresetCount(), 23);

    ASSERT_TRUE(elsewhere.createSymbolicLink(home.userFolder().getChildFile("Far away"), true));
    manager.rescan();
    EXPECT_EQ(manager.getPresetCount(), 24);
    // "Far away" sorts before "Rock", so its file takes 23 and Lead moves from 23 to 24: a rescan
    // can give a preset another item id.
    EXPECT_TRUE(describe(manager.getPopupMenu()).contains("Far away[23:Far] Rock[24:Lead] 22:Clean"));
}

TEST(PresetFirstUse, TheOpenEditorsListIsReadAgainAfterThePostedInstallation)
{
    obx::test::ScopedPresetHome home;
    obx::test::ProductWithEditorStandIn processor;
    ASSERT_TRUE(home.presetRoot().isDirectory());

    // The editor is created before any message is pumped, so its manager exists ahead of the
    // factory files and depends on the later rescan.
    auto* editor = dynamic_cast<obx::test::EditorStandIn*>(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->rescans, 0);

    ASSERT_TRUE(obx::test::pumpUntil([&] { return editor->rescans > 0; }));
    EXPECT_EQ(editor->rescans, 1);
    EXPECT_EQ(editor->manager.getPresetCount(), 21);
    EXPECT_EQ(home.presetRoot().getChildFile("Factory").getNumberOfChildFiles(juce::File::findFiles), 20);
}

TEST(PresetFirstUse, WithoutAPresetRootOnlyTheDefaultIsListedAndWritingSaysSo)
{
    obx::test::ScopedPresetHome home;
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::unsetenv("HOME");
    // Built only after both variables are cleared, because the test relies on no preset root being
    // found.
    ObsidianoxProcessor processor;
    obx::test::AnsweringDialogs dialogs;
    PluginPresetManager manager(processor, nullptr, &dialogs);
    obx::test::pumpMessages();

    EXPECT_EQ(manager.getPresetCount(), 1);
    EXPECT_EQ(describe(manager.getPopupMenu()), "toolbar 1:default");

    const auto dropped = writePreset(home.folder.getChildFile("drop/x.ox_preset"), { { "preset_name", "X" } });
    // Taken after the dropped file is written, so that file belongs to the baseline and only
    // changes made by the manager would show.
    const auto before = home.listing();
    EXPECT_FALSE(manager.savePresetAs("Mine"));
    EXPECT_EQ(manager.importPresetFiles(juce::StringArray(dropped.getFullPathName())),
        juce::StringArray(dropped.getFullPathName()));
    EXPECT_FALSE(manager.openPresetFolder());
    manager.showSavePresetAsDialog();
    EXPECT_TRUE(dialogs.questions.isEmpty());
    // One message each from saving, importing, opening the folder and the save-as dialog, which
    // gives up before it asks for a name.
    EXPECT_EQ(dialogs.messages.size(), 4);
    for (const auto& message : dialogs.messages)
        EXPECT_EQ(message, PluginPresetManager::noPresetFolderText());
    EXPECT_EQ(home.listing(), before);
}
