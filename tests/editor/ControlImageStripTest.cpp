/*
 * Checks how a strip divides its image into frames, which frame it draws and where, and which
 * cached images it keeps in use. The fixture puts three synthetic PNGs into the BinResManager
 * cache and holds them for one test, so strips built from those ids find them there. Drawing is
 * checked by painting onto a clear canvas and comparing one pixel with the colour frameColour
 * gives for that frame. A strip draws nothing until it has an image area, so the drawing tests set
 * one first.
 */
#include <gtest/gtest.h>

#include "editor/ControlImageStrip.h"
#include "support/PngStrips.h"

using cmn::BinResManager;
using cmn::ControlImageStrip;
using obx::test::frameColour;

namespace
{
// Synthetic strips enter the cache under ids outside both tables; a strip built on such an id
// then finds them there.
struct CachedStrip
{
    CachedStrip(int id, const juce::MemoryBlock& png)
        : handle(id, static_cast<const char*>(png.getData()), static_cast<int>(png.getSize()))
    {}
    // Gives back the use taken by the handle, so the synthetic image does not stay counted after
    // the test.
    ~CachedStrip() { handle.release(); }
    BinResManager::CachedImage handle;
};

// 97 frames stacked downwards: 97 * 138 = 13386, so frame n starts at y = n * 138.
constexpr int verticalId = 920001;   // 138 x 13386, frames 138 x 138
constexpr int horizontalId = 920002; // 540 x 14, frames 54 x 14
constexpr int plainId = 920003;      // 50 x 30 without frame text

juce::Image paint(const ControlImageStrip& strip, int frame, int w, int h)
{
    // The final true clears the canvas to transparent black, so an untouched pixel reads
    // 0x00000000 and can be told from a drawn one.
    juce::Image canvas(juce::Image::ARGB, w, h, true);
    juce::Graphics g(canvas);
    strip.drawFrame(g, frame, juce::Rectangle<float>(0, 0, float(w), float(h)));
    return canvas;
}

class ControlImageStripTest : public testing::Test
{
protected:
    // A new fixture is built for each test, and this handle counts as one use of its id. Use
    // counts checked in a test therefore start at 1 for these ids, not at 0.
    CachedStrip vertical { verticalId, obx::test::filmStripPng(138, 138, 97, true) };
    CachedStrip horizontal { horizontalId, obx::test::filmStripPng(54, 14, 10, false) };
    CachedStrip plain { plainId, obx::test::filmStripPng(50, 30, 1, true, false) };
};
}

TEST_F(ControlImageStripTest, FrameCounts)
{
    struct Case
    {
        int id;
        int frames;
    };
    for (const auto& c : { Case { verticalId, 97 }, Case { horizontalId, 10 }, Case { plainId, 1 }, Case { 12, 2 },
             Case { 46, 2 }, Case { 13, 3 }, Case { 4, 77 }, Case { 7, 128 }, Case { 47, 1 } })
    {
        SCOPED_TRACE(c.id);
        ControlImageStrip strip(c.id);
        EXPECT_EQ(strip.getImageCount(), 1);
        EXPECT_EQ(strip.getNumFrames(), c.frames);
    }
}

// Probes at named points: the frame's own colour where it is drawn, nothing outside it.
TEST_F(ControlImageStripTest, DrawFramePicksTheFrameAndPlacesItCentred)
{
    const juce::Colour none(0x00000000);
    struct Case
    {
        const char* what;
        int id;
        int frame;
        int w, h;
        juce::Rectangle<int> imageArea; // empty: the whole frame
        juce::Point<int> probe;
        juce::Colour expected;
    };
    // The wide control leaves (200 - 138) / 2 = 31 empty pixels on each side, so x 15 and 185 miss
    // the frame and x 100 hits it. The 69 x 100 control halves the frame to 69 x 69 with 15.5
    // pixels above and below, so y 10 is empty and y 50 is drawn. The area moved to (20, 10)
    // covers x 20 to 88 and y 10 to 78.
    const Case cases[] = {
        { "first frame", verticalId, 0, 138, 138, {}, { 69, 69 }, frameColour(0) },
        { "last frame is the bottom square", verticalId, 96, 138, 138, {}, { 69, 69 }, frameColour(96) },
        { "last frame reaches the edges", verticalId, 96, 138, 138, {}, { 1, 136 }, frameColour(96) },
        { "frame past the end draws nothing", verticalId, 97, 138, 138, {}, { 69, 69 }, none },
        { "negative frame draws nothing", verticalId, -1, 138, 138, {}, { 69, 69 }, none },
        { "wide control: band at the left", verticalId, 5, 200, 138, {}, { 15, 69 }, none },
        { "wide control: band at the right", verticalId, 5, 200, 138, {}, { 185, 69 }, none },
        { "wide control: frame in the middle", verticalId, 5, 200, 138, {}, { 100, 69 }, frameColour(5) },
        { "tall control: band at the top", verticalId, 5, 69, 100, {}, { 34, 10 }, none },
        { "tall control: frame scaled into the middle", verticalId, 5, 69, 100, {}, { 34, 50 }, frameColour(5) },
        { "horizontal strip, third frame", horizontalId, 2, 54, 14, {}, { 27, 7 }, frameColour(2) },
        { "horizontal strip, last frame", horizontalId, 9, 54, 14, {}, { 27, 7 }, frameColour(9) },
        { "image area: top-left quarter", verticalId, 3, 138, 138, { 0, 0, 69, 69 }, { 30, 30 }, frameColour(3) },
        { "image area: outside the quarter", verticalId, 3, 138, 138, { 0, 0, 69, 69 }, { 100, 100 }, none },
        { "image area moved", verticalId, 3, 138, 138, { 20, 10, 69, 69 }, { 85, 75 }, frameColour(3) },
        { "image area moved, left of it", verticalId, 3, 138, 138, { 20, 10, 69, 69 }, { 15, 40 }, none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ControlImageStrip strip(c.id);
        const auto fw = strip.getImage(0)->getFrameWidth();
        const auto fh = strip.getImage(0)->getFrameHeight();
        // An empty area in a row stands for the whole frame and is replaced here, because a strip
        // without an image area paints nothing.
        strip.setImageArea(c.imageArea.isEmpty() ? juce::Rectangle<int>(0, 0, fw, fh) : c.imageArea);
        const auto pixel = paint(strip, c.frame, c.w, c.h).getPixelAt(c.probe.x, c.probe.y);
        EXPECT_EQ(pixel.getARGB(), c.expected.getARGB())
            << "got " << pixel.toDisplayString(true) << " want " << c.expected.toDisplayString(true);
    }
}

TEST_F(ControlImageStripTest, ImagesThatDoNotLoadAreSkippedAndUsesAreReturned)
{
    {
        // 64040 has no size entry, 64012 is an SVG: neither decodes as a strip.
        ControlImageStrip strip(std::vector<int> { 11, 64040, verticalId, 64012 });
        // Two of the four ids load. The others are left out rather than kept as empty places, and
        // they hold no use.
        EXPECT_EQ(strip.getImageCount(), 2);
        EXPECT_EQ(BinResManager::getUseCount(64040), 0);
        EXPECT_EQ(BinResManager::getUseCount(64012), 0);
        EXPECT_EQ(BinResManager::getUseCount(11), 1);
        // One use belongs to the fixture's handle and one to this strip.
        EXPECT_EQ(BinResManager::getUseCount(verticalId), 2);

        // Indices count loaded images only: 11 is at 0 and verticalId at 1, although it was third
        // in the list. The 97 frames confirm it.
        strip.setCurrentImage(1);
        EXPECT_EQ(strip.getNumFrames(), 97);
        EXPECT_EQ(paint(strip, 40, 138, 138).getPixelAt(69, 69).getAlpha(), 0); // no image area set yet
        strip.setImageArea({ 0, 0, 138, 138 });
        EXPECT_EQ(paint(strip, 40, 138, 138).getPixelAt(69, 69), frameColour(40));
        strip.setCurrentImage(5); // limited to the last image
        EXPECT_EQ(strip.getCurrentImage(), 1);
        strip.setCurrentImage(-3);
        EXPECT_EQ(strip.getCurrentImage(), 0);
    }
    // Leaving the block destroyed the strip. Id 11 had no other user and drops out of the cache,
    // while verticalId keeps the fixture's use.
    EXPECT_EQ(BinResManager::getUseCount(11), 0);
    EXPECT_FALSE(BinResManager::isCached(11));
    EXPECT_EQ(BinResManager::getUseCount(verticalId), 1);

    // A strip with no image must still be usable: it reports zero frames, and drawing it leaves
    // the canvas clear.
    ControlImageStrip empty(-1);
    EXPECT_EQ(empty.getImageCount(), 0);
    EXPECT_EQ(empty.getNumFrames(), 0);
    EXPECT_EQ(BinResManager::getUseCount(-1), 0);
    EXPECT_EQ(paint(empty, 0, 10, 10).getPixelAt(5, 5).getAlpha(), 0);

    ControlImageStrip none(std::vector<int> { 64040, 55 });
    EXPECT_EQ(none.getImageCount(), 0);
    EXPECT_EQ(none.getNumFrames(), 0);
}

TEST_F(ControlImageStripTest, RectanglesAreKeptAsGiven)
{
    // Every value is an exact binary fraction, so comparing doubles with == is reliable here.
    const juce::Rectangle<double> relative(0.25, 0.5, 0.125, 0.0625);
    const juce::Rectangle<int> area(3, 4, 100, 90);
    ControlImageStrip strip(verticalId, relative, area);
    EXPECT_EQ(strip.getRelativeBounds(), relative);
    EXPECT_EQ(strip.getImageArea(), area);
    // The constructor taking a list has to keep the rectangles just as the one taking a single id
    // does.
    ControlImageStrip strips(std::vector<int> { verticalId, horizontalId }, relative, area);
    EXPECT_EQ(strips.getImageCount(), 2);
    EXPECT_EQ(strips.getRelativeBounds(), relative);
}
