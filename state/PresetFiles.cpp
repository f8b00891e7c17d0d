/*
 * Derives a repeatable uid from a text with MD5, and judges uids and preset file names by their
 * characters alone, without touching the disk.
 */
#include "state/PresetFiles.h"

#include <juce_cryptography/juce_cryptography.h>

namespace cmn
{
juce::String makePresetUid(const juce::String& text)
{
    const auto salted = text + "_kofrwynd";
    const auto hex = juce::MD5(salted.toUTF8()).toHexString().toUpperCase();
    return "{" + hex.substring(0, 8) + "-" + hex.substring(8, 12) + "-" + hex.substring(12, 16) + "-"
           + hex.substring(16, 20) + "-" + hex.substring(20, 32) + "}";
}

bool isPresetUidForm(const juce::String& text)
{
    if (text.length() != 38 || ! text.startsWithChar('{') || ! text.endsWithChar('}'))
        return false;

    for (int i = 1; i < 37; ++i)
    {
        const auto c = text[i];
        // The brace takes index 0, so the dashes fall at 1 + 8 = 9, then at 14, 19 and 24.
        if (i == 9 || i == 14 || i == 19 || i == 24)
        {
            if (c != '-')
                return false;
        }
        else if (! ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
        {
            return false;
        }
    }
    return true;
}

bool isPresetFileName(const juce::String& fileName, const juce::String& presetExtension)
{
    // An empty extension would match every name, so it is refused.
    return presetExtension.isNotEmpty() && fileName.endsWithIgnoreCase(presetExtension);
}
}
