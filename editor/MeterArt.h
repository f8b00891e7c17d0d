#pragma once

#include <juce_graphics/juce_graphics.h>

namespace cmn
{
// The meter pictures: the bar gradients (540 x 14 from 0x426a02 at the left through 0x76a10d to
// 0xe1b736 at the right, and 14 x 540 running from 0xe1b736 at the top to 0x426a02 at the bottom)
// and the volume slider thumbs (63 x 74 for horizontal faders, 94 x 38 for vertical ones, with
// alpha).
enum class MeterArt
{
    horizontalGradient,
    verticalGradient,
    horizontalThumb,
    verticalThumb
};

// Decoded once from the embedded PNG blocks and kept in JUCE's image cache; any thread.
juce::Image getMeterArt(MeterArt which);
}
