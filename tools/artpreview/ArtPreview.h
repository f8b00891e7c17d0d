#pragma once

#include "RackGeometry.h"

namespace obx::art
{
// The rack views as the product editor shows them, without a display: the view's photograph
// resampled to scale 0.5, and every control of the view drawn through the image cache and its
// film strip at its rectangle.
enum class RackView
{
    fullRack = 0,
    amp = 1,
    cab = 2,
    stomps = 3
};

struct PreviewState
{
    // 0: amplifier off or bypassed, 1: on, 2: on with the red channel. The sections' lamps are
    // lit (and their knobs on the lit strips) whenever the amplifier is on.
    int ampGlow = 0;
};

// The photograph a view shows in a glow state (resource id).
int photographFor(RackView view, int ampGlow);

// The panel size of a view at scale 0.5.
juce::Rectangle<int> panelBounds(RackView view);

// Whether a control is part of a view.
bool isInView(const RackControl& control, RackView view);

// The frame a preview knob is turned to (spread over the scale so the pointers differ).
int previewKnobFrame(int controlIndex, int frameCount);

juce::Image renderRackView(const RackGeometry& geometry, RackView view, PreviewState state);

juce::String viewName(RackView view);
}
