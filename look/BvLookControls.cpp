// Text buttons, labels, text editors, "SliderObject" sliders and scroll bars of the framework look.
#include "look/BvLook.h"

namespace cmn
{
juce::Font BvLook::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // A button 34 pixels high gets a font height of 20.
    return juce::Font(static_cast<float>(buttonHeight) / 1.7f);
}

void BvLook::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    auto font = getTextButtonFont(button, h);
    // The property's presence decides, not its value, so setting it to false still gives bold
    // text. Height 34 then gives a font height of about 22, and JUCE's default font stands in when
    // there is no font table.
    if (button.getProperties().contains("bold_text"))
    {
        const auto* table = Fonts::getCurrent();
        font = (table != nullptr ? table->getSemiBoldFont() : juce::Font()).withHeight(0.65f * static_cast<float>(h));
    }
    g.setFont(font);

    auto colour = button
                      .findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                          : juce::TextButton::textColourOffId)
                      .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f);
    // A toggling button keeps the colour of its state under the mouse, so that hovering does not
    // look like switching on. Other buttons use the "on" colour as their hover colour.
    if (! button.getClickingTogglesState() && button.isMouseOver(false))
        colour = button.findColour(juce::TextButton::textColourOnId);
    g.setColour(colour);

    // For a free-standing 100 by 30 button with the normal font: yIndent is 4, cornerSize 15 and
    // fontHeight 11, so each side indent is min(11, 2 + 7) = 9 and the text gets 82 by 22 pixels.
    // A side joined to a neighbour is indented by 2 + 3 = 5 instead.
    const int yIndent = std::min(4, juce::roundToInt(static_cast<float>(h) * 0.3f));
    const int cornerSize = std::min(w, h) / 2;
    const int fontHeight = juce::roundToInt(font.getHeight() * 0.6f);
    const int leftIndent = std::min(fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min(fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = w - leftIndent - rightIndent;
    // On a very narrow button the indents can use up the whole width; no text is drawn then.
    if (textWidth > 0)
        g.drawFittedText(
            button.getButtonText(), leftIndent, yIndent, textWidth, h - 2 * yIndent, juce::Justification::centred, 1);
}

void BvLook::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // Shares one drawing routine, so a caller that needs another text colour need not change the
    // label itself.
    drawLabelWithTextColour(g, label, label.findColour(juce::Label::textColourId));
}

void BvLook::drawLabelWithTextColour(juce::Graphics& g, juce::Label& label, juce::Colour textColour)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    // During editing the label's text editor shows the text, so drawing it here as well would
    // double it.
    if (! label.isBeingEdited())
    {
        // Applies to the outline only; the text takes the colour passed in as it is.
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = label.getFont();
        const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        g.setFont(font);
        g.setColour(textColour);
        // As many lines as fit, but at least one: an area 40 high with a font height of 15 allows
        // 2.
        g.drawFittedText(label.getText(), textArea, label.getJustificationType(),
            std::max(1, static_cast<int>(static_cast<float>(textArea.getHeight()) / font.getHeight())),
            label.getMinimumHorizontalScale());
        g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (label.isEnabled())
        g.setColour(label.findColour(juce::Label::outlineColourId));
    g.drawRect(label.getLocalBounds());
}

void BvLook::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A missing property reads as void. Whatever value is set, even false, turns the background
    // off.
    if (! editor.getProperties()["NoBackground"].isVoid())
        return;
    g.setColour(editor.findColour(juce::TextEditor::backgroundColourId));
    // Must stay the same rectangle and corner radius as in drawTextEditorOutline, or the line
    // would leave the edge of the fill.
    g.fillRoundedRectangle(2.0f, 3.0f, static_cast<float>(width - 4), static_cast<float>(height - 6), 5.0f);
}

void BvLook::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! editor.getProperties()["NoOutline"].isVoid() || ! editor.isEnabled())
        return;
    // A read-only editor can hold the focus, yet it keeps the normal outline because typing has no
    // effect there.
    const bool focused = editor.hasKeyboardFocus(true) && ! editor.isReadOnly();
    g.setColour(
        editor.findColour(focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    // The 2-pixel line is centred on the rectangle's edge and reaches 1 pixel outwards, which the
    // inset leaves room for.
    g.drawRoundedRectangle(2.0f, 3.0f, static_cast<float>(width - 4), static_cast<float>(height - 6), 5.0f, 2.0f);
}

void BvLook::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // A slider without the property compares as empty text and gets the V4 drawing.
    if (slider.getProperties()["Style"].toString() == "SliderObject")
        drawSliderObject(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    else
        juce::LookAndFeel_V4::drawLinearSlider(
            g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

juce::Rectangle<float> BvLook::sliderObjectThumb(
    int x, int y, int width, int height, float sliderPos, juce::Slider::SliderStyle style)
{
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    // Styles not listed here are laid out as vertical, LinearBarVertical among them.
    const bool horizontal = style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
                            || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
    // A track with no length (width equal to x) leaves the thumb at the start of the track.
    if (horizontal)
    {
        const float span = fw - fx;
        // Scales the position so that the 4-pixel thumb stays on the track at both ends. With x 0
        // and width 104, sliderPos 52 gives 50, and 104 gives 100, where the thumb ends exactly at
        // 104.
        const float pos = span != 0.0f ? fx + (sliderPos - fx) * (fw - 4.0f - fx) / span : fx;
        return { pos, fy, 4.0f, fh };
    }
    const float span = fh - fy;
    // JUCE passes sliderPos as a pixel position already turned for vertical sliders, so it is not
    // inverted here.
    const float pos = span != 0.0f ? fy + (sliderPos - fy) * (fh - 4.0f - fy) / span : fy;
    return { fx, pos, fw, 4.0f };
}

void BvLook::drawSliderObject(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
    juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Both colours come from this look, not from the slider, so colours set on a single slider
    // have no effect here.
    g.setColour(findColour(juce::Slider::backgroundColourId));
    // Covers the whole component except a 1-pixel border, whatever track area was passed in; the
    // clamp keeps tiny sliders from giving negative sizes.
    g.fillRect(1, 1, std::max(0, slider.getWidth() - 2), std::max(0, slider.getHeight() - 2));
    g.setColour(findColour(juce::Slider::trackColourId));
    g.fillRoundedRectangle(sliderObjectThumb(x, y, width, height, sliderPos, style), 1.375f);
}

void BvLook::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
    bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver, bool)
{
    // Start and size run along the bar, so they are y and height on a vertical bar but x and width
    // on a horizontal one.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int>(x, thumbStartPosition, width, thumbSize)
                                           : juce::Rectangle<int>(thumbStartPosition, y, thumbSize, height);
    auto colour = bar.findColour(juce::ScrollBar::thumbColourId);
    if (isMouseOver)
    {
        // Moves a channel a fifth of the way to white: 100 becomes 255 - 155 * 0.8 = 131, and 255
        // stays. Alpha is passed through unchanged.
        auto lighten
            = [](juce::uint8 c) { return static_cast<juce::uint8>(255.0f - static_cast<float>(255 - c) * 0.8f); };
        colour = juce::Colour(
            lighten(colour.getRed()), lighten(colour.getGreen()), lighten(colour.getBlue()), colour.getAlpha());
    }
    g.setColour(colour);
    const float across = static_cast<float>(isScrollbarVertical ? thumb.getWidth() : thumb.getHeight());
    // The radius is half the drawn thickness, which rounds the ends fully: a bar 10 wide draws a
    // thumb 8 wide with radius 4. A thumb of size 0 is clamped to an empty shape.
    g.fillRoundedRectangle(static_cast<float>(thumb.getX() + 1), static_cast<float>(thumb.getY() + 1),
        static_cast<float>(std::max(0, thumb.getWidth() - 2)), static_cast<float>(std::max(0, thumb.getHeight() - 2)),
        (across - 2.0f) * 0.5f);
}
}
