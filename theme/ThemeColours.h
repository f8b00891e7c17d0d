#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <unordered_map>

namespace cmn
{
// One row of the colour theme table: the colour id (also used as the look-and-feel colour id),
// the property name in a theme tree, display texts and the ARGB colour of each built-in theme.
struct ThemeColourEntry
{
    int colourId;
    juce::String idString;
    juce::String group;
    juce::String description;
    juce::String lightColour;
    juce::String darkColour;
    juce::String defaultColour;
};

// The built-in themes, in the order their trees are built.
const juce::StringArray& builtInThemeNames();

// The table in row order, and keyed by colour id.
const std::vector<ThemeColourEntry>& themeColourRows();
const std::unordered_map<int, ThemeColourEntry>& themeColourTable();

// The colour string of a row for a built-in theme name ("Default" for an unknown name).
const juce::String& themeColourFor(const ThemeColourEntry& entry, const juce::String& themeName);

// A new "Colours" tree with one "Theme" child per built-in theme, filled from the table.
juce::ValueTree createThemeTrees();

// Process-wide theme state: the current theme name and the two active theme names (entries 0
// and 1, "Default" and "Dark" until the settings document publishes its own). Message thread.
juce::String& currentThemeName();
juce::StringArray& activeThemeNames();
}
