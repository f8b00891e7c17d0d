/*
 * Calls findColour when the component or its look has the id specified, and otherwise reads the
 * "Default" entry of the theme table, with black for ids outside that table.
 */
#include "editor/framework/ThemeColour.h"

#include "theme/ThemeColours.h"

namespace cmn
{
juce::Colour findThemeColour(const juce::Component& component, int colourId)
{
    if (component.isColourSpecified(colourId) || component.getLookAndFeel().isColourSpecified(colourId))
        return component.findColour(colourId);

    jassertfalse; // a theme colour id that no theme defines
    const auto& table = themeColourTable();
    if (auto row = table.find(colourId); row != table.end())
        return juce::Colour::fromString(themeColourFor(row->second, "Default"));
    return juce::Colours::black;
}
}
