#pragma once

#include <juce_graphics/juce_graphics.h>

namespace cmn
{
// Two-pass stack blur of a single-channel image in place: each pass is a triangle kernel of
// radius r (clamped to 1..254) with edge pixels repeated; every pass truncates to bytes.
void stackBlurSingleChannel(juce::Image& image, int radius);
}
