/*
 * Splits a version text at commas and dots, drops empty pieces and stores up to three numbers,
 * leaving the rest 0.
 */
#include "state/PluginVersion.h"

namespace cmn
{
PluginVersion::PluginVersion(const juce::String& versionText) : text(versionText)
{
    juce::StringArray parts;
    parts.addTokens(versionText, ",.", "");
    parts.trim();
    parts.removeEmptyStrings();

    juce::int32* const numbers[] = { &major, &minor, &patch };
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        *numbers[i] = parts[i].getIntValue();
}
}
