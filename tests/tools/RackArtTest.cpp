/*
 * Measures the pixels of the rack's pictures and compares them with numbers fixed here or read
 * from the geometry file. Cached keeps a picture's cache handle for one scope, framePixel finds a
 * pixel within one frame of a vertical strip, and luminance turns its colour into a brightness
 * that the tests hold against thresholds, a median or another frame. The photograph tests use
 * loadImageResource instead of a handle and take their rectangles from geometry(). No test passes
 * results to another.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "RackGeometry.h"
#include "resources/NamedBlocks.h"
#include "state/BinResManager.h"
#include "state/BinaryResources.h"

#include <algorithm>
#include <cmath>

// The committed pictures of tools/art, read the way the editor reads them (through the image
// cache), must look like what they stand for: knobs that point where their frame says, lamps
// that light, switches that flip, lit photographs that differ only where the valves glow, and a
// socket under every control of the geometry file.

namespace
{
// Ties a cache handle to a scope: the destructor releases it even when a failed ASSERT leaves the
// test early. Use the reference from image() only while the object lives.
struct Cached
{
    explicit Cached(int id) : handle(id) {}
    Cached(int id, const obx::resources::TableEntry& block) : handle(id, block.data, block.storedSize) {}
    ~Cached() { handle.release(); }
    const juce::Image& image() const { return handle.getImage(); }
    cmn::BinResManager::CachedImage handle;
};

// Rec. 709 weights applied to the stored colour values without linearising them. The weights add
// up to 1, so black gives 0 and white 255; alpha plays no part.
float luminance(juce::Colour c)
{
    return 0.2126f * c.getFloatRed() * 255.0f + 0.7152f * c.getFloatGreen() * 255.0f
           + 0.0722f * c.getFloatBlue() * 255.0f;
}

// Unpremultiplied pixel of frame k of a vertical strip.
juce::Colour framePixel(const juce::Image& strip, int frameHeight, int k, int x, int y)
{
    // Frames are stacked downwards, so frame 2 of a strip with 138-row frames has its row 5 at 2 *
    // 138 + 5 = 281.
    return strip.getPixelAt(x, k * frameHeight + y);
}

// Reads the geometry file anew on each call. A load error only marks the test as failed and does
// not stop it, so callers still get whatever was filled in.
obx::art::RackGeometry geometry()
{
    obx::art::RackGeometry g;
    const auto error = obx::art::loadRackGeometry(obx::art::rackGeometryFile(), g);
    EXPECT_TRUE(error.isEmpty()) << error;
    return g;
}

// The first pair of sizes is the whole image, the second a single frame. Their heights give the
// number of frames: 10626 / 138 = 77.
struct Picture
{
    int id;
    int width, height, frameWidth, frameHeight;
};
}

TEST(RackArt, PicturesHaveTheirSizesAndFrames)
{
    const Picture table[] = {
        { 4, 138, 10626, 138, 138 },
        { 5, 138, 10626, 138, 138 },
        { 6, 138, 10626, 138, 138 },
        { 7, 100, 12800, 100, 100 },
        { 8, 138, 13386, 138, 138 },
        { 9, 138, 13386, 138, 138 },
        { 10, 138, 13386, 138, 138 },
        { 11, 138, 13386, 138, 138 },
        { 12, 40, 82, 40, 41 },
        { 13, 225, 651, 225, 217 },
        { 17, 54, 108, 54, 54 },
        { 18, 512, 512, 512, 512 },
        { 40, 99, 280, 99, 140 },
        { 45, 24, 24, 24, 24 },
        { 46, 99, 280, 99, 140 },
        { 47, 1920, 624, 1920, 624 },
        { 48, 1920, 624, 1920, 624 },
        { 49, 1920, 624, 1920, 624 },
        { 50, 1920, 624, 1920, 624 },
        { 51, 1920, 624, 1920, 624 },
        { 52, 1920, 1862, 1920, 1862 },
        { 53, 1920, 1862, 1920, 1862 },
        { 54, 1920, 1862, 1920, 1862 },
        { 64013, 134, 128, 134, 128 },
        { 64033, 134, 128, 134, 128 },
    };
    for (const auto& p : table)
    {
        SCOPED_TRACE(p.id);
        Cached c(p.id);
        ASSERT_TRUE(c.image().isValid());
        EXPECT_EQ(c.image().getWidth(), p.width);
        EXPECT_EQ(c.image().getHeight(), p.height);
        EXPECT_EQ(c.handle.getFrameWidth(), p.frameWidth);
        EXPECT_EQ(c.handle.getFrameHeight(), p.frameHeight);
        // A picture taller than its frame is a strip and must carry alpha. Of the single-frame
        // pictures only 18, 45 and 64013 may have it; the photographs must not.
        const bool strip = p.frameHeight != p.height;
        EXPECT_EQ(c.image().hasAlphaChannel(), strip || p.id == 18 || p.id == 45 || p.id == 64013);
    }

    // 64040 has no size entry: only its data is reachable.
    const auto small = juce::ImageFileFormat::loadFrom(frameworkResourceData(64040), 4096);
    EXPECT_EQ(small.getWidth(), 24);
    EXPECT_EQ(small.getHeight(), 24);

    const struct
    {
        const char* name;
        int width, height, frameWidth, frameHeight;
    } blocks[] = {
        { "micStrip", 66, 2278, 66, 134 },
        { "speakerPicture", 183, 159, 183, 159 },
        { "meterGradientHorizontal", 540, 14, 540, 14 },
        { "meterGradientVertical", 14, 540, 14, 540 },
        { "faderThumbHorizontal", 63, 74, 63, 74 },
        { "faderThumbVertical", 94, 38, 94, 38 },
        { "compactBackground", 2660, 605, 2660, 605 },
        { "compactMeterScale", 68, 371, 68, 371 },
        { "compactMeterBar", 14, 540, 14, 540 },
        { "compactVolumeThumb", 57, 96, 57, 96 },
        { "compactBypassStrip", 106, 110, 106, 55 },
    };
    // Each named block is loaded under a number of its own, far above the ids in the table. The
    // increment comes first, so the eleven blocks take 900001 to 900011 and the two gradients
    // below take 900012 and 900013.
    int id = 900000;
    for (const auto& b : blocks)
    {
        SCOPED_TRACE(b.name);
        const auto* block = obx::resources::findNamedBlock(b.name);
        ASSERT_NE(block, nullptr);
        Cached c(++id, *block);
        ASSERT_TRUE(c.image().isValid());
        EXPECT_EQ(c.image().getWidth(), b.width);
        EXPECT_EQ(c.image().getHeight(), b.height);
        EXPECT_EQ(c.handle.getFrameWidth(), b.frameWidth);
        EXPECT_EQ(c.handle.getFrameHeight(), b.frameHeight);
    }

    // The level faders' gradients run from 0x426a02 through 0x76a10d to 0xe1b736.
    Cached h(++id, obx::resources::blocks::meterGradientHorizontal);
    Cached v(++id, obx::resources::blocks::meterGradientVertical);
    // The mask drops alpha, so only the colour is compared, and only at the two ends, halfway
    // across the 14-pixel side. The vertical gradient has its low end at the bottom, in row 539,
    // and its high end in row 0.
    EXPECT_EQ(h.image().getPixelAt(0, 7).getARGB() & 0xffffff, 0x426a02u & 0xffffff);
    EXPECT_EQ(h.image().getPixelAt(539, 7).getARGB() & 0xffffff, 0xe1b736u);
    EXPECT_EQ(v.image().getPixelAt(7, 0).getARGB() & 0xffffff, 0xe1b736u);
    EXPECT_EQ(v.image().getPixelAt(7, 539).getARGB() & 0xffffff, 0x426a02u);
}

namespace
{
// The pointer of frame k: the pixels of the knob's face ring that stand out from the face (bright
// on the dark knobs, dark on the light one), and the angle of their centroid (0 up, clockwise).
double pointerAngle(const juce::Image& strip, int size, int k)
{
    // The ring runs from 0.32 to 0.56 of the radius, about 22 to 39 pixels from the centre of a
    // 138-pixel knob. That leaves out both the cap in the middle and the rim.
    const double c = size / 2.0, R = size / 2.0;
    std::vector<float> ring;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const double r = std::hypot(x + 0.5 - c, y + 0.5 - c);
            if (r > 0.32 * R && r < 0.56 * R)
                ring.push_back(luminance(framePixel(strip, size, k, x, y)));
        }
    // The pointer covers less than half of the ring, so the median is the brightness of the bare
    // face, whatever the knob's colour. nth_element is enough because only the middle value is
    // needed.
    auto sorted = ring;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const float median = sorted[sorted.size() / 2];
    // Index 0 collects pixels brighter than the face and index 1 darker ones. Kept apart, a shadow
    // or highlight on the opposite side cannot pull the centroid away.
    double sx[2] = {}, sy[2] = {}, n[2] = {};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const double dx = x + 0.5 - c, dy = y + 0.5 - c, r = std::hypot(dx, dy);
            if (r <= 0.32 * R || r >= 0.56 * R)
                continue;
            const float d = luminance(framePixel(strip, size, k, x, y)) - median;
            // Differences below 60 count as shading of the face. Stronger ones are weighted by
            // their size, so the soft edges of the pointer pull less than its core.
            if (std::abs(d) < 60.0f)
                continue;
            const int side = d > 0 ? 0 : 1;
            sx[side] += dx * std::abs(d);
            sy[side] += dy * std::abs(d);
            n[side] += 1;
        }
    // The side with more pixels is taken as the pointer, and a tie goes to the bright one.
    const int side = n[0] >= n[1] ? 0 : 1;
    // Image rows grow downwards, hence the minus sign: straight up gives 0 and right gives 90. The
    // sums need no division, since scaling leaves the angle alone. If nothing stood out, the
    // result is 180, outside the -135 to 135 sweep, so the caller's check fails.
    return std::atan2(sx[side], -sy[side]) * 180.0 / juce::MathConstants<double>::pi;
}
}

TEST(RackArt, KnobsPointWhereTheirFrameSays)
{
    const struct
    {
        int id, size, frames;
    } knobs[] = { { 4, 138, 77 }, { 5, 138, 77 }, { 6, 138, 77 }, { 7, 100, 128 }, { 8, 138, 97 }, { 9, 138, 97 },
        { 10, 138, 97 }, { 11, 138, 97 } };
    for (const auto& knob : knobs)
    {
        SCOPED_TRACE(knob.id);
        Cached strip(knob.id);
        ASSERT_EQ(strip.image().getHeight(), knob.size * knob.frames);
        const double c = knob.size / 2.0;
        float capMin = 1e9f, capMax = 0.0f;
        for (int k = 0; k < knob.frames; ++k)
        {
            // The first frame points to -135 degrees and the last to 135; with 77 frames, frame 38
            // points straight up. The smallest step is 270 / 127, about 2.13 degrees, so the
            // tolerance of 2 is still less than one frame.
            const double expected = -135.0 + 270.0 * k / (knob.frames - 1);
            EXPECT_NEAR(pointerAngle(strip.image(), knob.size, k), expected, 2.0) << "frame " << k;

            double capSum = 0;
            int capCount = 0;
            for (int y = 0; y < knob.size; ++y)
                for (int x = 0; x < knob.size; ++x)
                {
                    const double r = std::hypot(x + 0.5 - c, y + 0.5 - c);
                    const auto p = framePixel(strip.image(), knob.size, k, x, y);
                    // Radii here are fractions of the full size, not of the radius as in
                    // pointerAngle. Beyond 0.49, about 67.6 pixels of 138, the frame must be fully
                    // transparent, and within 0.10 fully opaque.
                    if (r > 0.49 * knob.size)
                    {
                        ASSERT_EQ(p.getAlpha(), 0) << "frame " << k << " at " << x << "," << y;
                    }
                    if (r < 0.10 * knob.size)
                    {
                        ASSERT_EQ(p.getAlpha(), 255) << "frame " << k << " at " << x << "," << y;
                    }
                    // At 0.12 of the size, which is 0.24 of the radius, the cap ends short of the
                    // ring searched for the pointer, so a turning pointer does not enter this
                    // mean.
                    if (r < 0.12 * knob.size)
                    {
                        capSum += luminance(p);
                        ++capCount;
                    }
                }
            const float cap = float(capSum / capCount);
            capMin = std::min(capMin, cap);
            capMax = std::max(capMax, cap);
        }
        // The spread is taken relative to the brightest frame: if that averages 100, the darkest
        // must stay above 97.
        EXPECT_LT((capMax - capMin) / capMax, 0.03f) << "the cap must not change as the knob turns";
    }
}

TEST(RackArt, KnobVariantsShareTheirAlphaAndDifferInTheIndicator)
{
    // The first id of each family is the reference, and the others are compared with it pixel by
    // pixel over the whole strip.
    const std::vector<std::vector<int>> families = { { 5, 4, 6 }, { 11, 8, 9, 10 } };
    for (const auto& family : families)
    {
        Cached dark(family[0]);
        const int size = dark.image().getWidth();
        const double c = size / 2.0;
        for (size_t v = 1; v < family.size(); ++v)
        {
            SCOPED_TRACE(family[v]);
            Cached lit(family[v]);
            // The loops run over the reference's size and index both pictures, so the bounds must
            // agree first.
            ASSERT_EQ(lit.image().getBounds(), dark.image().getBounds());
            juce::Image::BitmapData a(dark.image(), juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData b(lit.image(), juce::Image::BitmapData::readOnly);
            int differing = 0, outsideFace = 0;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                {
                    const auto pa = a.getPixelColour(x, y), pb = b.getPixelColour(x, y);
                    ASSERT_EQ(pa.getAlpha(), pb.getAlpha()) << x << "," << y;
                    if (std::abs(luminance(pa) - luminance(pb)) > 24.0f)
                    {
                        ++differing;
                        // Taking y modulo the size folds a strip row back into its frame: row 300
                        // with 138-pixel frames is row 24 of frame 2.
                        const double r = std::hypot(x + 0.5 - c, (y % size) + 0.5 - c);
                        outsideFace += r > 0.31 * size;
                    }
                }
            // The limit is an average over the strip, not a test of each frame: 77 frames need
            // more than 40 * 77 = 3080 differing pixels in total.
            EXPECT_GT(differing, 40 * (a.height / size)) << "the indicator must light";
            EXPECT_EQ(outsideFace, 0) << "only the indicator on the face may differ";
        }
    }
}

TEST(RackArt, LampsLightAndSwitchesFlip)
{
    for (int id : { 12, 17 })
    {
        SCOPED_TRACE(id);
        Cached lamp(id);
        const int w = lamp.handle.getFrameWidth(), h = lamp.handle.getFrameHeight();
        // Mean of the 3 by 3 pixels in the middle of frame k, so that a single odd pixel does not
        // decide. Frame 0 is the unlit lamp and frame 1 the lit one.
        auto centre = [&](int k) {
            float sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += luminance(framePixel(lamp.image(), h, k, w / 2 + dx, h / 2 + dy));
            return sum / 9.0f;
        };
        EXPECT_GE(centre(1), 2.0f * centre(0));
        // The lens radius is 0.62 of half the shorter side, 12.4 pixels for the 40 by 41 lamp.
        // Beyond that plus 1.5 pixels for the soft edge, both frames must be identical, so the
        // surround does not jump when the lamp switches.
        const double lens = 0.62 * std::min(w, h) / 2.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                if (std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) > lens + 1.5)
                {
                    ASSERT_EQ(
                        framePixel(lamp.image(), h, 0, x, y).getARGB(), framePixel(lamp.image(), h, 1, x, y).getARGB())
                        << x << "," << y;
                }
            }
    }

    for (int id : { 46, 40 })
    {
        SCOPED_TRACE(id);
        Cached sw(id);
        const int w = sw.handle.getFrameWidth(), h = sw.handle.getFrameHeight();
        // The lever's centroid in the column over the switch's middle.
        auto leverY = [&](int k) {
            double sum = 0, n = 0;
            for (int y = 0; y < h; ++y)
                for (int x = w / 2 - 4; x <= w / 2 + 4; ++x)
                {
                    const auto p = framePixel(sw.image(), h, k, x, y);
                    // Rows within a quarter of the width from the middle are left out, because the
                    // switch's body there is the same in both positions. For the 99 by 140 switch
                    // that leaves rows up to 45 and from 95, in columns 45 to 53. The alpha limit
                    // drops shadows and soft edges.
                    if (p.getAlpha() > 200 && std::abs(y - h / 2) > 0.25 * w)
                    {
                        sum += y;
                        n += 1;
                    }
                }
            return n > 0 ? sum / n : double(h);
        };
        EXPECT_LT(leverY(1), h / 2.0 - 10) << "on: the lever is up";
        EXPECT_GT(leverY(0), h / 2.0 + 10) << "off: the lever is down";
    }
}

TEST(RackArt, LitPhotographsDifferOnlyInTheGlow)
{
    const auto g = geometry();
    const struct
    {
        int plain, lit, red;
        juce::Rectangle<int> glow;
    } views[] = { { 47, 48, 49, g.ampGlow }, { 52, 53, 54, g.fullRackGlow } };
    for (const auto& v : views)
    {
        SCOPED_TRACE(v.plain);
        const auto plain = loadImageResource(v.plain);
        // The 16-pixel band around the glow is neither compared nor measured, which leaves room
        // for the light to fade out. Beyond it every pixel must equal the plain photograph.
        const auto grown = v.glow.expanded(16);
        double plainInside = 0, litInside[2] = {}, redness[2] = {};
        int idx = 0;
        // The order matters: index 0 of litInside and redness belongs to the lit photograph and
        // index 1 to the red one.
        for (int id : { v.lit, v.red })
        {
            const auto lit = loadImageResource(id);
            ASSERT_EQ(lit.getBounds(), plain.getBounds());
            juce::Image::BitmapData a(plain, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData b(lit, juce::Image::BitmapData::readOnly);
            int outsideDiffering = 0;
            double inside = 0, r = 0, gsum = 0;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                {
                    const auto pa = a.getPixelColour(x, y), pb = b.getPixelColour(x, y);
                    if (! grown.contains(x, y))
                        outsideDiffering += pa != pb;
                    else if (v.glow.contains(x, y))
                    {
                        inside += luminance(pb);
                        // Both rounds walk over the same plain photograph, so its sum is taken
                        // only in the first; adding it twice would double the limit used below.
                        if (idx == 0)
                            plainInside += luminance(pa);
                        r += pb.getFloatRed();
                        gsum += pb.getFloatGreen();
                    }
                }
            EXPECT_EQ(outsideDiffering, 0) << "lit photograph " << id << " differs outside its glow";
            litInside[idx] = inside;
            // Red over green does not depend on how bright the glow is, so the two lit photographs
            // can be compared even though their brightness differs.
            redness[idx] = r / gsum;
            ++idx;
        }
        // The sums cover the same rectangle and so compare without dividing by its area. The glow
        // must add more than 8 percent, or 5 percent in the red photograph.
        EXPECT_GT(litInside[0], plainInside * 1.08);
        EXPECT_GT(litInside[1], plainInside * 1.05);
        EXPECT_GT(redness[1], redness[0]) << "the red channel glows redder";
    }
}

TEST(RackArt, EverySocketIsCentredOnItsControl)
{
    const auto g = geometry();
    // The exact count also guards the loops below, which would pass without checking anything if
    // the list were empty.
    ASSERT_EQ(g.controls.size(), 61u);
    // A section photograph is checked against the controls of its section, using their view
    // rectangles. The full rack has no section filter and uses the fullRack rectangles, so a
    // control of a listed section is checked in two photographs.
    const struct
    {
        int photo;
        bool full;
        const char* section;
    } photos[] = { { 47, false, "amp" }, { 50, false, "cab" }, { 51, false, "stomps" }, { 52, true, nullptr } };
    for (const auto& p : photos)
    {
        const auto photo = loadImageResource(p.photo);
        ASSERT_TRUE(photo.isValid());
        juce::Image::BitmapData data(photo, juce::Image::BitmapData::readOnly);
        auto dark = [&](int x, int y) { return luminance(data.getPixelColour(x, y)) < 70.0f; };
        for (const auto& c : g.controls)
        {
            if (c.kind == "disabler" || (p.section != nullptr && c.section != p.section))
                continue;
            SCOPED_TRACE(juce::String(p.photo) + " " + c.parameter + " " + c.kind);
            const auto rel = p.full ? c.fullRack : c.view;
            // The rectangles are fractions of the photograph. A control at x 0.25 with width 0.05
            // has its centre at 0.275 * 1920 = 528.
            const double cx = (rel.getX() + rel.getWidth() / 2) * photo.getWidth();
            const double cy = (rel.getY() + rel.getHeight() / 2) * photo.getHeight();
            const int x0 = int(cx), y0 = int(cy);
            // The walk outwards needs a dark start; from a light pixel it could measure some other
            // dark patch nearby.
            ASSERT_TRUE(dark(x0, y0)) << "no socket under the control";
            // From the centre, each edge moves along one row or column until the next pixel is
            // light or the photograph ends. With left 520 and right 535 the middle is (520 + 535 +
            // 1) / 2 = 528, since right is the last dark pixel itself.
            int left = x0, right = x0, top = y0, bottom = y0;
            while (left > 0 && dark(left - 1, y0))
                --left;
            while (right < photo.getWidth() - 1 && dark(right + 1, y0))
                ++right;
            while (top > 0 && dark(x0, top - 1))
                --top;
            while (bottom < photo.getHeight() - 1 && dark(x0, bottom + 1))
                ++bottom;
            // The dark opening spans [left, right + 1) x [top, bottom + 1).
            EXPECT_NEAR((left + right + 1) / 2.0, cx, 1.0);
            EXPECT_NEAR((top + bottom + 1) / 2.0, cy, 1.0);
        }
    }
}
