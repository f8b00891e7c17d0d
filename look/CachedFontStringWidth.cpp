/*
 * Remembers text widths so that repeated layouts needn't measure again. The shared instance,
 * created on first use, holds a list of fonts, each with a map from a text hash to a width.
 * getStringWidth searches that list for an equal font and measures only on a miss; nothing is ever
 * evicted.
 */
#include "look/CachedFontStringWidth.h"

#include <cmath>

namespace cmn
{
namespace
{
CachedFontStringWidth* instance = nullptr;
}

// Resetting the pointer lets a later getInstance call create a fresh cache.
CachedFontStringWidth::~CachedFontStringWidth()
{
    if (instance == this)
        instance = nullptr;
}

CachedFontStringWidth* CachedFontStringWidth::getInstance()
{
    if (instance == nullptr)
        instance = new CachedFontStringWidth();
    return instance;
}

std::uint32_t CachedFontStringWidth::hashText(const juce::String& text)
{
    std::uint32_t hash = 0x811c9dc5u;
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // The sign extension makes bytes from 0x80 upwards flip the upper 24 bits too, so hashes
        // of non-ASCII text differ from standard FNV-1a.
        hash ^= static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
        hash *= 0x01000193u;
    }
    return hash;
}

float CachedFontStringWidth::getStringWidth(const juce::Font& font, const juce::String& text)
{
    const auto hash = hashText(text);
    for (auto& entry : entries)
    {
        if (entry.font != font)
            continue;
        const auto found = entry.widths.find(hash);
        if (found != entry.widths.end())
            return found->second;
        const float width = font.getStringWidthFloat(text);
        entry.widths.emplace(hash, width);
        return width;
    }
    const float width = std::ceil(font.getStringWidthFloat(text));
    entries.push_back({ font, { { hash, width } } });
    return width;
}
}
