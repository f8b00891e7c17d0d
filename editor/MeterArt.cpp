/*
 * Maps each meter picture to its embedded PNG block and gets the image through JUCE's image cache,
 * which decodes the bytes on a miss.
 */
#include "editor/MeterArt.h"

#include "resources/NamedBlocks.h"

namespace cmn
{
juce::Image getMeterArt(MeterArt which)
{
    const auto& block = [which]() -> const obx::resources::TableEntry& {
        switch (which)
        {
            case MeterArt::horizontalGradient: return obx::resources::blocks::meterGradientHorizontal;
            case MeterArt::verticalGradient: return obx::resources::blocks::meterGradientVertical;
            case MeterArt::horizontalThumb: return obx::resources::blocks::faderThumbHorizontal;
            // Leads to the final return, which also covers values outside the enum.
            case MeterArt::verticalThumb: break;
        }
        return obx::resources::blocks::faderThumbVertical;
    }();
    return juce::ImageCache::getFromMemory(block.data, block.dataLength);
}
}
