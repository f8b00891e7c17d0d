#pragma once

#include <juce_graphics/juce_graphics.h>

// Replaces the path by its copy with rounded corners, as juce::Path::createPathWithRoundedCorners
// makes it: each corner between two line segments is cut back by min(radius / segment length,
// 0.5) of both segments and joined by a quadratic through the corner. Paths of lines only (every
// path drawn by the spectrum view) are rebuilt in storage kept per thread, so a steady drawing
// thread allocates nothing; other paths go through JUCE. Room for 5 floats per point is reserved.
// An empty path stays empty.
void roundPathCorners(juce::Path& path, float radius, int numPoints);
