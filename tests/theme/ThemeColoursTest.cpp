/*
 * Pins the built-in theme data in its two forms: the value trees that hold one theme each, and the
 * table keyed by colour ID. Samples of names, colours and descriptions stand for the rest, while
 * the counts and the ID set catch added or dropped entries.
 */
#include <gtest/gtest.h>

#include <set>

#include "theme/ThemeColours.h"

TEST(ThemeColours, TreesHoldTheThreeBuiltInThemesWithEveryColour)
{
    const auto trees = cmn::createThemeTrees();
    ASSERT_EQ(trees.getType().toString(), "Colours");
    ASSERT_EQ(trees.getNumChildren(), 3);

    const char* names[] = { "Default", "Dark", "Light" };
    const char* toolbarBackground[] = { "ff333333", "ff191919", "ffebebeb" };
    const char* levelMeterThumb[] = { "ffe4e4e4", "ffe3e3e3", "ff9a9a9a" };
    for (int i = 0; i < 3; ++i)
    {
        const auto theme = trees.getChild(i);
        EXPECT_EQ(theme.getType().toString(), "Theme");
        EXPECT_EQ(theme.getProperty("theme_name").toString(), names[i]);
        // The theme name plus 23 colours, the same number as the IDs expected of the table in the
        // next test.
        EXPECT_EQ(theme.getNumProperties(), 24) << names[i];
        EXPECT_EQ(theme.getProperty("cr01").toString(), toolbarBackground[i]);
        EXPECT_EQ(theme.getProperty("cr23").toString(), levelMeterThumb[i]);
    }
}

TEST(ThemeColours, TableKeysAreTheFixedColourIds)
{
    const std::set<int> expectedIds { 0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 23, 27, 28, 29, 30, 31, 32, 33, 36, 37, 38, 39,
        42 };
    std::set<int> ids;
    for (const auto& [id, entry] : cmn::themeColourTable())
    {
        ids.insert(id);
        // An entry repeats its own key, and the two must agree. Its property name is "cr" and two
        // more characters, such as "cr13".
        EXPECT_EQ(entry.colourId, id);
        EXPECT_TRUE(entry.idString.startsWith("cr") && entry.idString.length() == 4);
    }
    // Comparing whole sets reports missing IDs as well as unexpected ones.
    EXPECT_EQ(ids, expectedIds);

    const auto& caret = cmn::themeColourTable().at(42);
    EXPECT_EQ(caret.idString, "cr13");
    EXPECT_EQ(caret.description, "Text editor caret");
    EXPECT_EQ(caret.lightColour, "ff007aff");
}
