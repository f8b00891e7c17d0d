#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace cmn
{
// Process-wide cache of text widths per font, so painting does not measure the same text again.
// Texts are keyed by a 32-bit hash; equal hashes share one width. Never evicted; JUCE deletes it
// at shutdown. Message thread only (no lock).
class CachedFontStringWidth : public juce::DeletedAtShutdown
{
public:
    ~CachedFontStringWidth() override;

    static CachedFontStringWidth* getInstance();

    // The first width measured for a font is rounded up to a whole pixel; later ones are exact.
    float getStringWidth(const juce::Font& font, const juce::String& text);

    // FNV-1a of the text's UTF-8 bytes, each byte sign-extended before it is mixed in.
    static std::uint32_t hashText(const juce::String& text);

private:
    CachedFontStringWidth() = default;

    struct Entry
    {
        juce::Font font;
        std::unordered_map<std::uint32_t, float> widths;
    };
    std::vector<Entry> entries;
};
}
