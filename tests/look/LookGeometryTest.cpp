/*
 * Pins down the sizes, positions, colours and fonts that the look produces, mostly as short
 * strings compared with expected text. Each row of the fixture table runs a small lambda that
 * calls a layout function, or paints into an image and measures the result. The rows share one
 * look and one graphics context, so a row that reads the current font or the recorded chevron must
 * draw first. The tests after the table cover the tick, the small icon button, glyph codes and
 * tooltip text.
 */
#include <gtest/gtest.h>

#include "look/BvLook.h"
#include "look/FrameworkButtons.h"
#include "look/IconGlyphs.h"
#include "state/SettingsFile.h"

using cmn::BvLook;

namespace
{
// Three decimals are enough to show the half and quarter pixels in the expected texts, and turn a
// float rectangle into text that can be compared exactly.
juce::String rect(juce::Rectangle<float> r)
{
    return juce::String(r.getX(), 3) + " " + juce::String(r.getY(), 3) + " " + juce::String(r.getWidth(), 3) + " "
           + juce::String(r.getHeight(), 3);
}

juce::String rect(juce::Rectangle<int> r)
{
    return r.toString();
}

// Bounds of the pixels whose colour is close to `colour`.
juce::Rectangle<int> paintedBounds(const juce::Image& image, juce::Colour colour)
{
    // The first matching pixel replaces the empty start value, and later ones widen it. An image
    // with no match gives an empty rectangle. The tolerance of 60 per channel lets blended edge
    // pixels count.
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            if (p.getAlpha() > 40 && std::abs(p.getRed() - colour.getRed()) < 60
                && std::abs(p.getGreen() - colour.getGreen()) < 60 && std::abs(p.getBlue() - colour.getBlue()) < 60)
                bounds = bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                          : bounds.getUnion(juce::Rectangle<int>(x, y, 1, 1));
        }
    return bounds;
}

// A scale of 1 makes one image pixel equal one component unit, so measured pixels can be compared
// with layout numbers.
juce::Image paint(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}

// A look that records the square the section header hands to the tree chevron.
struct RecordingLook : BvLook
{
    // Passes the call on after storing the area, so the header is still drawn in full.
    void drawTreeviewPlusMinusBox(
        juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour c, bool open, bool over) override
    {
        chevronArea = area;
        BvLook::drawTreeviewPlusMinusBox(g, area, c, open, over);
    }
    juce::Rectangle<float> chevronArea;
};

// The lambda runs when the table is walked, not when it is built, and the name labels a failure.
struct Fixture
{
    const char* name;
    std::function<juce::String()> actual;
    juce::String expected;
};

class LookGeometry : public testing::Test
{
protected:
    // The first theme tree is applied before each test, so the look has its colours and does not
    // depend on an earlier test.
    void SetUp() override { BvLook::applyThemeTree(look, BvLook::createThemeTrees().getChild(0)); }
    RecordingLook look;
    juce::Image canvas { juce::Image::ARGB, 300, 200, true };
};
}

TEST_F(LookGeometry, FixturesTable)
{
    juce::Graphics g(canvas);
    const std::vector<Fixture> fixtures {
        { "close button circle and cross",
            [] {
                // The circle and the cross lie over each other, so each is painted with the other
                // made transparent. Their boxes of 16 and 8 are both centred in 24: (24 - 16) / 2
                // = 4 and (24 - 8) / 2 = 8.
                cmn::AppShapeButton b;
                b.setSize(24, 24);
                b.setColour(4, juce::Colours::red);
                b.setColour(juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
                const auto circle = paintedBounds(paint(b), juce::Colours::red);
                b.setColour(4, juce::Colours::transparentBlack);
                b.setColour(juce::TextButton::textColourOffId, juce::Colours::blue);
                return rect(circle) + " / " + rect(paintedBounds(paint(b), juce::Colours::blue));
            },
            "4 4 16 16 / 8 8 8 8" },
        { "toolbar glyph at height 27",
            [] {
                cmn::MainToolbarButton b;
                b.setSize(40, 27);
                return juce::String(b.getGlyphHeight(), 3);
            },
            "10.000" },
        { "combo font at 10/16/30",
            [&] {
                juce::String out;
                // The three heights cover both limits and the range between them. 16 * 0.85 is
                // 13.6, while 10 would give 8.5 and is raised to 13.5, and 30 would give 25.5 and
                // is cut to 15.
                for (int h : { 10, 16, 30 })
                {
                    juce::ComboBox box;
                    box.setSize(100, h);
                    out << juce::String(look.getComboBoxFont(box).getHeight(), 1) << " ";
                }
                return out.trim();
            },
            "13.5 13.6 15.0" },
        { "separator height at 0/30",
            [&] {
                int w = 0, h0 = 0, h30 = 0;
                // A standard height of 0 gives the fixed separator height of 10, while 30 gives a
                // tenth of itself, 3.
                look.getIdealPopupMenuItemSize({}, true, 0, w, h0);
                look.getIdealPopupMenuItemSize({}, true, 30, w, h30);
                return juce::String(w) + " " + juce::String(h0) + " " + juce::String(h30);
            },
            "50 10 3" },
        { "button font at 17, bold at 20",
            [&] {
                juce::TextButton plain("x"), bold("Bold");
                bold.setSize(80, 20);
                // The value is false and the text still comes out semi bold, so it is the presence
                // of the property that counts.
                bold.getProperties().set("bold_text", false);
                look.drawButtonText(g, bold, false, false);
                return juce::String(look.getTextButtonFont(plain, 17).getHeight(), 2) + " "
                       + juce::String(g.getCurrentFont().getHeight(), 2) + " " + g.getCurrentFont().getTypefaceStyle();
            },
            "10.00 13.00 Semi Bold" },
        { "scroll thumb 8 wide, hover colour",
            [&] {
                juce::ScrollBar bar(true);
                bar.setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xff7f7f7f));
                juce::Image image(juce::Image::ARGB, 20, 60, true);
                juce::Graphics sg(image);
                // The thumb starts at 10 and is 40 long in a bar 10 wide. One pixel is taken off
                // each side, which gives 1, 11, 8 and 38. With the mouse over it, 0x7f becomes
                // 0x98: the distance to white shrinks from 128 to 128 / 1.25 = 102.4.
                look.drawScrollbar(sg, bar, 0, 0, 10, 60, true, 10, 40, true, false);
                return rect(paintedBounds(image, juce::Colour(0xff989898))) + " "
                       + image.getPixelAt(5, 30).toDisplayString(true);
            },
            "1 11 8 38 FF989898" },
        { "slider thumb at 100 and 0",
            [] {
                return juce::String(
                           BvLook::sliderObjectThumb(0, 0, 100, 20, 100.0f, juce::Slider::LinearHorizontal).getX())
                       + " "
                       + juce::String(
                           BvLook::sliderObjectThumb(0, 0, 100, 20, 0.0f, juce::Slider::LinearHorizontal).getX())
                       + " "
                       + juce::String(
                           BvLook::sliderObjectThumb(0, 0, 20, 100, 100.0f, juce::Slider::LinearVertical).getY())
                       + " "
                       + juce::String(
                           BvLook::sliderObjectThumb(40, 0, 40, 20, 70.0f, juce::Slider::LinearHorizontal).getX());
            },
            "96 0 96 40" },
        { "empty tooltip",
            [&] {
                // The expected box fits 17 by 10 placed at 124, 106 and then grown by 6 on each
                // side: 124 - 6 = 118, 106 - 6 = 100, 17 + 12 = 29 and 10 + 12 = 22.
                const auto bounds = look.getTooltipBounds({}, { 100, 100 }, { 0, 0, 1000, 1000 });
                return rect(bounds);
            },
            "118 100 29 22" },
        { "tooltip quadrants",
            [] {
                // Past the parent's centre the box goes to the left of and above the point: 600 -
                // 17 - 12 = 571 and 500 - 10 - 6 = 484. A point exactly on the centre does not
                // count as past it, so the box goes right and below: 500 + 24 = 524 and 400 + 6 =
                // 406.
                const juce::Rectangle<int> parent(0, 0, 1000, 800), size(0, 0, 17, 10);
                return rect(BvLook::tooltipBoxFor(size, { 600, 500 }, parent)) + " / "
                       + rect(BvLook::tooltipBoxFor(size, { 500, 400 }, parent));
            },
            "571 484 17 10 / 524 406 17 10" },
        { "title bar buttons",
            [&] {
                juce::DocumentWindow window("w", juce::Colours::black, 0, false);
                juce::TextButton minimise, maximise, close;
                // The settings object is shared, so the flag is set before each layout that
                // depends on it, and is left false at the end.
                const auto settings = cmn::SettingsFile::getSharedInstance();
                settings->setProperty("native_window", false);
                look.positionDocumentWindowButtons(window, 0, 0, 400, 30, &minimise, &maximise, &close, false);
                juce::String out = rect(close.getBounds()) + " " + juce::String(maximise.getX()) + " "
                                   + juce::String(minimise.getX());
                settings->setProperty("native_window", true);
                // With the native window on, the call leaves the buttons where they were. Close
                // stays at 364 from the first layout, although a width of 800 would put it at 764.
                look.positionDocumentWindowButtons(window, 0, 0, 800, 30, &minimise, &maximise, &close, false);
                out << " / " << close.getX();
                settings->setProperty("native_window", false);
                juce::TextButton lone;
                // Null buttons are skipped, and the offset is added: 10 + 400 - 36 = 374.
                look.positionDocumentWindowButtons(window, 10, 5, 400, 30, nullptr, nullptr, &lone, false);
                return out + " / " + rect(lone.getBounds());
            },
            "364 0 36 30 328 292 / 364 / 374 5 36 30" },
        { "window buttons -1 and 4",
            [&] {
                // The caller owns the returned buttons, so they go straight into unique pointers.
                // The value 3 also yields a button object, but one with an empty name.
                std::unique_ptr<juce::Button> a(look.createDocumentWindowButton(-1)),
                    b(look.createDocumentWindowButton(4)), c(look.createDocumentWindowButton(3));
                return a->getName() + " " + b->getName() + " [" + c->getName() + "]";
            },
            "close close []" },
        { "resizer alpha",
            [&] {
                juce::Image image(juce::Image::ARGB, 20, 20, true);
                juce::Graphics rg(image);
                look.drawCornerResizer(rg, 20, 20, true, false);
                const auto over = image.getPixelAt(18, 18).getAlpha();
                // Without clearing, the second drawing would blend over the first and its alpha
                // could not be read alone. Mouse over gives 0.8 * 255 = 204, and dragging gives
                // 0.6 * 255 = 153.
                image.clear(image.getBounds());
                look.drawCornerResizer(rg, 20, 20, false, true);
                return juce::String(over) + " " + juce::String(image.getPixelAt(18, 18).getAlpha());
            },
            "204 153" },
        { "alert icon 300x120, three buttons",
            [] {
                const juce::Rectangle<int> bounds(1, 1, 298, 118);
                // The icon starts a tenth of its size outside the corner: 130 / -10 = -13. The
                // text then begins at 1 + 80 = 81. In the compact call the size follows the text
                // height, 20 + 50 = 70.
                const auto plain = BvLook::alertIconLayout(bounds, { 0, 0, 200, 40 }, false, true);
                const auto compact = BvLook::alertIconLayout(bounds, { 0, 0, 200, 20 }, true, true);
                return rect(plain.iconRect) + " " + juce::String(bounds.getX() + plain.iconSpace) + " / "
                       + juce::String(compact.iconSize);
            },
            "-13 -13 130 130 81 / 70" },
        { "section header 20",
            [&] {
                // This call fills chevronArea through the override, so it must come before the
                // return. The square is three quarters of the height, 15, and is centred by (20 -
                // 15) / 2 = 2.5.
                look.drawPropertyPanelSectionHeader(g, "Amplifier", true, 200, 20);
                return rect(look.chevronArea) + " " + juce::String(g.getCurrentFont().getHeight(), 1) + " "
                       + g.getCurrentFont().getTypefaceStyle();
            },
            "2.500 2.500 15.000 15.000 12.0 Bold" },
        { "property labels at 80 and 1000",
            [] { return rect(BvLook::propertyLabelArea(80, 25)) + " / " + rect(BvLook::propertyLabelArea(1000, 25)); },
            "8 0 40 24 / 10 0 300 24" },
        { "table separators",
            [&] {
                juce::TableHeaderComponent header;
                // Visible columns end at 100 and 150, and each line is drawn on the last pixel
                // before the edge, at 99 and 149. The column of width 0 adds no other position. If
                // the hidden one counted, the last line would move to 219.
                header.addColumn("A", 1, 100, 0);
                header.addColumn("B", 2, 0, 0);
                header.addColumn("Hidden", 4, 70, 0);
                header.addColumn("C", 3, 50, 0);
                header.setColumnVisible(4, false);
                header.setSize(300, 24);
                header.setColour(16, juce::Colours::white);
                juce::Image image(juce::Image::ARGB, 300, 24, true);
                juce::Graphics tg(image);
                look.drawTableHeaderBackground(tg, header);
                juce::String out;
                for (int x = 0; x < 300; ++x)
                    if (image.getPixelAt(x, 12).getAlpha() > 0)
                        out << x << " ";
                int top = -1, bottom = -1;
                // The if covers both assignments, as they are joined by a comma: bottom follows
                // each lit pixel, while top keeps the first.
                for (int y = 0; y < 24; ++y)
                    if (image.getPixelAt(99, y).getAlpha() > 0)
                        bottom = y, top = top < 0 ? y : top;
                return out + juce::String(top) + "-" + juce::String(bottom);
            },
            "99 149 2-21" },
        { "tree chevron in 16x10",
            [] {
                // The side is half of the shorter edge, 10 / 2 = 5, and the square is centred: (16
                // - 5) / 2 = 5.5 and (10 - 5) / 2 = 2.5.
                return rect(BvLook::treeChevronSquare({ 0, 0, 16, 10 }));
            },
            "5.500 2.500 5.000 5.000" },
        { "lasso under x2",
            [] {
                juce::Component parent;
                juce::LassoComponent<int> lasso;
                parent.addAndMakeVisible(lasso);
                parent.setTransform(juce::AffineTransform::scale(2.0f));
                // Measured while the lasso still sits in the scaled parent. The thickness is
                // divided by the scale, 0.75 / 2 = 0.375, so the line looks equally thick at any
                // zoom.
                const float scaled = BvLook::lassoThickness(lasso);
                parent.removeChildComponent(&lasso);
                return juce::String(scaled, 3) + " " + juce::String(BvLook::lassoThickness(lasso), 3);
            },
            "0.375 0.750" },
        { "key caps, Z rightmost",
            [] {
                const auto caps = BvLook::shortcutKeyCaps("Ctrl+Shift+Z", 20, 200, 0, 22);
                juce::String out(caps.size());
                // Position and width depend on the font, so both are set to 0 before printing,
                // which leaves the 12-high cap centred in 22 at y = 5. The right edge is checked
                // by itself: 20 + 200 - 5 = 215.
                out << " " << (caps[2].getX() > caps[1].getX() && caps[1].getX() > caps[0].getX() ? "ordered" : "no")
                    << " " << caps[2].getRight() << " " << rect(caps[2].withX(0).withWidth(0));
                // In a narrow strip the rightmost key keeps its room and the ones before it
                // shrink, down to a width of 0 and not below.
                const auto narrow = BvLook::shortcutKeyCaps("Ctrl+Shift+Z", 20, 20, 0, 22);
                out << " / " << narrow[2].getWidth() << " " << narrow[1].getWidth() << " " << narrow[0].getWidth();
                return out;
            },
            "3 ordered 215 0 5 0 12 / 13 3 0" },
        { "double space narrower by 46",
            [&] {
                int w1 = 0, w2 = 0, h = 0;
                look.getIdealPopupMenuItemSize("Undo  Redo", false, 0, w2, h);
                const auto font = look.getPopupMenuFont();
                // Uses h, which the size call above has filled in, so the two must stay in this
                // order.
                w1 = static_cast<int>(std::ceil(font.getStringWidthFloat("Undo  Redo"))) + h;
                return juce::String(w1 - w2) + " " + juce::String(h);
            },
            "46 22" },
    };
    // A failing row is reported by name and the remaining rows still run.
    for (const auto& fixture : fixtures)
        EXPECT_EQ(fixture.actual(), fixture.expected) << fixture.name;
}

TEST_F(LookGeometry, TickShapeIsTheStrokedPolyline)
{
    // The polyline's bounds widened by half the stroke width; the round caps reach a little further.
    const auto bounds = look.getTickShape(15.0f).getBounds();
    EXPECT_NEAR(bounds.getX(), 5.5f, 0.1f);
    EXPECT_NEAR(bounds.getRight(), 10.25f, 0.1f);
    EXPECT_NEAR(bounds.getY(), 6.625f, 0.1f);
    EXPECT_NEAR(bounds.getBottom(), 11.0f, 0.1f);
    // A stroked outline can overlap itself at the bend. Non-zero winding fills the overlap, where
    // even-odd filling would leave a hole.
    EXPECT_TRUE(look.getTickShape(15.0f).isUsingNonZeroWinding());
}

// Paints the button and draws the same glyph directly at height 20, then requires each pixel to
// match.
TEST_F(LookGeometry, SmallIconDrawsAtTwentyOnTwentyFour)
{
    cmn::SmallIconButton button;
    button.setButtonText(cmn::IconGlyphs::search);
    button.setSize(24, 24);
    button.setColour(1, juce::Colours::white);
    const auto drawn = paint(button);
    juce::Image expected(juce::Image::ARGB, 24, 24, true);
    {
        juce::Graphics g(expected);
        cmn::Fonts::drawIcon(g, cmn::IconGlyphs::search, { 0, 0, 24, 24 }, juce::Colours::white, 20);
    }
    int lit = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
        {
            ASSERT_EQ(drawn.getPixelAt(x, y), expected.getPixelAt(x, y)) << x << "," << y;
            lit += drawn.getPixelAt(x, y).getAlpha() > 0;
        }
    // Two blank images would also match, so some visible ink is required as well.
    EXPECT_GT(lit, 20);
}

TEST(GlyphCodes, ExpandTable)
{
    struct Row
    {
        juce::String in, out;
    };
    // The whole run of hex digits gives the code, but two digits are consumed and the rest stays
    // as text: #4142 gives the character 0x4142 followed by 42. A surrogate such as D800 becomes
    // the replacement character, and a code above 16 bits keeps its low part, so 110041 gives
    // 0x0041, which is A. A lone # vanishes, and a group with a character that is not hex stays
    // unchanged.
    const Row rows[] = {
        { "#41", "A" },
        { "#4142", juce::String::charToString(0x4142) + "42" },
        { "#41,", "#41," },
        { "#zz", "#zz" },
        { "a # b", "a  b" },
        { "a #", "a" },
        { "#", "" },
        { "x  #42 y", "x  B y" },
        { "#D800", juce::String::charToString(0xfffd) + "00" },
        { "#110041", "A0041" },
        { "#0", "" },
        { "plain text", "plain text" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(BvLook::expandGlyphCodes(row.in), row.out) << row.in;
}

TEST(TooltipLayout, MarkupShowsTheKeyInSemiBold)
{
    BvLook look;
    const auto layout = look.layoutTooltipText("ignored (Gain) Input level");
    ASSERT_GE(layout.getNumLines(), 1);
    // Collects the style of each run in reading order, so entry 0 belongs to the first text shown,
    // which has to be the bracketed key.
    juce::StringArray styles;
    for (const auto& line : layout)
        for (const auto* run : line.runs)
            styles.add(run->font.getTypefaceStyle());
    EXPECT_EQ(styles[0], "Semi Bold");
    // Two lines without brackets run together on one line.
    EXPECT_EQ(look.layoutTooltipText("one\ntwo").getNumLines(), 1);
    // With a bracketed key on both lines, the line break is kept.
    EXPECT_EQ(look.layoutTooltipText("(a) b\n(c) d").getNumLines(), 2);
    // Bounds are measured before glyph codes are expanded.
    EXPECT_GT(look.getTooltipBounds("#41", {}, { 0, 0, 1000, 1000 }).getWidth(),
        look.getTooltipBounds("A", {}, { 0, 0, 1000, 1000 }).getWidth());
}
