// Windows, title-bar buttons, alert boxes, bubbles and call-out boxes of the framework look.
#include "look/BvLook.h"

#include "look/FrameworkButtons.h"
#include "look/StackShadow.h"
#include "state/SettingsFile.h"

namespace cmn
{
// Fills the lower right half of the area, more opaque under the mouse. The cast selects the
// overload that takes alpha from 0 to 255; a plain int would be ambiguous between that and the
// float one.
void BvLook::drawCornerResizer(juce::Graphics& g, int w, int h, bool isMouseOver, bool)
{
    juce::Graphics::ScopedSaveState state(g);
    juce::Path triangle;
    triangle.addTriangle(
        0.0f, static_cast<float>(h), static_cast<float>(w), static_cast<float>(h), static_cast<float>(w), 0.0f);
    g.setColour(juce::Colours::lightgrey.withAlpha(static_cast<juce::uint8>(isMouseOver ? 204 : 153)));
    g.fillPath(triangle);
}

// The empty body means that no frame is painted in place of the base class's drawing.
void BvLook::drawResizableFrame(juce::Graphics&, int, int, const juce::BorderSize<int>&)
{}

void BvLook::fillResizableWindowBackground(
    juce::Graphics& g, int w, int h, const juce::BorderSize<int>&, juce::ResizableWindow& window)
{
    // Other windows' content paints their background.
    if (dynamic_cast<juce::FileChooserDialogBox*>(&window) == nullptr)
        return;
    g.setColour(findColour(7));
    g.fillRect(0, 0, w, h);
}

void BvLook::drawResizableWindowBorder(juce::Graphics&, int, int, const juce::BorderSize<int>&, juce::ResizableWindow&)
{}

// The window takes ownership of the new button. A type of -1 is mapped to the close button.
juce::Button* BvLook::createDocumentWindowButton(int buttonType)
{
    return new AppDocumentWindowButton(buttonType == -1 ? juce::DocumentWindow::closeButton : buttonType);
}

// Lays the buttons out from the right: close, maximise, minimise. With a title bar 400 wide and 30
// high at x 0, each is 36 wide and they start at 364, 328 and 292. A null button takes no space,
// so without maximise the minimise button moves to 328. When the native window setting is on, no
// bounds are touched.
void BvLook::positionDocumentWindowButtons(juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
    int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton, juce::Button* closeButton, bool)
{
    if (SettingsFile::getSharedInstance()->getBool("native_window"))
        return;
    const int buttonWidth = static_cast<int>(static_cast<double>(titleBarH) * 1.2);
    int x = titleBarX + titleBarW - buttonWidth;
    for (auto* button : { closeButton, maximiseButton, minimiseButton })
    {
        if (button == nullptr)
            continue;
        button->setBounds(x, titleBarY, buttonWidth, titleBarH);
        x -= buttonWidth;
    }
}

// The icon is deliberately larger than its visible part, since its rectangle starts at a negative
// offset of a tenth of its size. Bounds 200 high give 130 and an offset of -13; in compact mode
// with text 40 high the size drops to 90 and the offset to -9. The text is shifted by 80 px only
// if there is an icon.
BvLook::AlertIconLayout BvLook::alertIconLayout(
    juce::Rectangle<int> bounds, juce::Rectangle<int> textArea, bool compact, bool hasIcon)
{
    int iconSize = std::min(130, bounds.getHeight() + 20);
    if (compact)
        iconSize = std::min(iconSize, textArea.getHeight() + 50);
    return { iconSize, { iconSize / -10, iconSize / -10, iconSize, iconSize }, hasIcon ? 80 : 0 };
}

void BvLook::drawAlertBox(
    juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    const int w = alert.getWidth(), h = alert.getHeight();
    g.setColour(alert.findColour(16));
    g.drawRoundedRectangle(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 8.0f, 1.0f);

    const juce::Rectangle<int> bounds(1, 1, std::max(0, w - 2), std::max(0, h - 2));
    // The clip must be set before the icon is drawn, because the icon's rectangle reaches beyond
    // the top left corner. The border is painted earlier, as it lies outside this region.
    g.reduceClipRegion(bounds);
    g.setColour(alert.findColour(23));
    g.fillRoundedRectangle(bounds.toFloat(), 8.0f);

    const auto type = alert.getAlertType();
    const bool hasIcon = type != juce::MessageBoxIconType::NoIcon;
    // Extra components or more than two buttons select the compact layout, which ties the icon
    // size to the text height.
    const auto layout
        = alertIconLayout(bounds, textArea, alert.containsAnyExtraComponents() || alert.getNumButtons() > 2, hasIcon);
    if (hasIcon)
    {
        const auto iconRect = layout.iconRect.toFloat();
        juce::Path icon;
        juce::Colour colour;
        juce::String character;
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            juce::Path triangle;
            triangle.addTriangle(iconRect.getX() + iconRect.getWidth() * 0.5f, iconRect.getY(), iconRect.getRight(),
                iconRect.getBottom(), iconRect.getX(), iconRect.getBottom());
            icon = triangle.createPathWithRoundedCorners(5.0f);
            colour = juce::Colour(0x66ff2a00);
            character = "!";
        }
        else
        {
            icon.addEllipse(iconRect);
            colour = juce::Colour(0x6600b0b9);
            character = type == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
        }
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText(juce::Font(iconRect.getHeight() * 0.9f, juce::Font::bold), character, iconRect.getX(),
            iconRect.getY(), iconRect.getWidth(), iconRect.getHeight(), juce::Justification::centred, 1);
        glyphs.createPath(icon);
        // The character's outline was added to the same path as the shape. With even-odd filling
        // the overlap becomes a hole, so the character shows the background through the icon.
        icon.setUsingNonZeroWinding(false);
        g.setColour(colour);
        g.fillPath(icon);
    }

    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    textLayout.draw(g, juce::Rectangle<int>(bounds.getX() + layout.iconSpace, 30, bounds.getWidth(),
                           bounds.getHeight() - getAlertWindowButtonHeight() - 20)
                           .toFloat());
}

void BvLook::drawBubble(
    juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>& tip, const juce::Rectangle<float>& body)
{
    const auto inner = body.reduced(0.5f);
    const juce::Rectangle<float> bodyArea(
        inner.getX(), inner.getY(), std::max(0.0f, inner.getWidth()), std::max(0.0f, inner.getHeight()));
    const juce::Rectangle<float> tipArea(tip.x, tip.y, 1.0f, 1.0f);
    // The tip counts as a 1 by 1 area, so the maximum area covers both the body and the point the
    // arrow must reach. An empty body leaves just the tip.
    const auto maximumArea = body.isEmpty() ? tipArea : body.getUnion(tipArea);
    juce::Path bubble;
    // The arrow's base is limited to a fifth of each side of the body: for 100 by 40 it is 8 px,
    // and from 75 by 75 upwards the full 15.
    bubble.addBubble(
        bodyArea, maximumArea, tip, 5.0f, std::min({ 15.0f, body.getWidth() * 0.2f, body.getHeight() * 0.2f }));

    StackShadow::drawShadow(bubbleShadowKey, g, bubble, juce::Colour(0x70000000), 8, { 0, 0 });
    g.setColour(findColour(36));
    g.fillPath(bubble);
    g.setColour(findColour(16));
    g.strokePath(bubble, juce::PathStrokeType(1.0f));
}

void BvLook::drawCallOutBoxBackground(
    juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image& cachedImage)
{
    // The shadow is rendered once and reused for as long as the caller keeps the image. A new path
    // or box size shows in the shadow only after the caller has cleared it, while fill and outline
    // are drawn from the path every time.
    if (cachedImage.isNull())
    {
        cachedImage = juce::Image(juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics shadow(cachedImage);
        StackShadow::drawShadow(calloutShadowKey, shadow, path, juce::Colour(0x4c000000), 8, { 0, 1 });
    }
    // Drawing an image uses the opacity of the current colour, so an opaque one is set first.
    g.setColour(juce::Colours::black);
    g.drawImageAt(cachedImage, 0, 0);
    g.setColour(box.findColour(36));
    g.fillPath(path);
    g.setColour(box.findColour(16));
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

int BvLook::getCallOutBoxBorderSize(const juce::CallOutBox&)
{
    return 20;
}
}
