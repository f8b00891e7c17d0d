#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
class Fonts;

// The look the editor framework draws with, in one place: the shared look every editor holds,
// the themed looks of the controls, and theme colour lookups that never fail while painting.
namespace editorlook
{
using Look = juce::LookAndFeel_V4;

// The process-wide shared look, built when none is alive and freed with its last owner. It keeps
// the shared font table alive. Any thread.
std::shared_ptr<Look> acquireSharedLook();
// The live shared look without keeping it alive; nullptr when nobody holds one.
Look* getSharedLook();
// The font table the shared look holds (nullptr for another look).
std::shared_ptr<Fonts> fontsOf(const juce::LookAndFeel& look);

// A look with the theme named by "theme_name" and the font named by "default_font" in the
// settings document, for controls that keep a look of their own.
std::unique_ptr<Look> createLookWithCurrentTheme();

// Every colour of a theme tree into the look; an invalid tree changes nothing.
void applyThemeTree(juce::LookAndFeel& look, const juce::ValueTree& themeTree);
// "Inter" or empty: the embedded Inter Regular; any other name that system family.
void applyDefaultFont(const juce::String& familyName);
}

// A theme colour as the component sees it (its own colour first, then its look's). An id that
// neither knows falls back to the built-in default theme's colour instead of failing mid-paint.
juce::Colour findThemeColour(const juce::Component& component, int colourId);
}
