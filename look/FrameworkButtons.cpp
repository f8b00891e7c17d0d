/*
 * Draws the framework's buttons in two ways. The round ones override paintButton, where JUCE
 * passes in the hover and press state, and lay a circle with fillCircle before putting a path on
 * it with fillShape. The others replace paint entirely, so they ask the button for its state
 * themselves and draw text or icon-font glyphs. Colours and the current font table are looked up
 * on each paint, so nothing is cached here when either changes; a missing table leads to JUCE's
 * default font.
 */
#include "look/FrameworkButtons.h"

#include "look/Fonts.h"

namespace cmn
{
namespace
{
// Clamps before converting, since a value outside 0 to 255 does not fit the byte. 0.6 gives 153.
juce::uint8 alphaByte(float alpha)
{
    if (alpha <= 0.0f)
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(juce::roundToInt(alpha * 255.0f));
}

// Two diagonals of a unit square. The thickness of 0.2 is relative to that square, because
// fillShape scales the whole path to the button.
juce::Path crossShape()
{
    juce::Path cross;
    cross.addLineSegment({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.2f);
    cross.addLineSegment({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.2f);
    return cross;
}

// Turns a line drawing into a fillable path, because fillShape only fills. The width of 30 belongs
// to the 100-unit drawings passed in and shrinks with them.
juce::Path strokedOutline(const juce::Path& path)
{
    juce::Path outline;
    juce::PathStrokeType(30.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath(outline, path);
    return outline;
}

// The diameter follows the width alone, with 4 pixels free at each side, and the circle is centred
// vertically. A 30 by 40 button gets a circle of 22 starting at y = 9.
void fillCircle(juce::Graphics& g, int w, int h, juce::Colour colour)
{
    const int side = w - 8;
    g.setColour(colour);
    g.fillEllipse(4.0f, static_cast<float>((h - side) / 2), static_cast<float>(side), static_cast<float>(side));
}

// Fits the shape, proportions kept, into a centred square of 30 percent of the button height. At
// height 40 the padding is 14 and the square 12 wide. An empty shape has no size to scale from, so
// it is left out.
void fillShape(juce::Graphics& g, const juce::Path& shape, int w, int h, juce::Colour colour)
{
    const float hf = static_cast<float>(h);
    const float side = std::max(0.0f, hf - 0.7f * hf);
    if (g.getClipBounds().isEmpty() || shape.isEmpty())
        return;
    g.setColour(colour);
    g.fillPath(shape,
        shape.getTransformToScaleToFit(static_cast<float>((w - h) / 2) + 0.35f * hf, 0.35f * hf, side, side, true));
}

bool isConnected(const juce::Button& b, int flag)
{
    return (b.getConnectedEdgeFlags() & flag) != 0;
}
}

AppShapeButton::AppShapeButton() : juce::Button("close")
{
    setTooltip("close");
    normalShape = crossShape();
    toggledShape = normalShape;
}

// Drops the hover and pressed look once the click is handled. The explicit repaint also covers a
// button whose state was already normal.
void AppShapeButton::clicked()
{
    setState(buttonNormal);
    repaint();
}

void AppShapeButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    auto circle = findColour(4);
    if (highlighted)
        circle = circle.contrasting(0.04f);
    // Mixing with black keeps an opaque circle opaque, unlike the title-bar buttons, whose
    // disabled circle lets the background through.
    if (! isEnabled())
        circle = circle.interpolatedWith(juce::Colours::black, 0.5f);
    fillCircle(g, getWidth(), getHeight(), circle);

    // The shape alpha rules every state; a disabled or pressed cross is dimmed further.
    float alpha = shapeAlpha;
    if (! isEnabled() || down)
        alpha *= 0.6f;
    // withAlpha replaces the alpha of the theme colour, so shapeAlpha decides it alone. With
    // shapeAlpha 1, a pressed cross gets 0.6, which is byte 153.
    const auto shapeColour = findColour(juce::TextButton::textColourOffId).withAlpha(alphaByte(alpha));
    fillShape(g, getToggleState() ? toggledShape : normalShape, getWidth(), getHeight(), shapeColour);
}

// A type other than 1, 2 or 4 leaves the name and both paths empty, so such a button paints just
// its circle.
AppDocumentWindowButton::AppDocumentWindowButton(int buttonType) : juce::Button({})
{
    juce::String name;
    switch (buttonType)
    {
        case 1:
            name = "minimise";
            normalShape.addLineSegment({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.2f);
            toggledShape = normalShape;
            break;
        case 2:
        {
            name = "maximise";
            juce::Path square;
            square.addRectangle(0.0f, 0.0f, 100.0f, 100.0f);
            normalShape = strokedOutline(square);
            juce::Path restore;
            // The window behind is left open where the front square, starting at 45, 45, covers
            // it. The outline therefore ends at 45 on both the bottom and the right edge.
            restore.startNewSubPath(45.0f, 100.0f);
            restore.lineTo(0.0f, 100.0f);
            restore.lineTo(0.0f, 0.0f);
            restore.lineTo(100.0f, 0.0f);
            restore.lineTo(100.0f, 45.0f);
            restore.addRectangle(45.0f, 45.0f, 100.0f, 100.0f);
            toggledShape = strokedOutline(restore);
            break;
        }
        case 4:
            name = "close";
            normalShape = crossShape();
            toggledShape = normalShape;
            break;
        default: break;
    }
    setName(name);
    setButtonText(name);
}

void AppDocumentWindowButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    auto circle = findColour(4);
    if (highlighted)
        circle = circle.contrasting(0.04f);
    if (! isEnabled())
        circle = circle.withAlpha(static_cast<juce::uint8>(64));
    fillCircle(g, getWidth(), getHeight(), circle);

    auto shapeColour = findColour(juce::TextButton::textColourOffId);
    if (! isEnabled() || down)
        shapeColour = shapeColour.withAlpha(static_cast<juce::uint8>(153));
    // The paths are public and may be emptied from outside; a toggled button without a toggled
    // path keeps showing the normal one.
    const auto& shape = getToggleState() && ! toggledShape.isEmpty() ? toggledShape : normalShape;
    fillShape(g, shape, getWidth(), getHeight(), shapeColour);
}

MainToolbarButton::MainToolbarButton() : juce::TextButton(juce::String())
{}

// At iconScale 1 a button 27 pixels high gets a glyph height of 10.
float MainToolbarButton::getGlyphHeight() const
{
    return static_cast<float>(getHeight()) * iconScale / 2.7f;
}

void MainToolbarButton::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto state = getState();
    // The default Colour is fully transparent, so the fill below leaves no trace when the button
    // is neither hovered, pressed nor toggled.
    const auto background
        = state == buttonOver || state == buttonDown || getToggleState() ? findColour(4) : juce::Colour();
    const juce::Rectangle<float> area(
        3.0f, 4.0f, static_cast<float>(std::max(0, w - 6)), static_cast<float>(std::max(0, h - 8)));
    g.setColour(background);
    g.fillRoundedRectangle(area, 5.0f);

    auto glyphColour = getToggleState() ? findColour(2) : findColour(1);
    if (! isEnabled())
        glyphColour = glyphColour.withMultipliedAlpha(0.5f);
    const auto* fonts = Fonts::getCurrent();
    g.setFont((fonts != nullptr ? fonts->getIconFont() : juce::Font()).withHeight(getGlyphHeight()));
    g.setColour(glyphColour);
    g.drawText(getButtonText(), area, juce::Justification::centred, true);
}

// A tooltip set on the button wins over the built-in ones, and undo wins if both flags are set.
juce::String MainToolbarButton::getTooltip()
{
    const auto explicitTip = juce::TextButton::getTooltip();
    if (explicitTip.isNotEmpty())
        return explicitTip;
    if (undo)
        return "Undo";
    if (redo)
        return "Redo";
    return {};
}

void SmallIconButton::paint(juce::Graphics& g)
{
    auto colour = findColour(1);
    // Disabled beats toggled, and toggled beats hover, so a button that is off or already lit does
    // not react to the mouse.
    if (! isEnabled())
        colour = juce::Colour(0xff808080);
    else if (getToggleState())
        colour = findColour(2);
    else if (isMouseOver(false))
    {
        // Shrinks each channel's distance to white to five ninths: 0 becomes 113 and 255 stays
        // 255. Alpha is passed on unchanged.
        auto lighten
            = [](juce::uint8 c) { return static_cast<juce::uint8>(255.0f - static_cast<float>(255 - c) * 0.5555556f); };
        colour = juce::Colour(
            lighten(colour.getRed()), lighten(colour.getGreen()), lighten(colour.getBlue()), colour.getAlpha());
    }
    Fonts::drawIcon(g, getButtonText(), getLocalBounds(), colour, iconHeight);
}

WidePanelButton::WidePanelButton(const juce::String& glyphToUse, int iconHeightToUse, int iconColourIdToUse)
    : juce::TextButton(juce::String()), glyph(glyphToUse), iconHeight(iconHeightToUse), iconColourId(iconColourIdToUse)
{}

// Places the glyph in a box up to 24 wide that ends 12 pixels before the right edge. A 200 by 30
// button gives x = 164, width 24 and height 26; at width 40 the box narrows to 16 and starts at x
// = 12.
juce::Rectangle<int> WidePanelButton::glyphArea(int width, int height)
{
    const int v = std::max(0, width - 24);
    const int m = std::min(v, 24);
    return { v - m + 12, 2, m, std::max(0, height - 4) };
}

void WidePanelButton::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool left = isConnected(*this, ConnectedOnLeft), right = isConnected(*this, ConnectedOnRight);
    const bool top = isConnected(*this, ConnectedOnTop), bottom = isConnected(*this, ConnectedOnBottom);
    juce::Path path;
    // A corner is rounded only if neither edge meeting there is connected, so joined buttons sit
    // flush. The half-pixel inset centres the one-pixel outline on whole pixels and keeps it
    // inside the button.
    path.addRoundedRectangle(0.5f, 0.5f, static_cast<float>(w) - 1.0f, static_cast<float>(h) - 1.0f, 8.0f, 8.0f,
        ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    g.setColour(isMouseOver() ? findColour(33) : findColour(31));
    g.fillPath(path);
    g.setColour(findColour(16));
    g.strokePath(path, juce::PathStrokeType(1.0f));

    Fonts::drawText(g, getButtonText(), { 12, 2, std::max(0, w - 24), std::max(0, h - 4) }, findColour(32), 0,
        juce::Justification::centredLeft);
    if (glyph.isNotEmpty())
        Fonts::drawIcon(g, glyph, glyphArea(w, h), findColour(iconColourId), iconHeight);
}

SettingsToolbarButton::SettingsToolbarButton(const juce::String& glyphToUse, const juce::String& labelToUse)
    : juce::TextButton(juce::String()), glyph(glyphToUse), label(labelToUse)
{}

void SettingsToolbarButton::paint(juce::Graphics& g)
{
    const int fw = std::max(0, getWidth() - 4), fh = std::max(0, getHeight() - 8);
    const juce::Rectangle<float> area(2.0f, 4.0f, static_cast<float>(fw), static_cast<float>(fh));
    if (isMouseOver() || getToggleState())
    {
        auto background = findColour(4);
        // The selected page is slightly darker than a merely hovered one: a channel of 255 becomes
        // 248. Alpha is kept.
        if (getToggleState())
        {
            auto scaled = [](juce::uint8 c) { return static_cast<juce::uint8>(static_cast<float>(c) * 0.9756098f); };
            background = juce::Colour(scaled(background.getRed()), scaled(background.getGreen()),
                scaled(background.getBlue()), background.getAlpha());
        }
        g.setColour(background);
        g.fillRoundedRectangle(area, 5.0f);
    }

    const auto* fonts = Fonts::getCurrent();
    const auto text = findColour(1);
    // One attributed string holds both fonts, so glyph and label are centred together as a single
    // run. The two spaces before the label are the gap between them.
    juce::AttributedString string;
    string.setJustification(juce::Justification::centred);
    string.append(glyph, (fonts != nullptr ? fonts->getIconFont() : juce::Font()).withHeight(13.5f), text);
    string.append("  " + label, (fonts != nullptr ? fonts->getBoldFont() : juce::Font()).withHeight(13.5f), text);
    string.draw(g, area);
}
}
