/*
 * Checks the single-channel stack blur and the cached shadow drawing. The blur is compared pixel
 * by pixel with a slow, direct triangle-kernel calculation on seeded random images. The shadow
 * tests draw through StackShadow::drawShadow, then fetch the renderer with findRenderer under the
 * same key to read its counters, bounds, images or parameters; some read the canvas instead.
 * Renderers stay in the cache between draws, so the tests with hand-made paths use key names of
 * their own to start from fresh counters.
 */
#include <gtest/gtest.h>

#include "look/BvLook.h"
#include "look/StackBlur.h"
#include "look/StackShadow.h"

#include <random>

using cmn::ShadowRenderer;
using cmn::StackShadow;

namespace
{
// One edge-clamped triangle-kernel pass, truncated as the blur truncates.
std::vector<int> trianglePass(const std::vector<int>& in, int w, int h, int r, bool horizontal)
{
    std::vector<int> out(in.size());
    // The weights r + 1 - |i| add up to (r + 1) squared, so a flat area keeps its value. With r =
    // 1 the weights are 1, 2, 1 and the divisor is 4.
    const double norm = double(r + 1) * double(r + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            double sum = 0;
            for (int i = -r; i <= r; ++i)
            {
                // Samples beyond an edge repeat the edge pixel, so a kernel wider than the image
                // still reads valid indices; radius 254 on a 30 x 20 image depends on this.
                const int sx = horizontal ? std::clamp(x + i, 0, w - 1) : x;
                const int sy = horizontal ? y : std::clamp(y + i, 0, h - 1);
                sum += double(r + 1 - std::abs(i)) * in[size_t(sy * w + sx)];
            }
            // The fraction is dropped here, once per pass, so the second pass works on values that
            // were already rounded down.
            out[size_t(y * w + x)] = int(sum / norm);
        }
    return out;
}

// The seed fixes the content, so a failure repeats on the next run. At least a quarter of the
// pixels on average are forced to 255, which gives the blur many saturated values next to
// arbitrary ones.
juce::Image randomImage(int w, int h, unsigned seed)
{
    juce::Image image(juce::Image::SingleChannel, w, h, true);
    std::mt19937 random(seed);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *data.getPixelPointer(x, y) = juce::uint8(random() % 4 == 0 ? 255 : random() % 256);
    return image;
}

juce::Path roundedRect(float x, float y, float w, float h)
{
    juce::Path p;
    p.addRoundedRectangle(x, y, w, h, 5.0f);
    return p;
}
}

TEST(StackBlur, MatchesTheTriangleKernelOracle)
{
    struct Case
    {
        // The radius passed in and the one the blur should really use: values below 1 act as 1 and
        // values above 254 act as 254.
        int radius, effective, w, h;
    };
    for (const auto& c : { Case { 1, 1, 37, 23 }, Case { 8, 8, 64, 41 }, Case { 11, 11, 50, 70 },
             Case { 254, 254, 30, 20 }, Case { 0, 1, 17, 9 }, Case { -5, 1, 9, 17 }, Case { 300, 254, 12, 5 } })
    {
        // Adding 1000 keeps the seed positive for the negative radius: -5 gives 995.
        auto image = randomImage(c.w, c.h, unsigned(c.radius + 1000));
        std::vector<int> pixels;
        // The pixels are copied out first because the blur overwrites the image in place.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                pixels.push_back(image.getPixelAt(x, y).getAlpha());
        const auto expected
            = trianglePass(trianglePass(pixels, c.w, c.h, c.effective, true), c.w, c.h, c.effective, false);
        cmn::stackBlurSingleChannel(image, c.radius);
        // One level of difference is accepted, as the blur need not round exactly like the two
        // separate passes.
        int worst = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                worst = std::max(worst, std::abs(image.getPixelAt(x, y).getAlpha() - expected[size_t(y * c.w + x)]));
        EXPECT_LE(worst, 1) << "radius " << c.radius;
    }
}

TEST(StackShadowCache, RendersOnlyWhatChanged)
{
    const int key = cmn::shadowKey("test_cache_counters");
    juce::Image canvas(juce::Image::ARGB, 300, 200, true);
    juce::Graphics g(canvas);
    const auto path = roundedRect(40, 30, 100, 50);
    StackShadow::drawShadow(key, g, path, juce::Colour(0x80000000), 8, { 0, 1 });
    // The pointer is kept for the whole test, so the checks below also rely on later draws with
    // this key reusing the same renderer object.
    const auto* renderer = StackShadow::findRenderer(key);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->getRenderCount(), 1);
    EXPECT_EQ(renderer->getCompositeCount(), 1);

    StackShadow::drawShadow(key, g, path, juce::Colour(0x80000000), 8, { 0, 1 });
    EXPECT_EQ(renderer->getRenderCount(), 1);
    EXPECT_EQ(renderer->getCompositeCount(), 1);

    // Same shape and size at another position: only the origin moves, and neither the blur nor the
    // colouring is redone.
    StackShadow::drawShadow(key, g, roundedRect(90, 70, 100, 50), juce::Colour(0x80000000), 8, { 0, 1 });
    EXPECT_EQ(renderer->getRenderCount(), 1);
    EXPECT_EQ(renderer->getCompositeCount(), 1);
    EXPECT_EQ(renderer->getOrigin(), juce::Point<float>(90, 70));

    // A new colour reuses the blurred mask and repeats only the compositing.
    StackShadow::drawShadow(key, g, path, juce::Colour(0x40ff0000), 8, { 0, 1 });
    EXPECT_EQ(renderer->getRenderCount(), 1);
    EXPECT_EQ(renderer->getCompositeCount(), 2);

    // The offset, too, is applied while compositing, so the render count stays at 1.
    StackShadow::drawShadow(key, g, path, juce::Colour(0x40ff0000), 8, { 2, 3 });
    EXPECT_EQ(renderer->getRenderCount(), 1);
    EXPECT_EQ(renderer->getCompositeCount(), 3);

    // The radius changes the mask itself, so both steps run again.
    StackShadow::drawShadow(key, g, path, juce::Colour(0x40ff0000), 9, { 2, 3 });
    EXPECT_EQ(renderer->getRenderCount(), 2);
    EXPECT_EQ(renderer->getCompositeCount(), 4);
}

TEST(StackShadowCache, LayerBoundsFollowRadiusAndScale)
{
    struct Case
    {
        float scale;
        juce::Rectangle<int> expected;
    };
    // Bounds are in scaled pixels relative to the path's origin, so its position (10, 10) does not
    // appear. At scale 2 the radius becomes 16 and the width 200 + 2 * 16 = 232. At 1.5 the margin
    // is 13, one more than 8 * 1.5, giving 150 + 26 = 176 by 75 + 26 = 101.
    for (const auto& c : { Case { 1.0f, { -8, -8, 116, 66 } }, Case { 1.5f, { -13, -13, 176, 101 } },
             Case { 2.0f, { -16, -16, 232, 132 } } })
    {
        // A key per scale gives each case its own renderer.
        const int key = cmn::shadowKey(("test_bounds_" + juce::String(c.scale)).toRawUTF8());
        juce::Image canvas(juce::Image::ARGB, 600, 400, true);
        juce::Graphics g(canvas);
        g.addTransform(juce::AffineTransform::scale(c.scale));
        StackShadow::drawShadow(key, g, roundedRect(10, 10, 100, 50), juce::Colours::black, 8, { 0, 0 });
        const auto* renderer = StackShadow::findRenderer(key);
        ASSERT_NE(renderer, nullptr);
        const auto& layer = renderer->getLayers().front();
        EXPECT_EQ(layer.getShadowBounds(), c.expected) << c.scale;
        EXPECT_EQ(layer.getImage().getBounds(), c.expected.withZeroOrigin()) << c.scale;
        EXPECT_FLOAT_EQ(renderer->getScale(), c.scale);
    }
}

TEST(StackShadowCache, ZeroSizePathDrawsNothing)
{
    const int key = cmn::shadowKey("test_zero_size");
    juce::Image canvas(juce::Image::ARGB, 50, 50, true);
    {
        juce::Graphics g(canvas);
        // The path has elements but no extent. With radius 0 nothing widens it either, so there is
        // no area to make an image for, although the renderer itself is still created.
        juce::Path empty;
        empty.startNewSubPath(20, 20);
        empty.lineTo(20, 20);
        StackShadow::drawShadow(key, g, empty, juce::Colours::black, 0, { 0, 0 });
        const auto* renderer = StackShadow::findRenderer(key);
        ASSERT_NE(renderer, nullptr);
        EXPECT_FALSE(renderer->getLayers().front().getImage().isValid());
        EXPECT_FALSE(renderer->getCompositeImage().isValid());
    }
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(canvas.getPixelAt(x, y).getAlpha(), 0);
}

TEST(StackShadowCache, ShadowDarkensAroundThePathAndFollowsTheOffset)
{
    const int key = cmn::shadowKey("test_shadow_pixels");
    juce::Image canvas(juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g(canvas);
        StackShadow::drawShadow(key, g, roundedRect(50, 50, 100, 100), juce::Colours::black, 8, { 0, 6 });
    }
    // The offset puts the unblurred shadow at rows 56 to 156. Row 49 lies 7 pixels above it,
    // within the radius of 8, and gets a faint tint; row 40 is 16 pixels away and stays clear.
    EXPECT_EQ(canvas.getPixelAt(100, 100).getAlpha(), 255);
    // The offset moves the shadow down: more below the shape than above it.
    EXPECT_GT(canvas.getPixelAt(100, 151).getAlpha(), canvas.getPixelAt(100, 49).getAlpha());
    EXPECT_GT(canvas.getPixelAt(100, 49).getAlpha(), 0);
    EXPECT_EQ(canvas.getPixelAt(100, 40).getAlpha(), 0);
}

// Each override that paints a shadow leaves its renderer in the cache with the table's values.
TEST(StackShadowCache, OverridesUseTheShadowTable)
{
    cmn::BvLook look;
    cmn::BvLook::applyThemeTree(look, cmn::BvLook::createThemeTrees().getChild(0));
    juce::Image canvas(juce::Image::ARGB, 400, 300, true);
    juce::Graphics g(canvas);
    juce::BubbleMessageComponent bubble;
    juce::Label content;
    content.setSize(100, 40);
    juce::Component parent;
    parent.setSize(400, 300);
    juce::CallOutBox box(content, { 150, 10, 10, 10 }, &parent);
    box.setLookAndFeel(&look);
    juce::Path calloutPath = roundedRect(20, 30, 150, 80);
    juce::Image cached;

    // One painting call and the first-layer parameters it should leave behind. The name is hashed
    // with shadowKey to find the renderer, so it must match the name behind the key used by the
    // override.
    struct Row
    {
        const char* name;
        std::function<void()> paint;
        juce::uint32 colour;
        int radius;
        juce::Point<int> offset;
    };
    const Row rows[] = {
        { "popup_menu_background",
            [&] { look.drawPopupMenuBackgroundWithOptions(g, 200, 150, juce::PopupMenu::Options()); }, 0x99000000, 11,
            { 0, 1 } },
        { "tooltip_wnd", [&] { look.drawTooltip(g, "(Gain) level", 160, 40); }, 0x70000000, 8, { 0, 0 } },
        { "bubble",
            [&] {
                look.drawBubble(g, bubble, { 10, 10 }, { 20, 30, 120, 40 });
            },
            0x70000000, 8, { 0, 0 } },
        { "callout_box_background", [&] { look.drawCallOutBoxBackground(box, g, calloutPath, cached); }, 0x4c000000, 8,
            { 0, 1 } },
    };
    for (const auto& row : rows)
    {
        // Painting has to come first, since it is what puts the renderer for this key into the
        // cache.
        row.paint();
        const auto* renderer = StackShadow::findRenderer(cmn::shadowKey(row.name));
        ASSERT_NE(renderer, nullptr) << row.name;
        const auto& p = renderer->getLayers().front().getParameters();
        EXPECT_EQ(p.colour.getARGB(), row.colour) << row.name;
        EXPECT_EQ(p.radius, row.radius) << row.name;
        EXPECT_EQ(p.offset, row.offset) << row.name;
        EXPECT_EQ(p.spread, 0) << row.name;
    }
    // The callout override also fills the image passed in by reference, which started out null.
    EXPECT_TRUE(cached.isValid());
    box.setLookAndFeel(nullptr);
}
