#pragma once

#include <juce_graphics/juce_graphics.h>

// A new image of the source's format at width x height, resampled with a high-quality filter
// (Mitchell when shrinking, Catmull-Rom when enlarging) over the channels as stored: premultiplied
// ARGB, RGB or a single channel. Any other format, an invalid source or a size <= 0 gives an
// empty image. Large images are resampled in bands on a few threads.
juce::Image resampleImage(const juce::Image& source, int width, int height);

namespace obx::state
{
// The same in a given number of bands (one thread each); any band count gives the same pixels.
juce::Image resampleImageInBands(const juce::Image& source, int width, int height, int bands);
}
