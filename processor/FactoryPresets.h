#pragma once

#include <array>
#include <juce_core/juce_core.h>

// The twenty factory presets, embedded as product resources 19 to 38, each one complete preset
// file. They are written into the "Factory" folder under the preset root folder; a file that is
// already there, also one the user changed, is never overwritten, and one the user deleted is
// written again at the next installation.
struct FactoryPreset
{
    const char* fileName; // before the extension
    int resourceId;
};

// In writing order.
const std::array<FactoryPreset, 20>& factoryPresetTable();

// Writes every factory preset that is missing from root/"Factory", creating that folder when
// needed. Nothing is written when the folder cannot be made.
void installFactoryPresets(const juce::File& presetRootFolder);

// Writes one preset file into folder unless a file of that name exists. The file appears only
// complete: its bytes go to a temporary file that is checked before it takes the file's place,
// so a failed write (disk full, no access) leaves no file rather than a truncated one.
// Returns whether the file was written.
bool installFactoryPreset(const juce::File& folder, const juce::String& fileName, int resourceId);
