/*
 * Exercises the operations that change preset files: saving under a new name, saving in place,
 * importing and deleting. The fixture pumps messages so the factory presets are installed, then
 * builds a manager whose dialogs record messages and questions and are answered by the test. After
 * an operation the tests read the files back from disk and compare them with the manager's list,
 * its selection and the processor's current uid. Files that a test writes itself become known to
 * the manager only through rescan.
 */
#include <gtest/gtest.h>

#include "PresetTestSupport.h"
#include "state/PresetFiles.h"
#include "support/FileSizeLimit.h"

using cmn::PluginPresetManager;
using obx::test::normalised;
using obx::test::pumpMessages;
using obx::test::setNormalised;
using obx::test::writePreset;

namespace
{
std::unique_ptr<juce::XmlElement> readPresetFile(const juce::File& file)
{
    return juce::XmlDocument::parse(file);
}

juce::StringArray filesBelow(const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFiles))
        paths.add(entry.getFile().getRelativePathFrom(folder));
    // Directory iteration has no promised order, so the paths are sorted to let two listings be
    // compared as a whole. The sort heeds letter case and goes by character: "Taken(1).ox_preset"
    // comes before "Taken.ox_preset", as "(" precedes ".".
    paths.sort(false);
    return paths;
}

class PresetWritingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pumpMessages(); // the processor's installation of the factory presets
        manager = std::make_unique<PluginPresetManager>(processor, nullptr, &dialogs);
    }

    // Ends the manager while the processor and the dialogs it was given still exist.
    void TearDown() override { manager.reset(); }

    // Looks up the entry by the uid the processor holds, not by the selected item, so it tells
    // which preset is really loaded. If that uid is not listed, the test fails and an unfilled
    // entry is returned.
    PluginPresetManager::PresetInfo current()
    {
        PluginPresetManager::PresetInfo info;
        EXPECT_TRUE(manager->findPresetByUid(processor.getCurrentPresetUid(), info));
        return info;
    }

    int itemOfFile(const juce::File& file)
    {
        PluginPresetManager::PresetInfo info;
        // Item ids start at 1, so 0 can stand for a file that is not listed.
        return manager->findPresetByFile(file.getFullPathName(), info) ? info.itemId : 0;
    }

    obx::test::ScopedPresetHome home;
    ObsidianoxProcessor processor;
    obx::test::AnsweringDialogs dialogs;
    std::unique_ptr<PluginPresetManager> manager;
};
}

TEST_F(PresetWritingTest, UniqueNamesFollowTheNumberingRule)
{
    struct Case
    {
        const char* name;
        juce::StringArray taken;
        const char* expected;
    };
    // A trailing number in brackets is counted up, so "Lead (7)" becomes "Lead (8)", and empty
    // brackets become "(1)". Brackets holding anything else are part of the name, which then gets
    // its own "(1)". Names are compared without letter case, and "Default" is taken even with no
    // user files because the built-in preset is called "default".
    const Case cases[] = {
        { "", {}, "My Preset" },
        { "Lead", { "Lead" }, "Lead(1)" },
        { "Lead", { "Lead", "Lead(1)" }, "Lead(2)" },
        { "Lead (7)", { "Lead (7)" }, "Lead (8)" },
        { "Lead (x)", { "Lead (x)" }, "Lead (x)(1)" },
        { "Lead()", { "Lead()" }, "Lead(1)" },
        { "lead", { "LEAD" }, "lead(1)" },
        { "Default", {}, "Default(1)" },
        { "Fresh", { "Lead" }, "Fresh" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the names of the case before. The new files are called p0, p1 and so on, so a
        // clash can come only from the preset_name inside them.
        home.userFolder().deleteRecursively();
        for (int i = 0; i < c.taken.size(); ++i)
            writePreset(home.userFolder().getChildFile("p" + juce::String(i) + ".ox_preset"),
                { { "preset_name", c.taken[i] } });
        manager->rescan();
        EXPECT_EQ(manager->makeUniqueName(c.name), c.expected);
    }
}

TEST_F(PresetWritingTest, SaveAsKeepsEveryFolderInsideUser)
{
    // The cases run in order on one folder and build on each other: "Rock\Lead" gets "(2)" only
    // because "Rock/Lead" was saved just before.
    struct Case
    {
        const char* name;
        const char* file; // relative to "User"
        // Null means that the file must have no preset_name attribute at all, which is the result
        // of saving under an empty name.
        const char* presetName;
    };
    // Both slashes separate folders, and "." and ".." parts are dropped rather than followed, so
    // "Rock/../../x" ends up as "Rock/x". Inside quotes a slash is no separator; it is just
    // removed from the file name, which gives "'a....x'". A colon is lost from the file name but
    // kept in preset_name, and a part left blank by this, as in " Deep / : / Name ", is skipped.
    // Taken file names are numbered from 2, whereas makeUniqueName starts at 1.
    const Case cases[] = {
        { "Rock/Lead", "Rock/Lead.ox_preset", "Lead" },
        { "Rock\\Lead", "Rock/Lead(2).ox_preset", "Lead" },
        { "Solo: Lead", "Solo Lead.ox_preset", "Solo: Lead" },
        { "", ".ox_preset", nullptr },
        { "Twice", "Twice.ox_preset", "Twice" },
        { "Twice", "Twice(2).ox_preset", "Twice" },
        { "../x", "x.ox_preset", "x" },
        { "..\\..\\x", "x(2).ox_preset", "x" },
        { "Rock/../../x", "Rock/x.ox_preset", "x" },
        { "'a/../../x'", "'a....x'.ox_preset", "'a/../../x'" },
        { "./y", "y.ox_preset", "y" },
        { "a/./b", "a/b.ox_preset", "b" },
        { " Deep / : / Name ", "Deep / Name.ox_preset", " Name" },
    };

    // Taken before the first save, so that the check at the end can pick out the paths the saves
    // added.
    const auto before = home.listing();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(manager->savePresetAs(c.name));
        const auto file = home.userFolder().getChildFile(c.file);
        ASSERT_TRUE(file.existsAsFile()) << filesBelow(home.userFolder()).joinIntoString("|");
        const auto xml = readPresetFile(file);
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getTagName(), "Brevane-Obsidianox");
        EXPECT_EQ(xml->hasAttribute("preset_name"), c.presetName != nullptr);
        if (c.presetName != nullptr)
        {
            EXPECT_EQ(xml->getStringAttribute("preset_name"), c.presetName);
        }
        EXPECT_EQ(xml->getStringAttribute("is_user"), "1");
        // The uid is derived from the full path of the file, so the two presets named "Twice"
        // still get different uids.
        const auto uid = cmn::makePresetUid(file.getFullPathName());
        EXPECT_EQ(xml->getStringAttribute("uid"), uid);
        EXPECT_EQ(processor.getCurrentPresetUid(), uid);
        EXPECT_EQ(manager->getSelectedItemId(), itemOfFile(file));
        // Besides 54 other attributes there are uid and is_user, and preset_name when the name is
        // not empty: 56 or 57 in all.
        EXPECT_EQ(xml->getNumAttributes(), 54 + (c.presetName != nullptr ? 3 : 2));
    }

    // Nothing appeared outside "User".
    const auto userPrefix = home.userFolder().getRelativePathFrom(home.folder);
    for (const auto& path : home.listing())
    {
        if (! before.contains(path))
        {
            EXPECT_TRUE(path.startsWith(userPrefix)) << path;
        }
    }
    // The last case ends in " Name": spaces around the whole input are trimmed, but the one after
    // the last slash stays part of the name.
    EXPECT_EQ(manager->getSelectedItemText(), " Name");
}

TEST_F(PresetWritingTest, SavePresetOverwritesInPlaceAndAFailureLeavesTheFileAsItWas)
{
    ASSERT_TRUE(manager->savePresetAs("Keep"));
    const auto file = home.userFolder().getChildFile("Keep.ox_preset");
    const auto saved = current();
    const auto count = manager->getPresetCount();

    setNormalised(processor, "amp_gain", 0.37f);
    // The mark is updated through the message loop, so it is checked only after pumping.
    pumpMessages();
    ASSERT_TRUE(manager->isModifiedMarkShown());
    ASSERT_TRUE(manager->saveCurrentPreset());
    const auto xml = readPresetFile(file);
    EXPECT_FLOAT_EQ(static_cast<float>(xml->getDoubleAttribute("amp_gain")), 0.37f);
    // Saving in place changes the values only: uid, name and number of presets stay the same.
    EXPECT_EQ(xml->getStringAttribute("uid"), saved.uid);
    EXPECT_EQ(xml->getStringAttribute("preset_name"), "Keep");
    EXPECT_EQ(manager->getPresetCount(), count);
    pumpMessages();
    EXPECT_FALSE(manager->isModifiedMarkShown());

    // A full disk: the old file stays byte for byte, no temporary file is left, and the changes
    // keep their mark.
    setNormalised(processor, "amp_gain", 0.63f);
    // Both snapshots are taken just before the failing save, so a damaged preset or a leftover
    // temporary file would show as a difference.
    const auto bytes = file.loadFileAsString();
    const auto files = filesBelow(home.presetRoot());
    {
        // 100 bytes are far too few for a preset with more than 50 attributes, so the write must
        // stop part-way. The limit applies to the whole process, so the block ends right after the
        // save.
        obx::test::ScopedFileSizeLimit limit(100);
        // Without an active limit the save would succeed, and the checks below would say nothing
        // about a full disk.
        ASSERT_TRUE(limit.isActive());
        EXPECT_FALSE(manager->saveCurrentPreset());
    }
    EXPECT_EQ(file.loadFileAsString(), bytes);
    EXPECT_EQ(filesBelow(home.presetRoot()), files);
    pumpMessages();
    EXPECT_TRUE(manager->isModifiedMarkShown());
    EXPECT_EQ(dialogs.messages, juce::StringArray { "Write error! Unable to write file 'Keep.ox_preset'" });

    // The built-in default has no file to save to.
    manager->selectPreset(1);
    // The failed save left unsaved changes, so choosing another preset asks first. This answer
    // drops them and lets the switch to the default go through.
    dialogs.answerSaveChanges(cmn::PresetDialogs::SaveChangesAnswer::dontSave);
    ASSERT_EQ(processor.getCurrentPresetUid(), cmn::defaultPresetUid);
    EXPECT_FALSE(manager->saveCurrentPreset());
}

TEST_F(PresetWritingTest, ImportCopiesPresetFilesUnderFreeNamesAndUidsAndNamesTheOnesLeftOut)
{
    // Two of the dropped files carry this uid as well, so each of them must be given another one
    // on import.
    const juce::String takenUid = "{ABCDEF01-2345-6789-ABCD-EF0123456789}";
    writePreset(home.userFolder().getChildFile("Taken.ox_preset"),
        { { "preset_name", "Taken" }, { "uid", takenUid }, { "is_user", "1" } });
    // A preset that was saved as User/Again and later moved keeps the uid of that path.
    const auto againPathUid = cmn::makePresetUid(home.userFolder().getChildFile("Again.ox_preset").getFullPathName());
    writePreset(home.presetRoot().getChildFile("Moved/Again.ox_preset"),
        { { "preset_name", "Moved" }, { "uid", againPathUid } });
    manager->rescan();

    const auto drop = home.folder.getChildFile("drop");
    const auto collide = writePreset(drop.getChildFile("collide.ox_preset"),
        { { "preset_name", "Fresh" }, { "uid", takenUid }, { "is_user", "1" } });
    const auto pathTaken = writePreset(drop.getChildFile("pathTaken.ox_preset"),
        { { "preset_name", "Again" }, { "uid", takenUid }, { "is_user", "1" } });
    // Here the name is taken but the uid is free, so only the name changes. The upper-case
    // extension is accepted, and the copy is written with the usual lower-case one.
    const auto sameName = writePreset(drop.getChildFile("sameName.OX_PRESET"),
        { { "preset_name", "Taken" }, { "uid", "{00000000-0000-0000-0000-000000000003}" }, { "is_user", "1" } });
    // One attribute for each way a value can be wrong, next to a good one. "comment" also holds -3
    // but is no parameter, so it must not be clamped.
    const auto values = writePreset(drop.getChildFile("values.ox_preset"),
        { { "preset_name", "Values" }, { "in_level", "nan" }, { "out_level", "inf" }, { "amp_gain", "-3" },
            { "amp_bass", "7" }, { "amp_middle", "0.25" }, { "amp_treble", "0.5x" }, { "comment", "-3" },
            { "is_user", "0" } });
    // This file and the next two have the right extension but must be refused: one is no XML, one
    // is a folder and one is too large.
    const auto noXml = drop.getChildFile("noxml.ox_preset");
    ASSERT_TRUE(noXml.replaceWithText("this is no preset"));
    const auto folder = drop.getChildFile("folder.ox_preset");
    ASSERT_TRUE(folder.createDirectory());
    const auto big = drop.getChildFile("big.ox_preset");
    // The XML is well formed, so size is the only reason to refuse it: the padding alone is 1024 *
    // 1024 = 1048576 characters.
    ASSERT_TRUE(big.replaceWithText(
        "<Brevane-Obsidianox preset_name=\"Big\" pad=\"" + juce::String::repeatedString("x", 1024 * 1024) + "\"/>"));
    const auto text = drop.getChildFile("notes.txt");
    ASSERT_TRUE(text.replaceWithText("<Brevane-Obsidianox preset_name=\"Notes\"/>"));
    const auto last
        = writePreset(drop.getChildFile("last.ox_preset"), { { "preset_name", "Last" }, { "is_user", "1" } });

    // The failing files stand before the last good one, which shows that a failure does not stop
    // the import of those that follow.
    const juce::StringArray dropped(collide.getFullPathName(), pathTaken.getFullPathName(), text.getFullPathName(),
        sameName.getFullPathName(), values.getFullPathName(), noXml.getFullPathName(), folder.getFullPathName(),
        big.getFullPathName(), last.getFullPathName());
    // One preset file is enough for a mixed list to count; a list holding only a text file does
    // not.
    EXPECT_TRUE(manager->isPresetFileList(dropped));
    EXPECT_FALSE(manager->isPresetFileList(juce::StringArray(text.getFullPathName())));

    const auto leftOut = manager->importPresetFiles(dropped);
    // The text file is passed over by its extension and not reported, although its content would
    // parse.
    EXPECT_EQ(leftOut, juce::StringArray(noXml.getFullPathName(), folder.getFullPathName(), big.getFullPathName()));
    EXPECT_EQ(dialogs.messages,
        juce::StringArray { "Unable to import files 'noxml.ox_preset', 'folder.ox_preset', 'big.ox_preset'" });

    const auto user = home.userFolder();
    // The copies are named after their preset_name and not after the dropped file:
    // collide.ox_preset arrives as Fresh.ox_preset.
    EXPECT_EQ(filesBelow(user), juce::StringArray({ "Again.ox_preset", "Fresh.ox_preset", "Last.ox_preset",
                                    "Taken(1).ox_preset", "Taken.ox_preset", "Values.ox_preset" }));

    // A taken uid becomes the new path's uid; when that one is taken too, a fresh one.
    const auto fresh = readPresetFile(user.getChildFile("Fresh.ox_preset"));
    EXPECT_EQ(
        fresh->getStringAttribute("uid"), cmn::makePresetUid(user.getChildFile("Fresh.ox_preset").getFullPathName()));
    const auto again = readPresetFile(user.getChildFile("Again.ox_preset"));
    const auto againUid = again->getStringAttribute("uid");
    EXPECT_TRUE(cmn::isPresetUidForm(againUid));
    EXPECT_NE(againUid, takenUid);
    EXPECT_NE(againUid, againPathUid);

    const auto renamed = readPresetFile(user.getChildFile("Taken(1).ox_preset"));
    EXPECT_EQ(renamed->getStringAttribute("preset_name"), "Taken(1)");
    EXPECT_EQ(renamed->getStringAttribute("uid"), "{00000000-0000-0000-0000-000000000003}");

    // Values that are no finite number are removed, the rest clamped; other attributes stay.
    const auto cleaned = readPresetFile(user.getChildFile("Values.ox_preset"));
    EXPECT_FALSE(cleaned->hasAttribute("in_level"));
    EXPECT_FALSE(cleaned->hasAttribute("out_level"));
    // Clamping is to 0 to 1, so -3 becomes 0.0 and 7 becomes 1.0. "0.5x" is removed, since its
    // leading 0.5 does not make it a number.
    EXPECT_EQ(cleaned->getStringAttribute("amp_gain"), "0.0");
    EXPECT_EQ(cleaned->getStringAttribute("amp_bass"), "1.0");
    EXPECT_EQ(cleaned->getStringAttribute("amp_middle"), "0.25");
    EXPECT_FALSE(cleaned->hasAttribute("amp_treble"));
    EXPECT_EQ(cleaned->getStringAttribute("comment"), "-3");
    EXPECT_EQ(cleaned->getStringAttribute("is_user"), "0");

    // Every uid in the list is unique, and the last file written is selected.
    juce::StringArray uids;
    // A repeated uid is not added again, so the two sizes can match only if no uid occurs twice.
    for (int itemId = 1; itemId <= manager->getPresetCount(); ++itemId)
    {
        PluginPresetManager::PresetInfo info;
        ASSERT_TRUE(manager->findPresetByItemId(itemId, info));
        uids.addIfNotAlreadyThere(info.uid);
    }
    EXPECT_EQ(uids.size(), manager->getPresetCount());
    EXPECT_EQ(current().presetFile, user.getChildFile("Last.ox_preset"));
    EXPECT_EQ(manager->getSelectedItemText(), "Last");
}

TEST_F(PresetWritingTest, DeleteLoadsTheNeighbourAndRemovesOnlyUserPresets)
{
    for (const auto* name : { "A", "B", "C" })
        writePreset(home.userFolder().getChildFile(juce::String(name) + ".ox_preset"),
            { { "preset_name", name }, { "is_user", "1" } });
    manager->rescan();
    const auto file
        = [this](const char* name) { return home.userFolder().getChildFile(juce::String(name) + ".ox_preset"); };

    // A middle one: the next loads.
    manager->selectPreset(itemOfFile(file("B")));
    // This only asks. The file is removed once the answer is yes, so after a no the question has
    // to be asked again.
    manager->deleteCurrentPreset();
    ASSERT_EQ(dialogs.questions, juce::StringArray { "Do you want to delete preset 'B'?" });
    dialogs.answerDelete(false);
    EXPECT_TRUE(file("B").existsAsFile());
    manager->deleteCurrentPreset();
    dialogs.answerDelete(true);
    EXPECT_FALSE(file("B").exists());
    // User presets are numbered after the 21 others, so A, B and C are 22, 23 and 24. With B gone,
    // C moves up to 23, which is now the highest id.
    EXPECT_EQ(current().presetFile, file("C"));
    EXPECT_EQ(manager->getSelectedItemId(), itemOfFile(file("C")));

    // The highest item id: the one before loads.
    ASSERT_EQ(current().itemId, manager->getPresetCount());
    manager->deleteCurrentPreset();
    dialogs.answerDelete(true);
    EXPECT_FALSE(file("C").exists());
    EXPECT_EQ(current().presetFile, file("A"));

    // Not a user preset: never deleted, even after "Okay".
    manager->selectPreset(4);
    // Factory sorts before User, so item 4 is still a factory preset.
    const auto factory = current().presetFile;
    manager->deleteCurrentPreset();
    dialogs.answerDelete(true);
    EXPECT_TRUE(factory.existsAsFile());
    EXPECT_FALSE(manager->deletePresetByUid(current().uid));
    EXPECT_FALSE(manager->deletePresetByUid(cmn::defaultPresetUid));

    // A file that cannot be deleted (here a full folder now stands in its place) is reported.
    const auto uidOfA = cmn::makePresetUid(file("A").getFullPathName());
    // The file is replaced without a rescan, so the manager still lists A and tries to delete it.
    // Creating "inside" also creates A.ox_preset as its parent folder, and a folder that is not
    // empty cannot be deleted like a file.
    ASSERT_TRUE(file("A").deleteFile());
    ASSERT_TRUE(file("A").getChildFile("inside").create().wasOk());
    dialogs.messages.clear();
    EXPECT_FALSE(manager->deletePresetByUid(uidOfA));
    EXPECT_EQ(dialogs.messages, juce::StringArray { "Unable to delete file 'A.ox_preset'" });
    EXPECT_TRUE(file("A").isDirectory());
}
