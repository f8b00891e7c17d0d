/*
 * Checks the rack's geometry and its rendered views by sampling single pixels. The geometry is
 * loaded once and shared by both tests; a control's relative rectangle is turned into pixels of
 * the view under test, and the pixel found there is reduced to a brightness. The drawing test
 * renders each view in three states, 0 for off, 1 for on and 2 for the red channel, and compares
 * the images with fixed limits or with each other.
 */
#include <gtest/gtest.h>

#include "ArtPreview.h"

// artpreview draws the views as the editor will: probes at each view's knobs, lamps and glow.

namespace
{
using obx::art::RackView;

// The weights add up to 1, so the result runs from 0 to 255 and a grey of 128 gives 128. The
// limits of 90 and 40 below are on this scale.
float luminance(juce::Colour c)
{
    return 0.2126f * c.getFloatRed() * 255.0f + 0.7152f * c.getFloatGreen() * 255.0f
           + 0.0722f * c.getFloatBlue() * 255.0f;
}

// The static is filled on the first call, so a read error is reported in the test that asks first;
// later calls return the same object without reading again.
const obx::art::RackGeometry& geometry()
{
    static const auto g = [] {
        obx::art::RackGeometry r;
        const auto error = obx::art::loadRackGeometry(obx::art::rackGeometryFile(), r);
        EXPECT_TRUE(error.isEmpty()) << error;
        return r;
    }();
    return g;
}

// A control has two relative rectangles, one on the full rack and one on its own panel; both are
// fractions of the image, scaled here to the view's pixel size.
juce::Rectangle<int> placed(const obx::art::RackControl& c, RackView view)
{
    const auto b = obx::art::panelBounds(view);
    return obx::art::placeRelative(view == RackView::fullRack ? c.fullRack : c.view, b.getWidth(), b.getHeight());
}
}

TEST(ArtPreview, GeometryHoldsTheSixtyOneControlsOnTheirImages)
{
    const auto& g = geometry();
    ASSERT_EQ(g.controls.size(), 61u);
    int knobs = 0, lamps = 0, switches = 0;
    for (const auto& c : g.controls)
    {
        // A comparison adds 1 when it holds and 0 when not, so one pass counts the three kinds.
        knobs += c.kind == "knob";
        lamps += c.kind == "lamp";
        switches += c.kind == "switch";
        // Positions are fractions of the image, so 1.0 is its right or bottom edge.
        EXPECT_TRUE(c.view.getRight() <= 1.0 && c.fullRack.getBottom() <= 1.0) << c.parameter;
    }
    // The three sums are 36, 9 and 12, which makes 57; the other 4 of the 61 controls are of
    // further kinds and are not counted here.
    EXPECT_EQ(knobs, 7 + 15 + 14);
    EXPECT_EQ(lamps, 5 + 4);
    EXPECT_EQ(switches, 6 + 2 + 4);
    // The placement rule of the control panels, on the "Amp" panel's gain knob.
    for (const auto& c : g.controls)
    {
        if (c.parameter == "amp_gain")
        {
            EXPECT_EQ(placed(c, RackView::amp), juce::Rectangle<int>(289, 186, 69, 69));
        }
    }
}

TEST(ArtPreview, ViewsShowTheirControlsLampsAndGlow)
{
    const auto& g = geometry();
    for (auto view : { RackView::fullRack, RackView::amp, RackView::cab, RackView::stomps })
    {
        SCOPED_TRACE(obx::art::viewName(view).toStdString());
        // The index of an image is the state it was drawn with, so images[0] is off, images[1] on
        // and images[2] the red channel.
        const juce::Image images[3] = { obx::art::renderRackView(g, view, { 0 }),
            obx::art::renderRackView(g, view, { 1 }), obx::art::renderRackView(g, view, { 2 }) };
        // The probes below are computed from panelBounds, so an image of another size would be
        // sampled in the wrong places; the test stops here instead.
        for (const auto& image : images)
            ASSERT_EQ(image.getBounds(), obx::art::panelBounds(view));

        // Counts the controls really looked at. Without the check after the loop, a view that
        // matched no control would pass without a single probe.
        int probed = 0;
        for (const auto& c : g.controls)
        {
            if (! obx::art::isInView(c, view))
                continue;
            SCOPED_TRACE(c.parameter + " " + c.kind);
            const auto r = placed(c, view);
            const auto centre = r.getCentre();
            if (c.kind == "knob")
            {
                // The cap sits over the socket's dark hole; the photograph alone is dark there.
                for (const auto& image : images)
                    EXPECT_GT(luminance(image.getPixelAt(centre.x, centre.y)), 90.0f);
                ++probed;
            }
            else if (c.kind == "lamp")
            {
                const float off = luminance(images[0].getPixelAt(centre.x, centre.y));
                const float on = luminance(images[1].getPixelAt(centre.x, centre.y));
                // A ratio, not a fixed level, because the lamps may differ in how dark they are
                // when off: one that reads 40 when off must reach 80 when on.
                EXPECT_GE(on, 2.0f * off);
                ++probed;
            }
            else if (c.kind == "switch")
            {
                // The lever's ball: below the centre when off, above it when on.
                const int reach = juce::roundToInt(r.getHeight() * 0.36);
                EXPECT_GT(luminance(images[0].getPixelAt(centre.x, centre.y + reach)), 90.0f);
                EXPECT_GT(luminance(images[1].getPixelAt(centre.x, centre.y - reach)), 90.0f);
                ++probed;
            }
        }
        EXPECT_GT(probed, 0);

        if (view == RackView::fullRack || view == RackView::amp)
        {
            // The valves glow in their window (at scale 0.5), red on the red channel.
            const auto glow = view == RackView::amp ? g.ampGlow : g.fullRackGlow;
            // The glow rectangles are in pixels of the full-size art and the views are drawn at
            // half that: a centre at (600, 400) is probed at (300, 200).
            const auto centre = (glow.getCentre().toFloat() * 0.5f).toInt();
            const auto dark = images[0].getPixelAt(centre.x, centre.y);
            const auto lit = images[1].getPixelAt(centre.x, centre.y);
            const auto red = images[2].getPixelAt(centre.x, centre.y);
            EXPECT_GT(luminance(lit), luminance(dark) + 40.0f);
            // Red minus green measures the hue rather than the brightness, so a glow that is
            // merely stronger in both channels does not pass as red.
            EXPECT_GT(red.getFloatRed() - red.getFloatGreen(), lit.getFloatRed() - lit.getFloatGreen());
            // Beside the window, clear of every control, nothing changes.
            const int x = juce::roundToInt(glow.getX() * 0.5f) - 20, y = juce::roundToInt(glow.getCentreY() * 0.5f);
            // The probe lies 20 pixels to the left of the glow window at half its height; equal
            // pixels there show that the glow stays inside.
            EXPECT_EQ(images[0].getPixelAt(x, y), images[1].getPixelAt(x, y));
        }
    }
}
