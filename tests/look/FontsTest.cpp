/*
 * Checks the font table and the icon font from two sides: through the Fonts calls, by comparing
 * typeface pointers, names and heights, and through the raw font bytes and drawn pixels. The
 * static helpers draw with whichever table is current, so the fixture holds the shared table
 * during a test, and a test that builds its own table makes that one current instead. The icon
 * tests read the character map straight from the resource, then draw glyphs into small images and
 * measure their ink.
 */
#include <gtest/gtest.h>

#include "look/Fonts.h"
#include "look/IconGlyphs.h"
#include "state/BinaryResources.h"

#include <set>

using cmn::Fonts;

namespace
{
// TrueType stores numbers with the high byte first, so each step shifts the value up by eight bits
// and adds the next byte: 0x01 0x2c gives 256 + 44 = 300. The result has room for four bytes, and
// the caller keeps at + bytes within the block. The unsigned cast stops bytes from 0x80 up from
// setting the higher bits.
juce::uint32 be(const juce::MemoryBlock& b, size_t at, int bytes)
{
    juce::uint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(b[at + size_t(i)]);
    return v;
}

// The code points of every format-4 subtable of a TrueType cmap, one set per subtable.
std::vector<std::set<int>> cmapCodePoints(const juce::MemoryBlock& font)
{
    std::vector<std::set<int>> subtables;
    const auto numTables = be(font, 4, 2);
    for (juce::uint32 t = 0; t < numTables; ++t)
    {
        // The directory starts after a 12-byte header, and each 16-byte record holds a tag, a
        // checksum, an offset and a length. Record 2 starts at byte 44, so its offset field is at
        // byte 52.
        const size_t record = 12 + 16 * t;
        if (juce::String(static_cast<const char*>(font.getData()) + record, 4) != "cmap")
            continue;
        const size_t cmap = be(font, record + 8, 4);
        const auto count = be(font, cmap + 2, 2);
        for (juce::uint32 s = 0; s < count; ++s)
        {
            // An encoding record takes 8 bytes after the 4-byte cmap header. Its last four bytes
            // give the subtable's offset from the start of the cmap table, not of the file.
            const size_t sub = cmap + be(font, cmap + 4 + 8 * s + 4, 4);
            if (be(font, sub, 2) != 4)
            {
                ADD_FAILURE() << "cmap subtable of format " << be(font, sub, 2);
                continue;
            }
            // The header stores twice the segment count. The start codes follow the end codes
            // after two bytes of padding: with 3 segments the ends are at 14 and the starts at 14
            // + 6 + 2 = 22.
            const auto segments = be(font, sub + 6, 2) / 2;
            const size_t ends = sub + 14, starts = ends + 2 * segments + 2;
            std::set<int> codes;
            for (juce::uint32 i = 0; i < segments; ++i)
            {
                // Both ends of a segment are inclusive. Format 4 closes with a segment at 0xffff
                // that stands for no character, so that value is dropped.
                const auto start = int(be(font, starts + 2 * i, 2)), end = int(be(font, ends + 2 * i, 2));
                for (int c = start; c <= end; ++c)
                    if (c != 0xffff)
                        codes.insert(c);
            }
            subtables.push_back(codes);
        }
    }
    return subtables;
}

const std::vector<juce::juce_wchar> usedGlyphs { 0x21, 0x24, 0x28, 0x29, 0x2e, 0x36, 0x37, 0x39, 0x3b, 0x3c, 0x3d, 0x3e,
    0x41, 0x43, 0x47, 0x48, 0x4c, 0x4f, 0x52, 0x53, 0x54, 0x55, 0x65, 0x6b };

// Draws one white glyph on a transparent image, so alpha alone tells where the ink is. The height
// of -1 leaves the size to the helper, which picks 20 for this area.
juce::Image drawIcon(juce::juce_wchar c)
{
    juce::Image image(juce::Image::ARGB, 24, 24, true);
    juce::Graphics g(image);
    Fonts::drawIcon(g, juce::String::charToString(c), { 0, 0, 24, 24 }, juce::Colours::white, -1);
    return image;
}

class FontsTest : public testing::Test
{
protected:
    // Holding the pointer keeps the shared table alive until the test ends.
    std::shared_ptr<Fonts> fonts = Fonts::getSharedInstance();
};
}

TEST_F(FontsTest, TableHoldsTheSixTypefaces)
{
    ASSERT_EQ(Fonts::getCurrent(), fonts.get());
    for (int slot = 0; slot < Fonts::numSlots; ++slot)
        EXPECT_NE(fonts->getTypeface(slot), nullptr) << slot;
    // The default slot starts out with the regular typeface. Regular and bold share the family
    // name, so their pointers are compared to tell them apart.
    EXPECT_EQ(fonts->getTypeface(Fonts::defaultSlot), fonts->getTypeface(Fonts::regularSlot));
    EXPECT_EQ(fonts->getRegularFont().getTypefaceName(), "Inter");
    EXPECT_EQ(fonts->getBoldFont().getTypefacePtr()->getName(), "Inter");
    EXPECT_NE(fonts->getBoldFont().getTypefacePtr(), fonts->getRegularFont().getTypefacePtr());
    EXPECT_EQ(fonts->getTabularFont().getTypefaceName(), "Inter Tabular");
    EXPECT_EQ(fonts->getIconFont().getTypefaceName(), "Obsidianox Icons");
    EXPECT_EQ(Fonts::getSharedInstance(), fonts); // one shared table while it lives
}

// Text styles, icon heights, and which table the helpers draw with.
TEST_F(FontsTest, StylesHeightsAndTheCurrentTable)
{
    const auto defaultName = juce::Font().getTypefaceName();
    struct StyleCase
    {
        int style;
        int slot; // -1: JUCE's default font
    };
    for (const auto& c :
        { StyleCase { 0, Fonts::defaultSlot }, StyleCase { 1, Fonts::boldSlot }, StyleCase { 2, Fonts::semiBoldSlot },
            StyleCase { 3, Fonts::tabularSlot }, StyleCase { 4, -1 }, StyleCase { -1, -1 } })
    {
        SCOPED_TRACE(c.style);
        const auto font = Fonts::getStyleFont(c.style);
        if (c.slot < 0)
            EXPECT_EQ(font.getTypefaceName(), defaultName);
        else
            EXPECT_EQ(font.getTypefacePtr(), fonts->getTypeface(c.slot));
        // A style chooses the typeface and leaves the height at JUCE's default.
        EXPECT_EQ(font.getHeight(), juce::Font().getHeight());
    }

    juce::Image image(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(image);
    struct IconCase
    {
        int height;
        int areaHeight;
        float expected;
    };
    // A negative height means five sixths of the area's height: 24 gives 20 and 36 gives 30. Zero
    // ends at 0.1, the smallest height a JUCE font takes, and 17 is used as it is.
    for (const auto& c : { IconCase { -1, 24, 20.0f }, IconCase { 0, 24, 0.1f }, IconCase { 17, 24, 17.0f },
             IconCase { -5, 36, 30.0f } })
    {
        Fonts::drawIcon(g, cmn::IconGlyphs::mainMenu, { 0, 0, 30, c.areaHeight }, juce::Colours::red, c.height);
        EXPECT_FLOAT_EQ(g.getCurrentFont().getHeight(), c.expected) << c.height;
        EXPECT_EQ(g.getCurrentFont().getTypefacePtr(), fonts->getTypeface(Fonts::iconSlot));
    }
    Fonts::drawText(g, "x", { 0, 0, 40, 20 }, juce::Colours::red, 99, juce::Justification::left);
    EXPECT_FLOAT_EQ(g.getCurrentFont().getHeight(), 15.0f);
    Fonts::drawSmallText(g, "x", { 0, 0, 40, 20 }, juce::Colours::red, 99, juce::Justification::left);
    EXPECT_FLOAT_EQ(g.getCurrentFont().getHeight(), 14.0f);
    Fonts::drawStyledText(g, "x", 0, 0, 40, 20, juce::Colours::red, Fonts::styleBold, 18, juce::Justification::left);
    EXPECT_EQ(g.getCurrentFont().getTypefacePtr(), fonts->getTypeface(Fonts::boldSlot));
    EXPECT_FLOAT_EQ(g.getCurrentFont().getHeight(), 18.0f);

    {
        // A second table becomes current; when it goes, the helpers fall back to JUCE's default
        // font rather than use a table that is gone.
        Fonts second;
        EXPECT_EQ(Fonts::getCurrent(), &second);
        Fonts::applyTextStyle(g, juce::Colours::red, Fonts::styleTabular, 12.0f);
        EXPECT_EQ(g.getCurrentFont().getTypefacePtr(), second.getTypeface(Fonts::tabularSlot));
    }
    // The fixture's table is still alive, but it does not become current again.
    EXPECT_EQ(Fonts::getCurrent(), nullptr);
    Fonts::drawText(g, "x", { 0, 0, 40, 20 }, juce::Colours::red, 0, juce::Justification::left);
    EXPECT_EQ(g.getCurrentFont().getTypefaceName(), defaultName);
    // The height rule needs no table: an area of 24 still gives 20.
    Fonts::drawIcon(g, cmn::IconGlyphs::mainMenu, { 0, 0, 24, 24 }, juce::Colours::red, -1);
    EXPECT_FLOAT_EQ(g.getCurrentFont().getHeight(), 20.0f);
}

TEST_F(FontsTest, SetDefaultFontReplacesSlotZeroOnly)
{
    Fonts table;
    const auto bold = table.getBoldFont();
    const auto result = table.setDefaultFont(bold);
    EXPECT_EQ(result.getTypefacePtr(), bold.getTypefacePtr());
    EXPECT_EQ(table.getTypeface(Fonts::defaultSlot), bold.getTypefacePtr());
    // Both slots held the same typeface before the call, so this shows that they are stored apart.
    EXPECT_NE(table.getTypeface(Fonts::regularSlot), bold.getTypefacePtr());
    // The static call is given no table. It finds the new default through the current one, which
    // is the local table made last.
    EXPECT_EQ(Fonts::getStyleFont(Fonts::styleDefault).getTypefacePtr(), bold.getTypefacePtr());
}

TEST_F(FontsTest, TabularFiguresHaveOneWidthAndRegularOnesDoNot)
{
    const auto tabular = fonts->getTabularFont().withHeight(20.0f);
    const auto regular = fonts->getRegularFont().withHeight(20.0f);
    EXPECT_FLOAT_EQ(tabular.getStringWidthFloat("11111"), tabular.getStringWidthFloat("88888"));
    // The two strings differ in their digits alone, so digits next to punctuation must keep the
    // common width too.
    EXPECT_FLOAT_EQ(tabular.getStringWidthFloat("1,0.7:3;"), tabular.getStringWidthFloat("8,8.8:8;"));
    EXPECT_GT(std::abs(regular.getStringWidthFloat("11111") - regular.getStringWidthFloat("88888")), 1.0f);
    EXPECT_FLOAT_EQ(tabular.getStringWidthFloat("Inter"), regular.getStringWidthFloat("Inter")); // letters unchanged
}

TEST(IconFont, CmapHoldsExactlyTheIconCodePointsAndTheSpace)
{
    juce::MemoryBlock font;
    ASSERT_TRUE(loadProductResource(16, font));
    std::set<int> expected { 0x20 };
    for (int c = 0x21; c <= 0x6e; ++c)
        expected.insert(c);
    for (int c = 0xa1; c <= 0xad; ++c)
        expected.insert(c);
    // One space, 78 code points from 0x21 to 0x6e and 13 from 0xa1 to 0xad make 92.
    ASSERT_EQ(expected.size(), 92u);
    const auto subtables = cmapCodePoints(font);
    // With no subtable the loop below would pass without comparing anything.
    ASSERT_FALSE(subtables.empty());
    for (const auto& codes : subtables)
        EXPECT_EQ(codes, expected);
}

TEST_F(FontsTest, UsedIconsAreCentredInkAndAllDifferent)
{
    std::vector<juce::Image> drawn;
    for (auto c : usedGlyphs)
    {
        SCOPED_TRACE(juce::String::toHexString(int(c)));
        const auto image = drawIcon(c);
        // The limits start outside the image on the opposite side, so the first ink pixel sets all
        // four.
        int left = 24, right = -1, top = 24, bottom = -1, ink = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (image.getPixelAt(x, y).getAlpha() > 64)
                {
                    ++ink;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // A nearly blank glyph ends the test here, before its limits are used and before the pairs
        // are compared.
        ASSERT_GT(ink, 20);
        // The right limit is the last ink pixel, so 1 is added to get the edge: ink from 4 to 19
        // has its centre at (4 + 19 + 1) / 2 = 12.
        EXPECT_NEAR((left + right + 1) / 2.0, 12.0, 1.0);
        EXPECT_NEAR((top + bottom + 1) / 2.0, 12.0, 1.0);
        EXPECT_GE(std::max(right - left, bottom - top) + 1, 14); // about 80 % of the 20-pixel em
        drawn.push_back(image);
    }
    for (size_t a = 0; a < drawn.size(); ++a)
        for (size_t b = a + 1; b < drawn.size(); ++b)
        {
            // Counts the pixels that are clearly inked in one image and not in the other. A
            // difference of 128 or less is ignored, so soft edges do not make two like shapes
            // count as different.
            int differing = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                    differing
                        += std::abs(drawn[a].getPixelAt(x, y).getAlpha() - drawn[b].getPixelAt(x, y).getAlpha()) > 128;
            EXPECT_GT(differing, 10) << juce::String::charToString(usedGlyphs[a]) << " and "
                                     << juce::String::charToString(usedGlyphs[b]) << " look alike";
        }
}
