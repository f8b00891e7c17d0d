/*
 * Checks how product names and environment variables turn into the settings, backup, preset and
 * quarantine paths. Tests that depend on the environment set their variables through a scoped
 * helper before asking for a path, because the environment is shared by the whole process and has
 * to be put back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "state/UserLocations.h"

namespace
{
// Points one environment variable elsewhere for the lifetime of the object.
class ScopedVariable
{
public:
    // Keeps the pointer, not a copy of the name, so the name must outlive the object, as a string
    // literal does.
    ScopedVariable(const char* nameToUse, const juce::String& value) : name(nameToUse)
    {
        // The old value is copied because setenv may invalidate the pointer from getenv. A
        // variable that was not set leaves previous empty, and the destructor then removes it
        // instead of setting it to "".
        if (const char* old = std::getenv(name))
            previous = old;
        ::setenv(name, value.toRawUTF8(), 1);
    }
    ~ScopedVariable() { previous ? ::setenv(name, previous->c_str(), 1) : ::unsetenv(name); }

private:
    const char* name;
    std::optional<std::string> previous;
};
}

TEST(UserLocations, NamesAreCleanedOfUnsafeCharacters)
{
    EXPECT_EQ(cmn::cleanNameForPath("Brevane-Obsidianox"), "Brevane-Obsidianox");
    // Spaces become underscores and the other special characters are dropped. The "\\n" is a
    // backslash followed by the letter n, so the n stays.
    EXPECT_EQ(cmn::cleanNameForPath("A \"b#c@d,e;f:g<h>i*j^k|l?m\\n/o p"), "A_bcdefghijklmno_p");
}

TEST(UserLocations, SettingsLiveInTheXdgConfigFolderAndPresetsInDocuments)
{
    const juce::File config("/srv/test-config");
    const juce::File documents("/srv/test-documents");
    const ScopedVariable configVariable("XDG_CONFIG_HOME", config.getFullPathName());
    const ScopedVariable documentsVariable("XDG_DOCUMENTS_DIR", documents.getFullPathName());

    const auto settings = cmn::settingsFileLocation();
    EXPECT_EQ(settings, config.getChildFile("Brevane/Brevane-Obsidianox_plugin.config"));
    EXPECT_EQ(cmn::settingsBackupFor(settings).getFileName(), "Brevane-Obsidianox_plugin.config_bak");
    EXPECT_EQ(cmn::getPresetRootFolder(), documents.getChildFile("Brevane/Plugin_Presets/Brevane-Obsidianox"));

    const auto options = cmn::makePropertiesFileOptions("_x", "cfg");
    // The suffix gains its dot here, and "_x" is appended to the product name below.
    EXPECT_EQ(options.filenameSuffix, ".cfg");
    EXPECT_EQ(options.folderName, "Brevane");
    EXPECT_EQ(options.applicationName, "Brevane-Obsidianox_x");
}

TEST(UserLocations, QuarantineTakesTheFirstFreeName)
{
    const auto folder = juce::File::createTempFile("quarantine");
    ASSERT_TRUE(folder.createDirectory());
    const auto settings = folder.getChildFile("s.config");

    EXPECT_EQ(cmn::quarantineTargetFor(settings), folder.getChildFile(".settings_damaged"));
    ASSERT_TRUE(folder.getChildFile(".settings_damaged").create());
    ASSERT_TRUE(folder.getChildFile(".settings_damaged_1").create());
    // With the plain name and "_1" both taken, the count goes on to "_2".
    EXPECT_EQ(cmn::quarantineTargetFor(settings), folder.getChildFile(".settings_damaged_2"));
    folder.deleteRecursively();
}

TEST(UserLocations, NoUsableHomeMeansNoLocationRatherThanTheRoot)
{
    // A root home, a relative config path and an empty documents path are each unusable, so both
    // lookups must return an empty File.
    const ScopedVariable home("HOME", "/");
    const ScopedVariable config("XDG_CONFIG_HOME", "relative");
    const ScopedVariable documents("XDG_DOCUMENTS_DIR", "");

    EXPECT_EQ(cmn::settingsFileLocation(), juce::File());
    EXPECT_EQ(cmn::getPresetRootFolder(), juce::File());
}
