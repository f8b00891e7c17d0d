/*
 * Opens the rack editor in its four view modes and compares the bounds of its controls with
 * rectangles computed from the art's geometry table. Each table row holds a relative rectangle for
 * the full rack and one for the single view, and placeRelative turns the fitting one into pixels
 * for the panel's size. Further tests pin one literal rectangle, map the unscaled bounds through
 * the panel's transform to check enlarged editors, and lay out the view strip with fixed button
 * widths. Mode 0 is the full rack, modes 1 to 3 are the single views.
 */
#include "RackEditorSupport.h"

#include "ArtPreview.h"
#include "look/BvLook.h"
#include "support/LoadedRackGeometry.h"

#include <gtest/gtest.h>

// Where the editor puts its controls, checked against the art's own transcription of the rack
// (the file the photographs are drawn around), not against the editor's tables.
namespace
{
using namespace obx::test;

TEST(RackLayout, EveryControlOfEveryViewSitsWhereTheArtPlacesIt)
{
    ASSERT_EQ(rackGeometry().controls.size(), 61u);
    ObsidianoxProcessor processor;
    for (int mode = 0; mode < 4; ++mode)
    {
        OpenRack rack(processor, mode);
        auto& panel = rack.panel();
        const auto w = panel.getWidth(), h = panel.getHeight();
        EXPECT_EQ(w, 960);
        EXPECT_EQ(h, mode == 0 ? 931 : 312);

        int found = 0;
        for (const auto& row : rackGeometry().controls)
        {
            auto* control = findControl(panel, row.parameter, row.kind);
            // For a control of another view the right result is a failed lookup, and the row does
            // not count towards found.
            if (! obx::art::isInView(row, static_cast<obx::art::RackView>(mode)))
            {
                EXPECT_EQ(control, nullptr) << row.parameter << " " << row.kind << " in view " << mode;
                continue;
            }
            ASSERT_NE(control, nullptr) << row.parameter << " " << row.kind << " in view " << mode;
            ++found;
            const auto expected = obx::art::placeRelative(mode == 0 ? row.fullRack : row.view, w, h);
            EXPECT_EQ(control->getBounds(), expected) << row.parameter << " " << row.kind << " in view " << mode;
            EXPECT_EQ(control->getParentComponent(), &panel);
            // The pictures of the art, in its image order.
            if (row.kind != "choice" && row.kind != "display" && row.kind != "disabler")
            {
                auto* strip = control->getStrip();
                ASSERT_NE(strip, nullptr);
                ASSERT_EQ(strip->getImageCount(), static_cast<int>(row.images.size())) << row.parameter;
                for (int i = 0; i < strip->getImageCount(); ++i)
                    EXPECT_EQ(strip->getImage(i)->getId(), row.images[static_cast<size_t>(i)]) << row.parameter;
            }
        }
        // Skipped rows raise no failure above, so a view filter that drops too many shows here.
        // The single views' counts, 9 + 27 + 25, add up to the 61 of the full rack.
        EXPECT_EQ(found, mode == 0 ? 61 : mode == 1 ? 9 : mode == 2 ? 27 : 25);
    }
}

TEST(RackLayout, AmpGainInTheAmpViewRoundsOutward)
{
    ObsidianoxProcessor processor;
    OpenRack rack(processor, 1);
    auto* gain = findControl(rack.panel(), "amp_gain", "knob");
    ASSERT_NE(gain, nullptr);
    // The numbers are written out and so do not depend on placeRelative: a change of rounding
    // shows even if helper and editor change together.
    EXPECT_EQ(gain->getBounds(), juce::Rectangle<int>(289, 186, 69, 69));
}

TEST(RackLayout, LargerScalesShowTheSameRectanglesUnderThePanelTransform)
{
    ObsidianoxProcessor processor;
    for (int mode = 0; mode < 4; ++mode)
    {
        std::vector<juce::Rectangle<int>> atOne;
        {
            // This rack closes at the end of the block, before an enlarged one opens on the same
            // processor, so the rectangles are copied out.
            OpenRack rack(processor, mode, 1.0f);
            auto& panel = rack.panel();
            for (int i = 0; i < panel.getNumControls(); ++i)
                atOne.push_back(panel.getControl(i)->getBounds());
        }
        for (const float scale : { 1.25f, 1.5f })
        {
            OpenRack rack(processor, mode, scale);
            auto& panel = rack.panel();
            const auto& t = panel.getTransform();
            // The scale the shell lays out with: the panel's whole pixels at that scale.
            EXPECT_NEAR(t.mat00, scale, 1.0 / panel.getHeight());
            EXPECT_FLOAT_EQ(t.mat11, t.mat00);
            ASSERT_EQ(panel.getNumControls(), static_cast<int>(atOne.size()));
            for (int i = 0; i < panel.getNumControls(); ++i)
            {
                auto* control = panel.getControl(i);
                EXPECT_EQ(control->getBounds(), atOne[static_cast<size_t>(i)]);
                // On the editor: the panel's rectangle enlarged by the scale.
                const auto shown = rack->getLocalArea(control, control->getLocalBounds().toFloat());
                // JUCE applies a component's transform after its position, so the panel's offset
                // is added before transforming and is enlarged too.
                const auto expected
                    = (atOne[static_cast<size_t>(i)].toFloat() + panel.getPosition().toFloat()).transformedBy(t);
                EXPECT_NEAR(shown.getX(), expected.getX(), 1.0e-3f);
                EXPECT_NEAR(shown.getY(), expected.getY(), 1.0e-3f);
                EXPECT_NEAR(shown.getWidth(), expected.getWidth(), 1.0e-3f);
                EXPECT_NEAR(shown.getHeight(), expected.getHeight(), 1.0e-3f);
            }
            // The editor is the scaled panel plus toolbar, strip and status bar.
            EXPECT_EQ(rack->getWidth(), static_cast<int>(960 * scale));
            // The 96 pixels around the panel do not scale. In the full rack at 1.25 the height is
            // 96 + 1163 = 1259.
            EXPECT_EQ(rack->getHeight(), 96 + static_cast<int>(panel.getHeight() * scale));
        }
    }
}

// The view buttons measured by a look that gives every text 80 pixels.
class EightyPixelLook : public cmn::LookWithCurrentTheme
{
public:
    // A fixed width keeps the expected positions independent of the fonts on the machine.
    int getTextButtonWidthToFitText(juce::TextButton&, int) override { return 80; }
};

TEST(RackLayout, ViewStripCentresTheButtonsAndPutsTheScaleButtonAtTheRightEnd)
{
    ObsidianoxProcessor processor;
    OpenRack rack(processor, 1);
    EightyPixelLook look;
    for (int i = 0; i < 4; ++i)
        rack->getViewButton(i)->setLookAndFeel(&look);
    auto* main = rack->getMainPanel();
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->getWidth(), 960);
    // The panel's size has not changed, so the layout is run by hand to pick up the new button
    // widths.
    main->resized();

    for (int i = 0; i < 4; ++i)
    {
        // Four buttons take 320 of the 960 pixels, which leaves (960 - 320) / 2 = 320 on the left.
        EXPECT_EQ(rack->getViewButton(i)->getBounds(), juce::Rectangle<int>(320 + 80 * i, 4, 80, 24)) << i;
        EXPECT_EQ(rack->getViewButton(i)->getParentComponent(), main);
        EXPECT_EQ(rack->getViewButton(i)->getButtonText(), cmn::RackEditor::viewNames[i]);
    }
    EXPECT_EQ(rack->getWindowScaleButton().getBounds(), juce::Rectangle<int>(888, 4, 48, 24));
    // The control panel starts below the strip.
    EXPECT_EQ(rack.panel().getBoundsInParent().getY() - main->getY(), 32);

    // Narrower than the buttons: they start left of the panel rather than shrink.
    rack->layoutViewStrip(*main, { 0, 0, 300, 32 });
    // Centring 320 pixels in 300 gives (300 - 320) / 2 = -10.
    EXPECT_EQ(rack->getViewButton(0)->getX(), -10);
    EXPECT_EQ(rack->getViewButton(0)->getWidth(), 80);
    // The look is destroyed before the rack, so the buttons must let go of it first.
    for (int i = 0; i < 4; ++i)
        rack->getViewButton(i)->setLookAndFeel(nullptr);
}
} // namespace
