/*
 * Checks image resampling by the properties of its result: format and size, refusal of impossible
 * input, flat areas and gradients, and equal pixels whether the work is done in one band or four.
 * The sources are seeded noise and a computed ramp, so expected values follow from arithmetic and
 * repeat from run to run.
 */
#include <gtest/gtest.h>

#include "state/ImageResampler.h"

namespace
{
// The fixed seed gives the same noise in each run. With premultipliedEdges the alpha alternates in
// blocks 7 wide and 5 high: x=3, y=2 gives (0 + 0) % 2 = 0, clear, and x=7, y=2 gives 1, opaque
// 255.
juce::Image noise(juce::Image::PixelFormat format, int w, int h, bool premultipliedEdges = false)
{
    juce::Image image(format, w, h, true);
    juce::Random random(1234);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Hard edges between opaque and clear pixels are where filter overshoot shows.
            const auto alpha = premultipliedEdges ? juce::uint8(((x / 7 + y / 5) % 2) * 255) : juce::uint8(255);
            image.setPixelAt(x, y,
                juce::Colour(juce::uint8(random.nextInt(256)), juce::uint8(random.nextInt(256)),
                    juce::uint8(random.nextInt(256)), alpha));
        }
    return image;
}

// Compares width times pixelStride bytes of a row, leaving out any padding behind it. Size and
// stride come from a, so b has to have the same size and format.
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(pa.getLinePointer(y), pb.getLinePointer(y), size_t(a.getWidth() * pa.pixelStride)) != 0)
            return false;
    return true;
}
}

TEST(ImageResampler, KeepsTheFormatAndGivesTheAskedSize)
{
    struct Case
    {
        juce::Image::PixelFormat format;
        int w, h, toW, toH;
    };
    for (const auto& c : { Case { juce::Image::ARGB, 300, 200, 150, 100 }, Case { juce::Image::RGB, 300, 200, 451, 17 },
             Case { juce::Image::SingleChannel, 64, 64, 640, 3 }, Case { juce::Image::ARGB, 1, 1, 9, 9 } })
    {
        SCOPED_TRACE(juce::String(c.format) + " " + juce::String(c.toW) + "x" + juce::String(c.toH));
        const auto out = resampleImage(noise(c.format, c.w, c.h), c.toW, c.toH);
        ASSERT_TRUE(out.isValid());
        EXPECT_EQ(out.getFormat(), c.format);
        EXPECT_EQ(out.getWidth(), c.toW);
        EXPECT_EQ(out.getHeight(), c.toH);
    }
}

TEST(ImageResampler, RefusesWhatItCannotResample)
{
    const auto source = noise(juce::Image::RGB, 16, 16);
    EXPECT_FALSE(resampleImage(juce::Image(), 8, 8).isValid());
    EXPECT_FALSE(resampleImage(source, 0, 8).isValid());
    EXPECT_FALSE(resampleImage(source, 8, -1).isValid());
}

TEST(ImageResampler, FlatAreasStayFlatAndGradientsKeepTheirSlope)
{
    juce::Image ramp(juce::Image::RGB, 512, 400, false);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 512; ++x)
            ramp.setPixelAt(x, y, juce::Colour(juce::uint8(x / 2), juce::uint8(y * 255 / 399), juce::uint8(77)));
    const auto half = resampleImage(ramp, 256, 200);
    // Stays 2 pixels clear of the edges, where the filter has no neighbours on one side.
    for (int y = 2; y < 198; y += 7)
        for (int x = 2; x < 254; x += 5)
        {
            const auto p = half.getPixelAt(x, y);
            // Output column x covers the source columns 2x and 2x+1, and x / 2 gave both of them
            // red x.
            ASSERT_NEAR(p.getRed(), x, 1.5) << x << "," << y;
            // Output row y averages source rows 2y and 2y+1: y=100 expects 200.5 * 255 / 399,
            // about 128.1.
            ASSERT_NEAR(p.getGreen(), (2 * y + 0.5) * 255.0 / 399.0, 2.0) << x << "," << y;
            ASSERT_EQ(p.getBlue(), 77);
        }
}

// The threaded bands give the very pixels of one pass, and premultiplied colour never exceeds
// its alpha after the filter's overshoot.
TEST(ImageResampler, BandsAgreeWithOnePassAndPremultipliedColourStaysValid)
{
    const auto source = noise(juce::Image::ARGB, 480, 466, true);
    for (auto [w, h] : { std::pair { 240, 233 }, std::pair { 360, 349 }, std::pair { 960, 932 } })
    {
        SCOPED_TRACE(juce::String(w) + "x" + juce::String(h));
        const auto one = obx::state::resampleImageInBands(source, w, h, 1);
        const auto four = obx::state::resampleImageInBands(source, w, h, 4);
        EXPECT_TRUE(samePixels(one, four));

        // Reads the stored bytes, because getPixelAt would undo the premultiplication. A colour
        // byte above its alpha would stand for more than full intensity.
        const juce::Image::BitmapData pixels(four, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto* p = pixels.getPixelPointer(x, y);
                const auto a = p[juce::PixelARGB::indexA];
                ASSERT_LE(p[juce::PixelARGB::indexR], a);
                ASSERT_LE(p[juce::PixelARGB::indexG], a);
                ASSERT_LE(p[juce::PixelARGB::indexB], a);
            }
    }
}
