/*
 * Checks the icon constants against written-out code points, first the whole list with its stored
 * form, then the named constants one by one. The list test compares multisets, so a constant that
 * is missing, extra or repeated too often shows up, while the order of the list does not matter.
 */
#include <gtest/gtest.h>

#include "look/IconGlyphs.h"

#include <set>

TEST(IconGlyphs, EightyOneOneCharacterConstantsAtTheTableCodePoints)
{
    const auto& all = cmn::IconGlyphs::all();
    std::multiset<int> codes;
    for (const auto* glyph : all)
    {
        // Stops before the first character is read from a string that may be empty.
        ASSERT_EQ(glyph->length(), 1);
        const int c = int((*glyph)[0]);
        codes.insert(c);
        // Stored as UTF-8: one byte in the ASCII range, two for U+00A1..U+00AC.
        EXPECT_EQ(glyph->getNumBytesAsUTF8(), c < 0x80 ? 1u : 2u) << c;
    }
    // 0x21 is listed twice because two constants share it. The seven values here, 22 and 28 from
    // the next two ranges, and 12 and 12 from the last two make 81.
    std::multiset<int> expected { 0x21, 0x21, 0x39, 0x5a, 0x5d, 0x5e, 0x60 };
    for (int c = 0x22; c <= 0x37; ++c)
        expected.insert(c);
    for (int c = 0x3a; c <= 0x55; ++c)
        expected.insert(c);
    for (int c : { 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x69, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e })
        expected.insert(c);
    for (int c = 0xa1; c <= 0xac; ++c)
        expected.insert(c);
    EXPECT_EQ(all.size(), 81u);
    EXPECT_EQ(codes, expected);
}

TEST(IconGlyphs, UsedIconsStandForTheirCharacters)
{
    using namespace cmn::IconGlyphs;
    struct Case
    {
        const juce::String& glyph;
        const char* character;
    };
    const Case cases[] = { { mainMenu, "!" }, { search, "$" }, { savePreset, "(" }, { savePresetAs, ")" },
        { information, "." }, { undo, "6" }, { redo, "7" }, { resetToDefaults, "9" }, { previous, ";" }, { next, "<" },
        { showFewer, "=" }, { showMore, ">" }, { settingsToggle, "A" }, { audioSettings, "C" }, { message, "G" },
        { question, "H" }, { deletePreset, "L" }, { webLink, "O" }, { stateA, "R" }, { stateB, "T" },
        { syncFirst, "S" }, { syncSecond, "U" }, { windowScale, "e" }, { openPresetFolder, "k" } };
    for (const auto& c : cases)
        EXPECT_EQ(c.glyph, juce::String(c.character));
}
