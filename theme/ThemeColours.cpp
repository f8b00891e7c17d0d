/*
 * Keeps the built-in colour themes in one table and serves it in three shapes: rows in order, a
 * map keyed by colour id, and value trees with one property per row. The rows are built at load
 * time and the map is copied from them, while the trees are built afresh on each call through
 * themeColourFor. The current and active theme names are separate mutable state that these lookups
 * do not consult.
 */
#include "theme/ThemeColours.h"

namespace cmn
{
namespace
{
// Both ids of a row must be unique: a second row with the same id string would overwrite the first
// one's property in every theme tree, and a second row with the same colour id would be left out
// of the map.
std::vector<ThemeColourEntry> makeRows()
{
    // id string, colour id, group, description, Default, Dark, Light
    struct Row
    {
        const char* idString;
        int colourId;
        const char* group;
        const char* description;
        const char* defaultColour;
        const char* darkColour;
        const char* lightColour;
    };
    static const Row rows[] = {
        { "cr01", 0, "Toolbar", "Toolbar background", "ff333333", "ff191919", "ffebebeb" },
        { "cr02", 5, "Toolbar", "Outline", "ff393939", "ff2f2f2f", "ffdfdfdf" },
        { "cr03", 1, "Toolbar", "Toolbar text", "ffe4e4e4", "ffe1e1e1", "ff373737" },
        { "cr04", 4, "Toolbar", "Toolbar hover", "ff424242", "ff282828", "ffe0e0e0" },
        { "cr05", 2, "Toolbar", "Toolbar active text", "ff72aedf", "ff42a2c8", "ff007aff" },
        { "cr06", 3, "Toolbar", "Toolbar accented text", "ffff0000", "ffff0000", "ffff0000" },
        { "cr07", 6, "Toolbar", "Selected tab background", "ff494949", "ff2e2e2e", "ffe0e0e0" },
        { "cr08", 36, "Popup Menu", "Popup menu background", "ff333333", "ff191919", "ffe8e8e8" },
        { "cr09", 37, "Popup Menu", "Popup menu background active", "ff72aedf", "ff282828", "ffdcdcdc" },
        { "cr10", 38, "Popup Menu", "Popup menu text", "ffe4e4e4", "ffe1e1e1", "ff373737" },
        { "cr11", 16, "Popup Menu", "Popup menu outline", "ff393939", "ff393939", "ffd0d0d0" },
        { "cr12", 23, "Other", "Dialog background", "ff3b3b3b", "ff191919", "ffebebeb" },
        { "cr13", 42, "Other", "Text editor caret", "ff72aedf", "ff42a2c8", "ff007aff" },
        { "cr14", 39, "Other", "Scrollbar thumb", "ffa9a9a9", "ff7f7f7f", "ffa9a9a9" },
        { "cr15", 30, "Properties Panel", "Panel background", "ff4f4f4f", "ff2c2c2c", "fff7f7f7" },
        { "cr16", 31, "Properties Panel", "Panel foreground", "ff3f3f3f", "ff1f1f1f", "fffdfdfd" },
        { "cr17", 32, "Properties Panel", "Panel text", "ffe4e4e4", "ffe1e1e1", "ff373737" },
        { "cr18", 33, "Properties Panel", "Panel background active", "ff525252", "ff373737", "ffececec" },
        { "cr21", 27, "Level Meter", "Level meter active", "ff72aedf", "ff42a2c8", "ff007aff" },
        { "cr22", 28, "Level Meter", "Level meter track", "ff494949", "ff2e2e2e", "ffe1e1e1" },
        { "cr23", 29, "Level Meter", "Level meter thumb", "ffe4e4e4", "ffe3e3e3", "ff9a9a9a" },
        { "cr24", 7, "Canvas", "Canvas background", "ff4d4d4d", "ff232323", "fffafafa" },
        { "cr25", 8, "Canvas", "Canvas text", "ffe5e5e5", "ffe1e1e1", "ff4d4d4d" },
    };

    std::vector<ThemeColourEntry> entries;
    // The initialiser is positional, and the entry holds light, dark, default where the row holds
    // default, dark, light. All three are strings, so a swapped pair would still compile and give
    // one theme another's colours.
    for (const auto& row : rows)
        entries.push_back({ row.colourId, row.idString, row.group, row.description, row.lightColour, row.darkColour,
            row.defaultColour });
    return entries;
}

// Built when the library loads, before any look-and-feel exists.
const std::vector<ThemeColourEntry> rowsInOrder = makeRows();

// Must stay below rowsInOrder: objects in one source file are initialised in order of definition,
// so placed above it this would read a vector not yet constructed.
const std::unordered_map<int, ThemeColourEntry> tableById = [] {
    std::unordered_map<int, ThemeColourEntry> table;
    for (const auto& entry : rowsInOrder)
        table.emplace(entry.colourId, entry);
    return table;
}();
}

const juce::StringArray& builtInThemeNames()
{
    static const juce::StringArray names { "Default", "Dark", "Light" };
    return names;
}

const std::vector<ThemeColourEntry>& themeColourRows()
{
    return rowsInOrder;
}

const std::unordered_map<int, ThemeColourEntry>& themeColourTable()
{
    return tableById;
}

// The result refers into the entry passed in, so that entry must outlive it. Names are compared
// case-sensitively: "dark" gives the default colour.
const juce::String& themeColourFor(const ThemeColourEntry& entry, const juce::String& themeName)
{
    if (themeName == "Dark")
        return entry.darkColour;
    if (themeName == "Light")
        return entry.lightColour;
    return entry.defaultColour;
}

juce::ValueTree createThemeTrees()
{
    juce::ValueTree colours("Colours");
    for (const auto& themeName : builtInThemeNames())
    {
        juce::ValueTree theme("Theme");
        theme.setProperty("theme_name", themeName, nullptr);
        // For example, row cr01 becomes the property "cr01" with "ff333333" in the Default tree
        // and "ff191919" in the Dark one.
        for (const auto& entry : rowsInOrder)
            theme.setProperty(entry.idString, themeColourFor(entry, themeName), nullptr);
        colours.appendChild(theme, nullptr);
    }
    return colours;
}

juce::String& currentThemeName()
{
    // Callers get the string itself, so an assignment through the reference changes the name for
    // everyone; no lock guards it.
    static juce::String name { "Default" };
    return name;
}

juce::StringArray& activeThemeNames()
{
    static juce::StringArray names { "Default", "Dark" };
    return names;
}
}
