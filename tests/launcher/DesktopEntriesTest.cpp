/*
 * Compares the desktop entries and icons in the source tree with the settings and file names of
 * the two programs. The application name yields the name of the entry file, the value of its Icon
 * key and the icon files, so renaming a program without renaming these makes the test fail.
 */
#include "launcher/LauncherSettings.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <map>

namespace obx::launcher
{
namespace
{
// Splits at the first "=", so a value may contain more of them. Groups are merged into one map,
// and a repeated key keeps its last value. For an unreadable file lines[0] is an empty string, so
// the check fails without a crash and the map comes back empty.
std::map<juce::String, juce::String> readDesktopEntry(const juce::File& file)
{
    std::map<juce::String, juce::String> keys;
    juce::StringArray lines;
    file.readLines(lines);
    EXPECT_EQ(lines[0], "[Desktop Entry]") << file.getFullPathName();
    for (const auto& line : lines)
        if (line.contains("="))
            keys[line.upToFirstOccurrenceOf("=", false, false)] = line.fromFirstOccurrenceOf("=", false, false);
    return keys;
}

// Each program's desktop entry names the program as it is built and an icon that exists at every
// size the desktop asks for.
TEST(DesktopEntries, NameTheProgramAndAnIconAtEverySize)
{
    const juce::File launcherFolder(juce::String(OBX_SOURCE_DIR) + "/launcher");
    const std::pair<const BuildSettings&, juce::File> programs[] = {
        { launcherSettings, juce::File(OBX_LAUNCHER_PROGRAM) },
        { installerFrontEndSettings, juce::File(OBX_INSTALLER_FRONT_END_PROGRAM) },
    };
    for (const auto& [settings, program] : programs)
    {
        // A name such as "Brevane Sample" becomes "brevane-sample".
        const auto iconName = juce::String(settings.applicationName).toLowerCase().replaceCharacter(' ', '-');
        const auto entry = readDesktopEntry(launcherFolder.getChildFile("desktop/" + iconName + ".desktop"));
        // Stops here on an empty map, since at() throws for a key that is absent.
        ASSERT_FALSE(entry.empty()) << iconName;
        EXPECT_EQ(entry.at("Type"), "Application");
        EXPECT_EQ(entry.at("Name"), settings.applicationName);
        EXPECT_EQ(entry.at("Exec"), program.getFileName().quoted());
        EXPECT_EQ(entry.at("StartupWMClass"), settings.applicationName);
        EXPECT_EQ(entry.at("Icon"), iconName);

        for (const int size : { 16, 32, 48, 256 })
        {
            const auto file = launcherFolder.getChildFile(
                "icons/hicolor/" + juce::String(size) + "x" + juce::String(size) + "/apps/" + iconName + ".png");
            const auto icon = juce::ImageFileFormat::loadFrom(file);
            // An invalid image has no pixels to check, so the test ends at the first one that
            // fails to load.
            ASSERT_TRUE(icon.isValid()) << file.getFullPathName();
            EXPECT_EQ(icon.getWidth(), size) << file.getFullPathName();
            EXPECT_EQ(icon.getHeight(), size) << file.getFullPathName();
            // Transparent corners, an opaque middle: a real icon, not a filled square.
            EXPECT_EQ(icon.getPixelAt(0, 0).getAlpha(), 0) << file.getFullPathName();
            EXPECT_EQ(icon.getPixelAt(size / 2, size / 2).getAlpha(), 255) << file.getFullPathName();
        }
    }
}
}
}
