#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace obx::host
{
// The window's pixels as the X server has them (its child windows included, so a plug-in's
// embedded editor shows), read with XGetImage. An invalid image when there is no display or
// window.
juce::Image captureWindow(juce::Component& window);
}
