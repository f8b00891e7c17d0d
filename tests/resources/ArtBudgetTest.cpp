/*
 * Sums the embedded bytes of pictures and fonts against a total, with tighter limits for some id
 * ranges, and checks that each entry's generator is a real folder under tools. Both tests walk the
 * table entries and the named blocks together.
 */
#include <gtest/gtest.h>

#include "resources/ResourceManifestReader.h"

// What the pictures cost in the binary, from the size manifest the build wrote, and where every
// embedded file comes from.

namespace
{
bool isVisual(const obx::test::ManifestEntry& e)
{
    const auto ext = e.sourceFile().getFileExtension().toLowerCase();
    return ext == ".png" || ext == ".jpg" || ext == ".svg" || ext == ".ttf";
}

std::vector<obx::test::ManifestEntry> everyEntry()
{
    auto entries = obx::test::readResourceManifest();
    // Blocks carry id 0, so they count towards the total but miss the id ranges tested below.
    for (auto& b : obx::test::readNamedBlockManifest())
        entries.push_back(b);
    return entries;
}
}

TEST(ArtBudget, VisualDataFitsItsBudget)
{
    juce::int64 total = 0;
    for (const auto& e : everyEntry())
    {
        if (! isVisual(e))
            continue;
        SCOPED_TRACE(e.file);
        total += e.dataLength;
        const int id = e.id;
        if (id >= 4 && id <= 11)
        {
            EXPECT_LE(e.dataLength, 1400 * 1000) << "a knob strip";
        }
        else if (id >= 47 && id <= 51)
        {
            EXPECT_LE(e.dataLength, 420 * 1000) << "a 1920 x 624 photograph";
        }
        else if (id >= 52 && id <= 54)
        {
            EXPECT_LE(e.dataLength, 1000 * 1000) << "a 1920 x 1862 photograph";
        }
    }
    // If each ranged id took its full limit, 8 x 1.4 + 5 x 0.42 + 3 x 1.0 = 16.3 million bytes,
    // leaving 1.7 million for the other visual data.
    EXPECT_LE(total, 18 * 1000 * 1000);
}

TEST(ArtBudget, EveryEntryNamesTheGeneratorThatWroteIt)
{
    const juce::File tools = juce::File(OBX_RESOURCES_DIR).getSiblingFile("tools");
    for (const auto& e : everyEntry())
    {
        SCOPED_TRACE(e.file);
        // Without the prefix the next line would look up an empty path, which is the tools folder
        // itself, and pass.
        ASSERT_TRUE(e.generator.startsWith("tools/"));
        EXPECT_TRUE(tools.getChildFile(e.generator.fromFirstOccurrenceOf("tools/", false, false)).isDirectory());
        // Pictures and fonts are all drawn by the art generator now.
        if (isVisual(e))
        {
            EXPECT_EQ(e.generator, "tools/art");
        }
    }
}
