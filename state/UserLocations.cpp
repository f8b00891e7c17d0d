/*
 * Computes the per-user paths of the settings document, its companions and the presets from the
 * platform's folders and the names in the header. When the platform reports no folder the result
 * is an invalid File, which callers must test for. The disk is read only to pick a free quarantine
 * name, and nothing is created or moved here.
 */
#include "state/UserLocations.h"

#include "platform/UserFolders.h"

namespace cmn
{
juce::String cleanNameForPath(const juce::String& name)
{
    // "A/B: C" loses the slash and the colon, then becomes "AB_C".
    return name.removeCharacters("\"#@,;:<>*^|?\\/").replaceCharacter(' ', '_');
}

juce::PropertiesFile::Options makePropertiesFileOptions(const juce::String& nameSuffix, const juce::String& fileSuffix)
{
    juce::PropertiesFile::Options options;
    options.applicationName = cleanNameForPath(productFileName) + nameSuffix;
    options.filenameSuffix = fileSuffix.startsWithChar('.') ? fileSuffix : "." + fileSuffix;
    options.folderName = cleanNameForPath(makerName);
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

juce::File perUserFileFor(const juce::PropertiesFile::Options& options)
{
    const auto base = obx::platform::applicationDataFolder();
    if (base == juce::File())
        return {};
    return base.getChildFile(options.folderName).getChildFile(options.applicationName + options.filenameSuffix);
}

juce::File settingsFileLocation()
{
    return perUserFileFor(makePropertiesFileOptions("_plugin", ".config"));
}

juce::File settingsBackupFor(const juce::File& settingsFile)
{
    // The suffix follows the whole name, so the backup lies beside its file.
    return juce::File(settingsFile.getFullPathName() + "_bak");
}

juce::File quarantineTargetFor(const juce::File& settingsFile)
{
    const auto folder = settingsFile.getParentDirectory();
    auto target = folder.getChildFile(".settings_damaged");
    // With ".settings_damaged" and ".settings_damaged_1" taken, the loop ends at
    // ".settings_damaged_2".
    for (int number = 1; target.existsAsFile(); ++number)
        target = folder.getChildFile(".settings_damaged_" + juce::String(number));
    return target;
}

juce::File getPresetRootFolder()
{
    const auto documents = obx::platform::documentsFolder();
    if (documents == juce::File())
        return {};
    return documents.getChildFile(cleanNameForPath(makerName))
        .getChildFile("Plugin_Presets")
        .getChildFile(cleanNameForPath(productFileName));
}
}
