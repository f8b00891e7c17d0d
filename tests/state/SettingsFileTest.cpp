/*
 * Tests the settings document against real files in a temporary folder. Constructing a
 * cmn::SettingsFile is what loads it, so the fixture tests put the files in place first, construct
 * the object, then compare its load outcome and values with what is left on disk. A change reaches
 * listeners at once but reaches the file only when messages are delivered, so tests that read the
 * file after a change pump in between. The last two tests work without the fixture: one on the
 * shared instance, one with no path at all.
 */
#include <gtest/gtest.h>

#include "state/SettingsFile.h"
#include "state/UserLocations.h"
#include "support/FileSizeLimit.h"
#include "support/MessagePump.h"

namespace
{
// Gives the exact text of a document, with CRLF line ends and no break between the children. Tests
// compare files with it character for character, so a change of spacing here changes what they
// expect.
juce::String settingsDocument(const juce::String& children, const juce::String& attributes = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<GlobalSettings " + attributes + ">" + children
           + "</GlobalSettings>\r\n";
}

// These three children, in this order, are what a valid document needs. An AdvState after them is
// still accepted, but an Extra, another order or a lacking child counts as damage.
const juce::String validChildren = "<RecentPaths last=\"/music\"/><Colours/><ActiveThemes/>";

class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name and creates nothing. The settings file and its
        // parent folders are therefore missing until write() or the object under test makes them.
        folder = juce::File::createTempFile("settings");
        settingsPath = folder.getChildFile("Brevane/Brevane-Obsidianox_plugin.config");
    }

    void TearDown() override { folder.deleteRecursively(); }

    void write(const juce::File& file, const juce::String& text)
    {
        // An ASSERT leaves only this helper, not the test that called it: after a failed write the
        // test is marked as failed but runs on.
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        // The null line ending leaves the CRLFs in the text as they are; the comparisons with the
        // original text depend on that.
        ASSERT_TRUE(file.replaceWithText(text, false, false, nullptr));
    }

    juce::File backup() const { return cmn::settingsBackupFor(settingsPath); }
    // The first name tried for a damaged file. When it is taken, a number is added, as in
    // ".settings_damaged_1".
    juce::File quarantined() const { return settingsPath.getSiblingFile(".settings_damaged"); }

    juce::File folder;
    juce::File settingsPath;
};

// Keeps each call as "name=value" in order of arrival, so a repeated or unwanted notification
// shows up as an extra entry.
class RecordingListener final : public cmn::SettingsFile::Listener
{
public:
    void settingChanged(const juce::String& name, const juce::var& value) override
    {
        changes.add(name + "=" + value.toString());
    }
    juce::StringArray changes;
};
}

TEST_F(SettingsFileTest, MissingFileIsCreatedWithDefaultsAndNoBackup)
{
    cmn::SettingsFile settings(settingsPath);

    EXPECT_EQ(settings.getLoadOutcome(), cmn::SettingsFile::LoadOutcome::newFile);
    // No messages have been pumped yet, so the constructor itself must have written the file.
    ASSERT_TRUE(settingsPath.existsAsFile());
    EXPECT_FALSE(backup().exists());

    const auto xml = juce::parseXML(settingsPath);
    ASSERT_TRUE(cmn::SettingsFile::isValidDocument(xml.get()));
    // The fallback of -1 tells a missing attribute from a stored 0.
    EXPECT_EQ(xml->getIntAttribute("view_mode", -1), 0);
    EXPECT_DOUBLE_EQ(xml->getDoubleAttribute("view_scale"), 1.0);
    EXPECT_EQ(xml->getStringAttribute("theme_name"), "Default");
    EXPECT_EQ(xml->getStringAttribute("default_font"), "Inter");
    EXPECT_TRUE(xml->getBoolAttribute("show_all_audio_device_rates"));
    EXPECT_EQ(xml->getChildByName("Colours")->getNumChildElements(), 3);
    EXPECT_EQ(xml->getChildByName("ActiveThemes")->getStringAttribute("second"), "Dark");

    const auto text = settingsPath.loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // With each CRLF pair removed, a newline can remain only where a line ended without a carriage
    // return: "a\r\nb\n" would leave "ab\n".
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\n'));
}

TEST_F(SettingsFileTest, ValidFileIsKeptAndCopiedToTheBackup)
{
    const auto original
        = settingsDocument(validChildren + "<AdvState x=\"1\"/>", "theme_name=\"Dark\" view_scale=\"1.25\"");
    write(settingsPath, original);

    cmn::SettingsFile settings(settingsPath);

    EXPECT_EQ(settings.getLoadOutcome(), cmn::SettingsFile::LoadOutcome::loaded);
    // The backup is the text as it was read, not a fresh copy of the document after defaults such
    // as the built-in themes were filled in.
    EXPECT_EQ(backup().loadFileAsString(), original);
    EXPECT_EQ(settings.getString("theme_name"), "Dark");
    EXPECT_FLOAT_EQ(settings.getFloat("view_scale", 0.0f), 1.25f);
    EXPECT_EQ(settings.getRoot().getChildWithName("RecentPaths").getProperty("last").toString(), "/music");
}

TEST_F(SettingsFileTest, DamagedFileIsQuarantinedAndTheBackupTakesOver)
{
    // In order: an unknown fourth child, the right children in the wrong order, a missing child,
    // the wrong root tag, and text that does not parse.
    const juce::String damaged[] = {
        settingsDocument(validChildren + "<Extra/>"),
        settingsDocument("<Colours/><RecentPaths/><ActiveThemes/>"),
        settingsDocument("<RecentPaths/><Colours/>"),
        "<Settings><RecentPaths/><Colours/><ActiveThemes/></Settings>",
        "not xml at all",
    };

    for (const auto& text : damaged)
    {
        // Without this, the ".settings_damaged_1" of the round before would still be there and
        // this round's file would move on to "_2".
        folder.deleteRecursively();
        write(settingsPath, text);
        write(backup(), settingsDocument(validChildren, "theme_name=\"Dark\""));
        // A name already taken: the next numbered one is used.
        write(quarantined(), "older damage");

        cmn::SettingsFile settings(settingsPath);

        EXPECT_EQ(settings.getLoadOutcome(), cmn::SettingsFile::LoadOutcome::restoredFromBackup) << text;
        EXPECT_EQ(settingsPath.getSiblingFile(".settings_damaged_1").loadFileAsString(), text);
        EXPECT_EQ(quarantined().loadFileAsString(), "older damage");
        EXPECT_EQ(settings.getString("theme_name"), "Dark") << text;
        // The damaged file has been moved away, so a valid document must have been written in its
        // place during the load.
        EXPECT_TRUE(cmn::SettingsFile::isValidDocument(juce::parseXML(settingsPath).get())) << text;
    }
}

TEST_F(SettingsFileTest, DamagedFileAndBackupStartFromDefaults)
{
    write(settingsPath, settingsDocument("<RecentPaths/>", "theme_name=\"Dark\""));
    // This backup parses as XML but has none of the required children, so it is refused as well
    // and only the defaults are left.
    write(backup(), "<GlobalSettings/>");

    cmn::SettingsFile settings(settingsPath);

    EXPECT_EQ(settings.getLoadOutcome(), cmn::SettingsFile::LoadOutcome::startedEmpty);
    EXPECT_TRUE(quarantined().existsAsFile());
    // The "Dark" in the damaged file is not carried over, although that attribute could be read.
    EXPECT_EQ(settings.getString("theme_name"), "Default");
    EXPECT_TRUE(cmn::SettingsFile::isValidDocument(juce::parseXML(settingsPath).get()));
}

TEST_F(SettingsFileTest, LoadNormalisesValuesAndThemes)
{
    const auto colours = "<Colours>"
                         "<Theme theme_name=\"Dark\" cr01=\"00000000\" cr02=\"ff123456\"/>"
                         "<Theme theme_name=\"Mine\" cr01=\"ff010203\"/>"
                         "</Colours>";
    write(settingsPath, settingsDocument("<RecentPaths/>" + juce::String(colours) + "<ActiveThemes/>",
                            "view_scale=\"\" theme_name=\"Light\""));

    cmn::SettingsFile settings(settingsPath);

    // An empty scale becomes 1.0, not the 0.0 passed as fallback, so the value was put right in
    // the document itself.
    EXPECT_DOUBLE_EQ(settings.getDouble("view_scale", 0.0), 1.0);
    EXPECT_EQ(settings.getString("theme_name"), "Default");

    const auto dark = settings.getThemeTree("Dark");
    // The stored "00000000" gives way to the theme's own colour, while the usable cr02 beside it
    // is kept.
    EXPECT_EQ(dark.getProperty("cr01").toString(), "ff191919");
    EXPECT_EQ(dark.getProperty("cr02").toString(), "ff123456");
    // A missing property would also read as an empty string, so its presence is checked
    // separately.
    EXPECT_TRUE(dark.hasProperty("highlight_syntax"));
    EXPECT_EQ(dark.getProperty("highlight_syntax").toString(), "");

    // A theme that is not built in keeps its colour and still gets the properties it lacks. Here
    // highlight_syntax becomes true, where Dark gets an empty value.
    const auto mine = settings.getThemeTree("Mine");
    EXPECT_EQ(mine.getProperty("cr01").toString(), "ff010203");
    EXPECT_EQ(mine.getProperty("connection_style").toString(), "1");
    EXPECT_FALSE(settings.getBool("straight_connections"));
    EXPECT_EQ(static_cast<bool>(mine.getProperty("highlight_syntax")), true);

    // The built-in themes the file lacked are appended after the stored ones.
    const auto themes = settings.getColoursTree();
    // Two stored themes plus Default and Light make four; Dark was already stored and must not be
    // added a second time.
    ASSERT_EQ(themes.getNumChildren(), 4);
    EXPECT_EQ(themes.getChild(2).getProperty("theme_name").toString(), "Default");
    EXPECT_EQ(themes.getChild(3).getProperty("theme_name").toString(), "Light");
}

TEST_F(SettingsFileTest, ChangesNotifyAtOnceAndAreSavedOnceLater)
{
    cmn::SettingsFile settings(settingsPath);
    RecordingListener listener;
    settings.addListener(&listener);
    // Adding the same listener twice must count once and a null one must be ignored, or the list
    // checked below would hold doubles or the test would crash.
    settings.addListener(&listener);
    settings.addListener(nullptr);

    settings.setProperty("view_mode", 1);
    settings.setRecentPath("presets", "/home/me/presets");
    // Neither the empty name nor the repeated view_mode below may notify, which leaves two entries
    // from four calls.
    settings.setRecentPath("", "/ignored");
    settings.setProperty("view_mode", 1);

    EXPECT_EQ(listener.changes, juce::StringArray({ "view_mode=1", "presets=/home/me/presets" }));
    // Until messages are pumped, the change exists only in memory.
    EXPECT_FALSE(settingsPath.loadFileAsString().contains("/home/me/presets"));

    obx::test::pumpMessages();

    const auto xml = juce::parseXML(settingsPath);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getIntAttribute("view_mode"), 1);
    EXPECT_EQ(xml->getChildByName("RecentPaths")->getStringAttribute("presets"), "/home/me/presets");
    EXPECT_FALSE(xml->getChildByName("RecentPaths")->hasAttribute(""));
    // The listener was declared after the settings and is destroyed before them, so it has to be
    // taken off the list first.
    settings.removeListener(&listener);
}

TEST_F(SettingsFileTest, DamagedFileThatCannotBeMovedAsideIsNeverOverwritten)
{
    const auto damaged = settingsDocument(validChildren + "<Extra/>", "theme_name=\"Light\"");
    const auto good = settingsDocument(validChildren, "theme_name=\"Dark\"");
    write(settingsPath, damaged);
    write(backup(), good);
    // The quarantine name is held by a folder with contents: the file can be neither moved nor
    // copied there.
    write(quarantined().getChildFile("other"), "someone else's");

    cmn::SettingsFile settings(settingsPath);

    // The values come from the backup here too, but the outcome differs from restoredFromBackup
    // because the damaged file is still in its place.
    EXPECT_EQ(settings.getLoadOutcome(), cmn::SettingsFile::LoadOutcome::damagedFileKept);
    EXPECT_EQ(settings.getString("theme_name"), "Dark");
    // This change can live only in memory: both the delayed save and the explicit save() must
    // leave the two files as they were.
    settings.setProperty("view_mode", 1);
    obx::test::pumpMessages();
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(settingsPath.loadFileAsString(), damaged);
    EXPECT_EQ(backup().loadFileAsString(), good);
}

TEST_F(SettingsFileTest, ReloadLeavesTheNextChangeToBeSaved)
{
    // A reload skips saving what it has just read, and only that: the next change of the
    // document is written, whether the reload changed anything or not.
    for (const bool fileChanged : { false, true })
    {
        folder.deleteRecursively();
        cmn::SettingsFile settings(settingsPath);
        // Children without trees of their own: a reload of the same file replaces nothing.
        settings.getColoursTree().removeAllChildren(nullptr);
        // Lets the removal of the themes be saved, so that memory and file agree before the
        // reloads.
        obx::test::pumpMessages();
        settings.reload(); // the first reload after a change of this process only forgets it
        if (fileChanged)
            write(settingsPath, settingsPath.loadFileAsString().replace("Default", "Dark"));

        settings.reload();
        EXPECT_EQ(settings.getString("theme_name"), fileChanged ? "Dark" : "Default");
        // The value 2 differs from the default 0, so this is a real change that needs a save.
        settings.setProperty("view_mode", 2);
        obx::test::pumpMessages();

        const auto xml = juce::parseXML(settingsPath);
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getIntAttribute("view_mode"), 2)
            << (fileChanged ? "after a changing reload" : "after an idle reload");
    }
}

TEST_F(SettingsFileTest, FailedSaveLeavesFileAndBackupIntact)
{
    write(settingsPath, settingsDocument(validChildren));
    cmn::SettingsFile settings(settingsPath);
    // Any save still due after the load has to run before the reference contents are taken.
    obx::test::pumpMessages();
    const auto fileBefore = settingsPath.loadFileAsString();
    const auto backupBefore = backup().loadFileAsString();

    // 200000 characters cannot fit under the limit of 32768 bytes set below, so the write must
    // fail.
    settings.setRecentPath("huge", juce::String::repeatedString("x", 200000));

    bool saved = true;
    {
        obx::test::ScopedFileSizeLimit limit(32768);
        ASSERT_TRUE(limit.isActive());
        saved = settings.save();
    }

    EXPECT_FALSE(saved);
    EXPECT_EQ(settingsPath.loadFileAsString(), fileBefore);
    EXPECT_EQ(backup().loadFileAsString(), backupBefore);
    // The settings file and its backup make two; a temporary file left by the failed save would be
    // a third.
    EXPECT_EQ(settingsPath.getParentDirectory().findChildFiles(juce::File::findFiles, false).size(), 2);
}

TEST(SettingsFileShared, OneDocumentWhileHeldAndANewOneAfterwards)
{
    auto first = cmn::SettingsFile::getSharedInstance();
    auto second = cmn::SettingsFile::getSharedInstance();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getFile(), cmn::settingsFileLocation());

    // The weak pointer watches the document without keeping it alive. It expires only if
    // getSharedInstance() holds no owning reference of its own.
    std::weak_ptr<cmn::SettingsFile> watcher = first;
    first.reset();
    second.reset();
    EXPECT_TRUE(watcher.expired());
    EXPECT_NE(cmn::SettingsFile::getSharedInstance(), nullptr);
}

TEST(SettingsFileWithoutLocation, WorksInMemoryAndWritesNothing)
{
    // The braces matter: with parentheses this line would declare a function instead of an object.
    cmn::SettingsFile settings { juce::File() };
    EXPECT_EQ(settings.getLoadOutcome(), cmn::SettingsFile::LoadOutcome::notLoaded);
    EXPECT_EQ(settings.getString("default_font"), "Inter");
    EXPECT_FALSE(settings.save());
}
