/*
 * Draws shadows through one lazily created cache of renderers. drawShadow finds or makes the
 * renderer for a key, hands the caller's values to its layer 0 and then renders. instanceLock
 * guards the instance pointer.
 */
#include "look/StackShadow.h"

namespace cmn
{
namespace
{
StackShadow* instance = nullptr;
juce::CriticalSection instanceLock;
bool creating = false;
}

StackShadow::~StackShadow()
{
    const juce::ScopedLock guard(instanceLock);
    if (instance == this)
        instance = nullptr;
}

StackShadow* StackShadow::getInstance()
{
    const juce::ScopedLock guard(instanceLock);
    // The lock can be entered again by the same thread, so creating is what stops a nested call
    // during construction from making a second cache. Such a call gets nullptr, and drawShadow
    // then draws nothing.
    if (instance == nullptr && ! creating)
    {
        creating = true;
        instance = new StackShadow();
        creating = false;
    }
    return instance;
}

void StackShadow::drawShadow(
    int key, juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset)
{
    auto* cache = getInstance();
    if (cache == nullptr)
        return;
    auto& slot = cache->renderers[key];
    if (slot == nullptr)
        slot = std::make_unique<ShadowRenderer>(ShadowRenderer::makeDefault());
    slot->setColour(colour);
    slot->setOffset(offset);
    slot->setRadius(radius);
    slot->setSpread(0);
    slot->render(g, path);
}

const ShadowRenderer* StackShadow::findRenderer(int key)
{
    const juce::ScopedLock guard(instanceLock);
    if (instance == nullptr)
        return nullptr;
    const auto found = instance->renderers.find(key);
    return found != instance->renderers.end() ? found->second.get() : nullptr;
}
}
