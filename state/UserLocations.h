#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace cmn
{
// The maker and product names as they appear in per-user paths.
inline constexpr const char* makerName = "Brevane";
inline constexpr const char* productFileName = "Brevane-Obsidianox";

// Removes the characters that are unsafe in file names (" # @ , ; : < > * ^ | ? \ /) and turns
// spaces into "_".
juce::String cleanNameForPath(const juce::String& name);

// Options of a per-user file of this product: application name = cleaned product name plus
// nameSuffix, file suffix with a leading ".", folder "Brevane". Only the path is used.
juce::PropertiesFile::Options makePropertiesFileOptions(const juce::String& nameSuffix, const juce::String& fileSuffix);

// Where such a file lives: the per-user application-data folder, the options' folder name, then
// application name plus suffix. An invalid File when the system gives no application-data folder.
juce::File perUserFileFor(const juce::PropertiesFile::Options& options);

// The settings document's file, its backup and the first free quarantine name in its folder.
juce::File settingsFileLocation();
juce::File settingsBackupFor(const juce::File& settingsFile);
juce::File quarantineTargetFor(const juce::File& settingsFile);

// Documents / Brevane / Plugin_Presets / Brevane-Obsidianox. Creates nothing; an invalid File
// when the system gives no Documents folder.
juce::File getPresetRootFolder();
}
