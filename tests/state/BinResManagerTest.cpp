/*
 * Exercises an image cache keyed by resource id, the reading of frame sizes from PNG text chunks,
 * SVG drawables with the buttons built from them, and typeface loading. Input is either embedded
 * resources picked by id or bytes built here, which enter the cache under synthetic ids. The cache
 * and its use counts are static, so they outlive a handle and are shared between tests: a test
 * that takes handles gives the uses back before it ends. Drawables are checked by rendering them
 * into a transparent square and looking at pixels, so no reference pictures are needed.
 */
#include <gtest/gtest.h>

#include "resources/NamedBlocks.h"
#include "state/BinResManager.h"
#include "state/BinaryResources.h"
#include "support/PngStrips.h"

#include <cstring>

using cmn::BinResManager;
using obx::test::pngWithTextChunks;

namespace
{
// Ids far outside both tables, for images the tests hand to the cache themselves.
constexpr int syntheticId = 910000;

juce::Image solid(int w, int h, juce::Colour c, juce::Image::PixelFormat format = juce::Image::ARGB)
{
    juce::Image image(format, w, h, true);
    image.clear(image.getBounds(), c);
    return image;
}

BinResManager::CachedImage handleFor(int id, const juce::MemoryBlock& bytes)
{
    return BinResManager::CachedImage(id, static_cast<const char*>(bytes.getData()), static_cast<int>(bytes.getSize()));
}

// The canvas starts fully transparent and the drawable is fitted and centred in it, so alpha in
// the result comes from the drawable alone.
juce::Image render(juce::Drawable& drawable, int size)
{
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    drawable.drawWithin(
        g, juce::Rectangle<float>(0, 0, float(size), float(size)), juce::RectanglePlacement::centred, 1.0f);
    return image;
}

// Adds 1 for a pixel whose alpha is 129 or more, so faint antialiased edges do not count as ink.
int inkPixels(const juce::Image& image)
{
    int ink = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ink += image.getPixelAt(x, y).getAlpha() > 128;
    return ink;
}

// Gives 31 ids: 5 listed, 22 from 64008 to 64030 without 64013, and 4 from 64041 to 64044.
std::vector<int> svgIds()
{
    std::vector<int> ids { 39, 41, 42, 43, 44 };
    for (int id = 64008; id <= 64030; ++id)
        if (id != 64013)
            ids.push_back(id);
    for (int id = 64041; id <= 64044; ++id)
        ids.push_back(id);
    return ids;
}
}

TEST(ImageCache, HandlesOnOneIdShareTheImageUntilTheLastUseIsReturned)
{
    const auto png = obx::test::filmStripPng(40, 41, 2, true);
    auto first = handleFor(syntheticId, png);
    auto second = BinResManager::CachedImage(syntheticId); // a hit: no bytes needed
    ASSERT_TRUE(first.hasImage());
    EXPECT_EQ(first.getImage(), second.getImage()); // the same shared pixel data
    EXPECT_EQ(second.getFrameWidth(), 40);
    EXPECT_EQ(second.getFrameHeight(), 41);
    EXPECT_EQ(BinResManager::getUseCount(syntheticId), 2);

    first.release();
    EXPECT_TRUE(BinResManager::isCached(syntheticId));
    EXPECT_EQ(BinResManager::getUseCount(syntheticId), 1);
    EXPECT_TRUE(second.hasImage());

    // Gives back the last use, which evicts the image, and also empties this handle; release()
    // leaves the handle's own image in place.
    second.dispose();
    EXPECT_FALSE(BinResManager::isCached(syntheticId));
    EXPECT_EQ(BinResManager::getUseCount(syntheticId), 0);
    EXPECT_FALSE(second.hasImage());
    EXPECT_TRUE(first.hasImage()); // a released handle still holds its copy

    // A later handle decodes again; an id without uses is left alone by a stray release.
    first.release();
    EXPECT_EQ(BinResManager::getUseCount(syntheticId), 0);
    auto again = handleFor(syntheticId, png);
    EXPECT_TRUE(again.hasImage());
    // Image comparison looks at the shared pixel data and not at colours, so equal pictures from
    // two decodes still differ.
    EXPECT_NE(again.getImage(), first.getImage());
    again.release();
}

TEST(ImageCache, FrameSizeComesFromTextChunksAheadOfTheImageData)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> texts;
        // True puts the texts behind the first IDAT, where they are not looked for. The width is
        // 40 either way, so it is the height, 82 and not 41, that shows it.
        bool afterImageData;
        int frameWidth, frameHeight;
    };
    const Case cases[] = {
        { "both texts", { "frame_w=40", "frame_h=41" }, false, 40, 41 },
        { "height first", { "frame_h=41", "frame_w=40" }, false, 40, 41 },
        { "texts after the first IDAT", { "frame_w=40", "frame_h=41" }, true, 40, 82 },
        { "no texts", {}, false, 40, 82 },
        { "width only", { "frame_w=20" }, false, 20, 82 },
        { "other text ahead", { "Software", "frame_w=40", "frame_h=41" }, false, 40, 41 },
        // Sizes of 0 or below would count frames by dividing by zero: they count as absent.
        { "zero sizes", { "frame_w=0", "frame_h=0" }, false, 40, 82 },
        { "negative sizes", { "frame_w=-40", "frame_h=-41" }, false, 40, 82 },
        { "no number", { "frame_w=", "frame_h=x" }, false, 40, 82 },
    };
    int id = syntheticId + 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The picture is 40 x 82, room for two frames of 41. A dimension without a usable text
        // falls back to the whole picture's: with only frame_w=20 the frame is 20 x 82.
        const auto png = pngWithTextChunks(solid(40, 82, juce::Colours::red), c.texts, c.afterImageData);
        auto handle = handleFor(id++, png);
        ASSERT_TRUE(handle.hasImage());
        EXPECT_EQ(handle.getFrameWidth(), c.frameWidth);
        EXPECT_EQ(handle.getFrameHeight(), c.frameHeight);
        handle.release();
    }
}

TEST(ImageCache, PhotographsUnknownIdsAndBrokenBytes)
{
    auto photo = BinResManager::CachedImage(47);
    ASSERT_TRUE(photo.hasImage());
    EXPECT_EQ(photo.getFrameWidth(), photo.getImage().getWidth());
    EXPECT_EQ(photo.getFrameHeight(), photo.getImage().getHeight());
    photo.release();

    // Unknown, compressed (an SVG) and size-less (64040) entries give no image, yet count a use.
    for (int id : { 55, 64035, 64012, 64040 })
    {
        SCOPED_TRACE(id);
        auto handle = BinResManager::CachedImage(id);
        EXPECT_FALSE(handle.hasImage());
        EXPECT_FALSE(handle.getImage().isValid());
        EXPECT_EQ(handle.getFrameWidth(), -1);
        EXPECT_EQ(handle.getFrameHeight(), -1);
        EXPECT_FALSE(BinResManager::isCached(id));
        EXPECT_EQ(BinResManager::getUseCount(id), 1);
        // Even a handle without an image has to be released, or the id's count would stay at 1.
        handle.release();
        EXPECT_EQ(BinResManager::getUseCount(id), 0);
    }

    // Bytes no image format recognises. (Only our own embedded files reach the cache: JUCE's PNG
    // reader on the system libpng does not survive a damaged PNG, so none is fed to it here.)
    const char junk[] = "this is no image at all, in any format";
    auto broken = BinResManager::CachedImage(syntheticId + 50, junk, int(sizeof junk));
    EXPECT_FALSE(broken.hasImage());
    EXPECT_FALSE(BinResManager::isCached(syntheticId + 50));
    broken.release();
}

// Every prefix of a real strip: the walk never reads past the data, and a value is found exactly
// when its whole chunk lies inside the prefix.
TEST(ImageCache, ReadFrameSizeOnEveryTruncationOfAStrip)
{
    juce::MemoryBlock strip(productResourceData(12), size_t(productResourceSize(12)));
    size_t widthEnd = 0, heightEnd = 0;
    for (const auto& chunk : obx::test::pngChunks(strip))
    {
        if (chunk.type == "IDAT")
            break;
        // A PNG chunk opens with a 4-byte length and a 4-byte type, so its contents start 8 bytes
        // after the chunk's offset.
        const std::string text(
            static_cast<const char*>(strip.getData()) + chunk.offset + 8, chunk.dataEnd - chunk.offset - 8);
        if (text.find("frame_w") != std::string::npos)
            widthEnd = chunk.dataEnd;
        if (text.find("frame_h") != std::string::npos)
            heightEnd = chunk.dataEnd;
    }
    ASSERT_GT(widthEnd, 0u);
    ASSERT_GT(heightEnd, 0u);

    for (size_t length = 0; length <= strip.getSize(); ++length)
    {
        // A copy of exactly that length, so reading past it is caught by the sanitizers.
        std::vector<char> prefix(
            static_cast<const char*>(strip.getData()), static_cast<const char*>(strip.getData()) + length);
        // Starting at 0 shows that the call itself writes -1 when it finds nothing.
        int w = 0, h = 0;
        BinResManager::readFrameSize(prefix.data(), int(length), w, h);
        ASSERT_EQ(w, length >= widthEnd ? 40 : -1) << length;
        ASSERT_EQ(h, length >= heightEnd ? 41 : -1) << length;
    }
}

TEST(ImageCache, ReadFrameSizeStopsAtLengthsRunningPastTheData)
{
    auto png = pngWithTextChunks(solid(8, 8, juce::Colours::blue), { "frame_w=4", "frame_h=4" });
    const auto chunks = obx::test::pngChunks(png);
    ASSERT_EQ(chunks[1].type, "tEXt");
    struct Case
    {
        const char* what;
        juce::uint32 length;
    };
    // Each length would slip past a different kind of bounds check. Adding 12 to 0xffffffff in 32
    // bits wraps round to 11, 0x80000000 turns negative in a signed int, and the size of the whole
    // file is too long for a chunk that starts inside it.
    for (const auto& c : { Case { "longest length", 0xffffffffu },
             Case { "just too long", juce::uint32(png.getSize()) }, Case { "negative as signed", 0x80000000u } })
    {
        SCOPED_TRACE(c.what);
        auto damaged = png;
        auto* b = static_cast<unsigned char*>(damaged.getData()) + chunks[1].offset;
        // PNG stores lengths with the highest byte first: 0x80000000 becomes 80 00 00 00.
        b[0] = juce::uint8(c.length >> 24);
        b[1] = juce::uint8(c.length >> 16);
        b[2] = juce::uint8(c.length >> 8);
        b[3] = juce::uint8(c.length);
        int w = 0, h = 0;
        BinResManager::readFrameSize(static_cast<const char*>(damaged.getData()), int(damaged.getSize()), w, h);
        // Only the first text's length is damaged, yet both sizes are missing: without a valid
        // length there is no way on to the next chunk.
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
    }
    int w = 0, h = 0;
    BinResManager::readFrameSize("GIF89a...", 9, w, h);
    EXPECT_EQ(w, -1);
    BinResManager::readFrameSize(nullptr, 0, w, h);
    EXPECT_EQ(h, -1);
}

TEST(Drawables, EverySvgIconRendersInkAndIconButtonsLeaveNoBlack)
{
    // The brightest channel of the dimmest colour here is 0x99, a brightness of 0.6, while an icon
    // part left black would have 0. The limit of 0.3 below lies between the two.
    const juce::Colour states[] = { juce::Colour(0xff708499), juce::Colour(0xfffcfcfc), juce::Colour(0xffe28234),
        juce::Colour(0x80708499), juce::Colour(0xff6ab2f2) };
    for (int id : svgIds())
    {
        SCOPED_TRACE(id);
        auto drawable = BinResManager::loadDrawable(id);
        ASSERT_NE(drawable, nullptr);
        // 2304 pixels / 20 is 115 in whole numbers, so more than about 5 % of the square has to be
        // inked.
        EXPECT_GT(inkPixels(render(*drawable, 48)), 48 * 48 / 20);

        auto button = BinResManager::createIconButton(id, states[0], states[1], states[2], states[3], states[4]);
        std::vector<std::unique_ptr<juce::Drawable>> images;
        // Copies are taken because the button owns its images and they are drawn later, apart from
        // it. A missing image is kept as null so that the loop below reports it.
        for (const auto* image : { button->getNormalImage(), button->getOverImage(), button->getDownImage() })
            images.push_back(image != nullptr ? image->createCopy() : nullptr);
        button->setToggleState(true, juce::dontSendNotification);
        images.push_back(button->getCurrentImage() != nullptr ? button->getCurrentImage()->createCopy() : nullptr);
        // Switched off again first, so the next image belongs to the disabled state alone and not
        // to disabled and on together.
        button->setToggleState(false, juce::dontSendNotification);
        button->setEnabled(false);
        images.push_back(button->getCurrentImage() != nullptr ? button->getCurrentImage()->createCopy() : nullptr);
        for (const auto& image : images)
        {
            ASSERT_NE(image, nullptr);
            const auto pixels = render(*image, 48);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x)
                {
                    const auto p = pixels.getPixelAt(x, y);
                    // Pixels are stored premultiplied in 8 bits, so at very low alpha little of
                    // the colour is left: at alpha 1 a channel can only be 0 or 1. Such pixels say
                    // nothing about the icon's colour.
                    if (p.getAlpha() > 24)
                    {
                        ASSERT_GT(p.getBrightness(), 0.3f) << "dark pixel at " << x << "," << y;
                    }
                }
        }
    }
    // The seasonal decorations are coloured drawings of their own.
    for (int id : { 64031, 64032 })
    {
        auto drawable = BinResManager::loadDrawable(id);
        ASSERT_NE(drawable, nullptr);
        EXPECT_GT(inkPixels(render(*drawable, 40)), 200);
    }
}

TEST(Drawables, MissingOrForeignBytesGiveNoDrawableAndAButtonWithoutImages)
{
    EXPECT_EQ(BinResManager::loadDrawable(55), nullptr);
    EXPECT_EQ(BinResManager::loadDrawable(14), nullptr); // text, not SVG
    // The lengths count the characters without the terminating zero. The first text is well-formed
    // XML, but its root is not an svg element.
    EXPECT_EQ(BinResManager::parseSvg("<html><body/></html>", 20), nullptr);
    EXPECT_EQ(BinResManager::parseSvg("not xml at all", 14), nullptr);
    EXPECT_EQ(BinResManager::parseSvg(nullptr, 0), nullptr);

    auto button = BinResManager::createIconButton(
        55, juce::Colours::red, juce::Colours::red, juce::Colours::red, juce::Colours::red, juce::Colours::red);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getNormalImage(), nullptr);
    EXPECT_EQ(button->getStyle(), juce::DrawableButton::ImageOnButtonBackground);

    // UTF-16 with its byte-order mark parses like UTF-8.
    const juce::String svg(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><rect width=\"4\" height=\"4\"/></svg>");
    juce::MemoryOutputStream utf16;
    // JUCE writes shorts low byte first, so the mark comes out as FF FE. One short per character
    // is enough because the text is plain ASCII.
    utf16.writeShort(short(0xfeff));
    for (auto c : svg)
        utf16.writeShort(short(c));
    auto drawable = BinResManager::parseSvg(utf16.getData(), int(utf16.getDataSize()));
    ASSERT_NE(drawable, nullptr);
    // The rectangle fills the 4 x 4 view box and so the whole 8 x 8 render, 64 pixels; 60 leaves
    // room for soft edges.
    EXPECT_GT(inkPixels(render(*drawable, 8)), 60);
}

TEST(Drawables, OpacityGoesOnTopLevelElementsOnly)
{
    const auto svg = BinResManager::loadSvgXml();
    ASSERT_NE(svg, nullptr);
    EXPECT_TRUE(svg->hasTagName("svg"));

    auto maxAlpha = [](juce::Drawable& d) {
        const auto image = render(d, 48);
        int alpha = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                alpha = std::max(alpha, int(image.getPixelAt(x, y).getAlpha()));
        return alpha;
    };
    auto full = BinResManager::createDrawableWithOpacity(*svg, 1.0f);
    auto half = BinResManager::loadSvgWithOpacity(0.5f);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(maxAlpha(*full), 255);
    EXPECT_NEAR(maxAlpha(*half), 128, 2);

    // The source document is left alone, and nested elements are not touched.
    EXPECT_FALSE(svg->getFirstChildElement()->hasAttribute("fill-opacity"));
    auto nested = juce::parseXML("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><g><rect width=\"4\" "
                                 "height=\"4\" fill=\"#000000\"/></g></svg>");
    juce::XmlElement copy(*nested);
    auto drawable = BinResManager::createDrawableWithOpacity(copy, 0.5f);
    ASSERT_NE(drawable, nullptr);
    EXPECT_FALSE(copy.getFirstChildElement()->hasAttribute("fill-opacity"));
}

TEST(ImageLoading, PhotographsDecodeAndFailuresGiveEmptyImages)
{
    const auto photo = loadImageResource(47);
    ASSERT_TRUE(photo.isValid());
    EXPECT_EQ(photo.getWidth(), 1920);
    EXPECT_EQ(photo.getHeight(), 624);
    EXPECT_NE(loadImageResource(47), photo); // decoded afresh every time
    for (int id : { -1, 0, 55, 64040, 14 })
        EXPECT_FALSE(loadImageResource(id).isValid()) << id;
}

TEST(ImageLoading, TypefacesFromRawOrCompressedFontData)
{
    const auto& block = obx::resources::blocks::interRegular;
    // Different sizes mean the block is stored compressed, so the first load has to expand it.
    ASSERT_NE(block.storedSize, block.fullSize);
    const auto compressed = loadCompressedTypeface(block.data, block.storedSize, block.fullSize);
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(compressed->getName(), "Inter");

    juce::MemoryBlock raw;
    ASSERT_TRUE(obx::resources::loadStoredBytes(block.data, block.storedSize, block.fullSize, raw));
    // Equal sizes mark the data as raw font bytes, to be used without expanding.
    const auto direct = loadCompressedTypeface(raw.getData(), int(raw.getSize()), int(raw.getSize()));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->getName(), "Inter");

    // Half the stored bytes cannot expand to the full size, and a full size one byte too large
    // does not match either. Both give null, as do a null pointer and zero sizes.
    EXPECT_EQ(loadCompressedTypeface(block.data, block.storedSize / 2, block.fullSize), nullptr);
    EXPECT_EQ(loadCompressedTypeface(block.data, block.storedSize, block.fullSize + 1), nullptr);
    EXPECT_EQ(loadCompressedTypeface(nullptr, 10, 20), nullptr);
    EXPECT_EQ(loadCompressedTypeface(block.data, 0, 0), nullptr);
}
