/*
 * Loads each table entry of the manifest and checks it by its source file's extension: images
 * decode, vector art and presets parse, the font has its glyphs, text is valid UTF-8 and the
 * binary kinds start with their magic. The extension comes from the manifest, but the bytes
 * checked are the embedded ones. PNG strips also have their frame size read from the raw chunks
 * and compared with the decoded image.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "resources/ResourceManifestReader.h"
#include "state/BinaryResources.h"

// Whatever the tables carry, stand-ins or real data, every entry must be a valid file of the
// kind its users expect, loaded the way they load it.

namespace
{
// A data-only entry is refused by the loader, so its bytes are copied from the data pointer with
// the manifest's length. A failed load is recorded and the block still returned, since ASSERT
// macros cannot be used in a function that returns a value.
juce::MemoryBlock load(const obx::test::ManifestEntry& e)
{
    juce::MemoryBlock block;
    if (e.storage == "data-only")
        block.append(frameworkResourceData(e.id), static_cast<size_t>(e.dataLength));
    else
        EXPECT_TRUE(loadFrameworkResource(e.id, block));
    return block;
}

// The film-strip frame size from the PNG's text chunks ahead of the image data; -1 when absent.
std::pair<int, int> pngFrameSize(const juce::MemoryBlock& png)
{
    int w = -1, h = -1;
    const auto* b = static_cast<const unsigned char*>(png.getData());
    // Chunks start after the 8-byte PNG signature; each has a 4-byte length, a 4-byte type, the
    // data and a 4-byte checksum.
    for (size_t pos = 8; pos + 8 <= png.getSize();)
    {
        // The length is big-endian and covers the data alone: 00 00 01 2c gives 300.
        const size_t length
            = (size_t(b[pos]) << 24) | (size_t(b[pos + 1]) << 16) | (size_t(b[pos + 2]) << 8) | b[pos + 3];
        const juce::String type(reinterpret_cast<const char*>(b + pos + 4), 4);
        if (type == "IDAT")
            break;
        if (type == "tEXt" && pos + 8 + length <= png.getSize())
        {
            // The keyword ends at the first NUL, which ends the text here.
            const juce::String text(reinterpret_cast<const char*>(b + pos + 8), length);
            // The number is part of the keyword itself: a keyword of frame_w=128 sets w to 128.
            if (text.contains("frame_w"))
                w = text.fromLastOccurrenceOf("=", false, false).getIntValue();
            else if (text.contains("frame_h"))
                h = text.fromLastOccurrenceOf("=", false, false).getIntValue();
        }
        // The 12 covers length, type and checksum, so a chunk with 11 data bytes moves pos on by
        // 23.
        pos += length + 12;
    }
    return { w, h };
}
}

TEST(ResourceContent, EveryEntryIsAValidFileOfItsKind)
{
    for (const auto& e : obx::test::readResourceManifest())
    {
        SCOPED_TRACE(e.table + " " + juce::String(e.id) + " " + e.file);
        const auto bytes = load(e);
        // An ASSERT ends the whole test, so entries after the first one that fails here are not
        // checked.
        ASSERT_GT(bytes.getSize(), 0u);
        const auto ext = e.sourceFile().getFileExtension().toLowerCase();

        if (ext == ".png" || ext == ".jpg")
        {
            const auto image = juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getSize());
            ASSERT_TRUE(image.isValid());
            if (ext == ".png")
            {
                // A film strip's frames tile the image exactly.
                const auto [fw, fh] = pngFrameSize(bytes);
                // A PNG without frame keys gives -1 for both, which passes here and skips the
                // tiling checks.
                EXPECT_EQ(fw > 0, fh > 0) << "a strip needs both frame_w and frame_h";
                if (fw > 0 && fh > 0)
                {
                    EXPECT_EQ(image.getWidth() % fw, 0);
                    EXPECT_EQ(image.getHeight() % fh, 0);
                    // A 128 x 1280 image with 128 x 128 frames holds 1 x 10 = 10 frames; a single
                    // frame would not be a strip.
                    EXPECT_GE((image.getWidth() / fw) * (image.getHeight() / fh), 2);
                }
            }
        }
        else if (ext == ".svg")
        {
            const auto xml = juce::parseXML(bytes.toString());
            ASSERT_NE(xml, nullptr);
            EXPECT_TRUE(xml->hasTagName("svg"));
            EXPECT_NE(juce::Drawable::createFromSVG(*xml), nullptr);
        }
        else if (ext == ".ttf")
        {
            const auto typeface = juce::Typeface::createSystemTypefaceFor(bytes.getData(), bytes.getSize());
            ASSERT_NE(typeface, nullptr);
            // The icon font has a glyph for the first and the last icon code point.
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface->getGlyphPositions(
                juce::String::charToString(0x21) + juce::String::charToString(0xad), glyphs, offsets);
            ASSERT_EQ(glyphs.size(), 2);
            // Glyph 0 is the missing-glyph shape of a TrueType font, so a lookup that finds
            // nothing gives 0.
            EXPECT_GT(glyphs[0], 0);
            EXPECT_GT(glyphs[1], 0);
        }
        else if (ext == ".ox_preset")
        {
            const auto xml = juce::parseXML(bytes.toString());
            ASSERT_NE(xml, nullptr);
            EXPECT_TRUE(xml->hasTagName("Brevane-Obsidianox"));
            EXPECT_EQ(xml->getStringAttribute("is_user"), "0");
            EXPECT_TRUE(xml->getStringAttribute("preset_name").isNotEmpty());
            EXPECT_EQ(xml->getStringAttribute("uid").length(), 38);
        }
        else if (ext == ".txt")
        {
            EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(
                static_cast<const char*>(bytes.getData()), static_cast<int>(bytes.getSize())));
        }
        else if (ext == ".bvfw" || ext == ".bvcb")
        {
            const auto magic = juce::String(static_cast<const char*>(bytes.getData()), 4);
            EXPECT_EQ(magic, ext == ".bvfw" ? "BVFW" : "BVCB");
        }
        else
        {
            // A new file kind fails until it gets a branch of its own above.
            ADD_FAILURE() << "no check for files of kind " << ext;
        }
    }
}
