/*
 * Supplies the compact view's pictures from embedded blocks: each public function passes its own
 * block to one shared decoder, which gives a null image when the block can't be used as stored.
 */
#include "editor/framework/CompactViewPictures.h"

#include "resources/NamedBlocks.h"

namespace cmn::compactview
{
namespace
{
// Decoded once and kept in JUCE's image cache, keyed by the address of the embedded bytes.
juce::Image decoded(const obx::resources::TableEntry& block)
{
    // The cache is handed the bytes as they lie in memory, so a block whose stored and full sizes
    // differ is refused. The meters, faders and bypass button test for a null image before
    // drawing.
    if (block.data == nullptr || block.storedSize != block.fullSize || block.storedSize <= 0)
        return {};
    return juce::ImageCache::getFromMemory(block.data, block.storedSize);
}
}

juce::Image background()
{
    return decoded(obx::resources::blocks::compactBackground);
}

juce::Image faderThumb()
{
    return decoded(obx::resources::blocks::compactVolumeThumb);
}

juce::Image bypassStrip()
{
    return decoded(obx::resources::blocks::compactBypassStrip);
}

juce::Image meterScale()
{
    return decoded(obx::resources::blocks::compactMeterScale);
}

juce::Image meterBar()
{
    return decoded(obx::resources::blocks::compactMeterBar);
}
}
