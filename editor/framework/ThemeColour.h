#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
// A theme colour as the component sees it (its own colour first, then its look's). An id that
// neither knows falls back to the built-in default theme's colour instead of failing mid-paint.
juce::Colour findThemeColour(const juce::Component& component, int colourId);
}
