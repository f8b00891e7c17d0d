#pragma once

#include <juce_graphics/juce_graphics.h>

namespace cmn::compactview
{
// The compact view's embedded pictures, decoded once and kept in JUCE's image cache: the
// 2660 x 605 photograph, the 57 x 96 fader thumb, the 106 x 110 bypass strip (off above on), the
// 68 x 371 meter scale and the 14 x 540 meter bar.
juce::Image background();
juce::Image faderThumb();
juce::Image bypassStrip();
juce::Image meterScale();
juce::Image meterBar();
}
