#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
// The build's version description; the numbers come from the version text given to it.
struct PluginVersion
{
    explicit PluginVersion(const juce::String& versionText);

    juce::String makerName { "Brevane" };
    juce::String productName { "Obsidianox" };
    juce::String productTitle { "Obsidianox" };
    juce::String notice { "Guitar amplifier and effects plug-in." };
    juce::String productShortName { "Obsidianox" };
    juce::String text;
    juce::int32 major = 0;
    juce::int32 minor = 0;
    juce::int32 patch = 0;
    juce::String suffix;
};

// This build's version.
inline constexpr const char* buildVersionText = "1.0.0";
}
