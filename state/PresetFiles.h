#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
// The uid of the built-in default state; the processor's default parameter state and the
// preset list's default entry carry it.
inline constexpr const char* defaultPresetUid = "{5E0B1C7A-93D2-4F6B-A18E-2C47D90F3B65}";

// Sub-folders of the preset root folder.
inline constexpr const char* factoryPresetFolderName = "Factory";
inline constexpr const char* userPresetFolderName = "User";

// The braced upper-case uid of a preset file, derived from its full path:
// MD5 of the UTF-8 text followed by "_kofrwynd", as 8-4-4-4-12 upper-case hex digits.
juce::String makePresetUid(const juce::String& text);

// Whether a text has the uid form: "{", 8-4-4-4-12 upper-case hexadecimal digits, "}".
bool isPresetUidForm(const juce::String& text);

// Whether a file name ends with the preset extension, ignoring letter case.
bool isPresetFileName(const juce::String& fileName, const juce::String& presetExtension);
}
