#pragma once

#include "look/ShadowRenderer.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace cmn
{
// 32-bit FNV-1a of a text's bytes: the key under which a named shadow is cached.
constexpr std::uint32_t fnv1aHash(const char* text) noexcept
{
    std::uint32_t hash = 0x811c9dc5u;
    for (; *text != 0; ++text)
    {
        hash ^= static_cast<std::uint32_t>(static_cast<unsigned char>(*text));
        hash *= 16777619u;
    }
    return hash;
}

constexpr int shadowKey(const char* name) noexcept
{
    return static_cast<int>(fnv1aHash(name));
}

// The process-wide cache of drop shadows, one renderer per key, never evicted; JUCE deletes it
// at shutdown. Message thread.
class StackShadow : public juce::DeletedAtShutdown
{
public:
    ~StackShadow() override;

    // Draws the shadow of path on g with the renderer cached under key (a new default one when
    // the key is new), after giving layer 0 this colour, offset, radius and no spread.
    static void drawShadow(
        int key, juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset);

    // The renderer cached under key, or nullptr (also when no cache exists yet).
    static const ShadowRenderer* findRenderer(int key);

private:
    StackShadow() = default;
    static StackShadow* getInstance();

    std::unordered_map<int, std::unique_ptr<ShadowRenderer>> renderers;
};
}
