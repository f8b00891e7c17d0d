/*
 * Checks how AppLookAndFeel paints alerts, places their icon and sizes their windows. The painting
 * tests call drawAlert, which renders into an image and leaves the alert's colours in the fixture,
 * then probe single pixels against those colours. That call must come first, because
 * firstTextPixel searches for the recorded text colour. Icon geometry is checked from plain
 * rectangles without painting, and window layout by building the same alert with JUCE's
 * LookAndFeel_V2 and comparing bounds.
 */
#include "launcher/AppLookAndFeel.h"
#include "launcher/TestDisplay.h"

#include <gtest/gtest.h>

#include <optional>

namespace obx::launcher
{
namespace
{
// Compares channel by channel, so blending and rounding may shift each a little: with tolerance 2,
// red 100 matches 102 but not 103. Alpha is ignored.
bool closeTo(juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// Looks at direct children only and keeps their order, so two windows built alike can be compared
// index by index. The pointers are valid only while the window lives.
std::vector<juce::TextButton*> buttonsOf(juce::AlertWindow& window)
{
    std::vector<juce::TextButton*> buttons;
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            buttons.push_back(button);
    return buttons;
}

std::string describe(juce::Colour c)
{
    return c.toDisplayString(false).toStdString();
}

class AppLookAndFeelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Alert windows lay themselves out against the screen.
        test::ensureTestDisplay();
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
    }

    // The default must be withdrawn before the fixture, and look with it, is destroyed.
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }

    // The face of a 400 x 200 alert, drawn as the window paints it, with a title and message
    // laid out the way the window lays them out.
    juce::Image drawAlert(juce::MessageBoxIconType icon)
    {
        juce::AlertWindow alert("Brevane Sample", "message", icon);
        alert.setSize(400, 200);

        juce::AttributedString text;
        text.append("Brevane Sample", look.getAlertWindowTitleFont());
        text.append("\n\nUnable to run software: a file Sample.dll not found.", look.getAlertWindowMessageFont());
        text.setColour(alert.findColour(juce::AlertWindow::textColourId));
        text.setJustification(juce::Justification::topLeft);
        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths(text, 250.0f);

        juce::Image image(juce::Image::ARGB, 400, 200, true);
        juce::Graphics g(image);
        // Calls the drawing method directly instead of painting the window, so no buttons appear
        // in the image.
        look.drawAlertBox(g, alert, { 10, 10, 380, 190 }, layout);

        // Saved because the alert is gone once this returns, while the tests still need its
        // colours.
        background = alert.findColour(juce::AlertWindow::backgroundColourId);
        outline = alert.findColour(juce::AlertWindow::outlineColourId);
        textColour = alert.findColour(juce::AlertWindow::textColourId);
        return image;
    }

    // The first row and column holding a pixel in the text colour, if any.
    std::optional<juce::Point<int>> firstTextPixel(
        const juce::Image& image, bool* outsideTextArea, juce::Rectangle<int> textArea) const
    {
        std::optional<juce::Point<int>> first;
        *outsideTextArea = false;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (closeTo(image.getPixelAt(x, y), textColour, 8))
                {
                    if (! textArea.contains(x, y))
                        *outsideTextArea = true;
                    if (! first)
                        first = juce::Point<int>(x, y);
                    // Rows are scanned from the top, so y stays at the first match while x keeps
                    // moving left over later rows. Matches at (130, 52) and (122, 60) give (122,
                    // 52), the corner of the text's extent and not necessarily a drawn pixel.
                    first->x = std::min(first->x, x);
                }
        return first;
    }

    AppLookAndFeel look;
    juce::Colour background, outline, textColour;
};

TEST_F(AppLookAndFeelTest, IconAndTextSitLowerAndFurtherRightThanTheStockDrawing)
{
    const auto image = drawAlert(juce::MessageBoxIconType::WarningIcon);
    // The text is found by its colour, which would prove nothing if the background had the same
    // one.
    ASSERT_NE(background, textColour);

    // The face fills the window less a 1-pixel rim, which the outline covers.
    EXPECT_TRUE(closeTo(image.getPixelAt(0, 100), outline)) << describe(image.getPixelAt(0, 100));
    EXPECT_TRUE(closeTo(image.getPixelAt(399, 100), outline)) << describe(image.getPixelAt(399, 100));
    EXPECT_TRUE(closeTo(image.getPixelAt(200, 199), outline)) << describe(image.getPixelAt(200, 199));
    EXPECT_TRUE(closeTo(image.getPixelAt(1, 100), background)) << describe(image.getPixelAt(1, 100));
    EXPECT_TRUE(closeTo(image.getPixelAt(398, 100), background)) << describe(image.getPixelAt(398, 100));

    // The warning triangle (60,60), (105,150), (15,150): its colour over the background away from
    // the "!", nothing outside it.
    const auto warning = background.overlaidWith(juce::Colour(0x66ff2a00));
    // At y = 140 the triangle spans x = 20 to 100 and at y = 120 it spans 30 to 90, so these four
    // points lie well inside and clear of the middle column.
    for (const auto probe :
        { juce::Point<int>(35, 140), juce::Point<int>(85, 140), juce::Point<int>(45, 120), juce::Point<int>(75, 120) })
        EXPECT_TRUE(closeTo(image.getPixelAt(probe.x, probe.y), warning))
            << probe.toString() << " " << describe(image.getPixelAt(probe.x, probe.y));
    // At y = 80 the triangle spans only x = 50 to 70, so the first two points are beside it; the
    // others are below its base and above its left half.
    for (const auto probe :
        { juce::Point<int>(20, 80), juce::Point<int>(100, 80), juce::Point<int>(60, 155), juce::Point<int>(8, 30) })
        EXPECT_TRUE(closeTo(image.getPixelAt(probe.x, probe.y), background))
            << probe.toString() << " " << describe(image.getPixelAt(probe.x, probe.y));

    // The "!" is cut out of the triangle: down its middle, the background shows through both in
    // its stroke and in its dot, with the triangle's colour between them.
    int cutOut = 0, runs = 0;
    bool inCutOut = false;
    // Starts below the apex at y = 60 and stops above the base at 150, so background outside the
    // triangle is not counted. A run begins at each change from triangle to background: one for
    // the stroke, one for the dot.
    for (int y = 80; y < 148; ++y)
    {
        const bool isBackground = closeTo(image.getPixelAt(60, y), background);
        cutOut += isBackground ? 1 : 0;
        if (isBackground && ! inCutOut)
            ++runs;
        inCutOut = isBackground;
    }
    EXPECT_GT(cutOut, 20);
    EXPECT_EQ(runs, 2);

    // Text colour only in the text's rectangle, which starts at (121, 50).
    bool outside = true;
    // The rectangle ends at x = 121 + 278 = 399, the window's right rim, the same end as in the
    // test without an icon.
    const auto first = firstTextPixel(image, &outside, { 121, 50, 278, 138 });
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(outside);
    // A few pixels of slack, because a letter's ink starts slightly inside its layout box.
    EXPECT_LE(first->x, 121 + 4);
    EXPECT_LE(first->y, 50 + 8);
}

TEST_F(AppLookAndFeelTest, WithoutAnIconNothingIsDrawnThereAndTheTextStartsAtTheRim)
{
    const auto image = drawAlert(juce::MessageBoxIconType::NoIcon);
    // The first two points carry the triangle's colour when there is an icon.
    for (const auto probe : { juce::Point<int>(35, 140), juce::Point<int>(85, 140), juce::Point<int>(60, 120) })
        EXPECT_TRUE(closeTo(image.getPixelAt(probe.x, probe.y), background))
            << probe.toString() << " " << describe(image.getPixelAt(probe.x, probe.y));

    bool outside = true;
    const auto first = firstTextPixel(image, &outside, { 1, 50, 398, 138 });
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(outside);
    EXPECT_LE(first->x, 1 + 4);
    EXPECT_LE(first->y, 50 + 8);
}

TEST_F(AppLookAndFeelTest, IconGeometryFollowsTheWindowsHeight)
{
    // In the expected icons x is a sixth of the size and y two thirds, cut to whole pixels: 90
    // gives (15, 60), 50 gives (8, 33), 70 gives (11, 46). The last two rows differ only in
    // crowded, which shows that the text area limits the size just in that case.
    const struct
    {
        juce::Rectangle<int> bounds;
        juce::Rectangle<int> textArea;
        bool crowded;
        juce::Rectangle<int> icon;
    } cases[] = {
        { { 1, 1, 398, 198 }, { 10, 10, 380, 190 }, false, { 15, 60, 90, 90 } },
        { { 1, 1, 398, 30 }, { 10, 10, 380, 22 }, false, { 8, 33, 50, 50 } },
        // Extra components or more than two buttons keep the icon within the text area's height.
        { { 1, 1, 398, 198 }, { 10, 10, 380, 20 }, true, { 11, 46, 70, 70 } },
        { { 1, 1, 398, 198 }, { 10, 10, 380, 20 }, false, { 15, 60, 90, 90 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppLookAndFeel::alertIconArea(AppLookAndFeel::alertIconSize(c.bounds, c.textArea, c.crowded)), c.icon)
            << c.bounds.toString() << " " << c.textArea.toString();
}

TEST_F(AppLookAndFeelTest, AlertWindowGrowsAndItsButtonMovesDownAndRight)
{
    juce::LookAndFeel_V2 stockLook;
    // Three buttons are included because more than two count as crowded for the icon.
    for (const int buttons : { 1, 2, 3 })
    {
        std::unique_ptr<juce::AlertWindow> stock(
            stockLook.createAlertWindow("Brevane Sample", "Unable to run software: a file Sample.dll not found.", "OK",
                "Cancel", "Retry", juce::MessageBoxIconType::WarningIcon, buttons, nullptr));
        std::unique_ptr<juce::AlertWindow> ours(
            look.createAlertWindow("Brevane Sample", "Unable to run software: a file Sample.dll not found.", "OK",
                "Cancel", "Retry", juce::MessageBoxIconType::WarningIcon, buttons, nullptr));

        // Growing by 25 on each side makes the window 50 wider and taller about the same centre.
        EXPECT_EQ(ours->getBounds(), stock->getBounds().expanded(25)) << buttons;
        const auto ourButtons = buttonsOf(*ours);
        const auto stockButtons = buttonsOf(*stock);
        // Both counts are asserted before the loop, which indexes the two lists together.
        ASSERT_EQ(ourButtons.size(), static_cast<size_t>(buttons));
        ASSERT_EQ(stockButtons.size(), static_cast<size_t>(buttons));
        // Button bounds are relative to their window, whose origin moved 25 up and left. A button
        // at (100, 120) is expected at (125, 160), which on the screen is 15 lower and no further
        // right.
        for (size_t i = 0; i < ourButtons.size(); ++i)
            EXPECT_EQ(ourButtons[i]->getBounds(), stockButtons[i]->getBounds().translated(25, 40))
                << buttons << " buttons, button " << i;
    }
}
}
}
