/*
 * Enlarges alert windows as they are created and paints their rim, background, icon and text
 * whenever they are drawn. The painting uses its own fixed offsets, chosen separately from the
 * growth and button shift, so a change to either set has to be checked against the other. Icon
 * size and position come from two static functions that depend only on their arguments and
 * constants.
 */
#include "launcher/AppLookAndFeel.h"

namespace obx::launcher
{
juce::AlertWindow* AppLookAndFeel::createAlertWindow(const juce::String& title, const juce::String& message,
    const juce::String& button1, const juce::String& button2, const juce::String& button3,
    juce::MessageBoxIconType iconType, int numButtons, juce::Component* associatedComponent)
{
    // Naming the V2 base skips V4's own override, whose enlargement would otherwise add to this
    // one.
    auto* window = juce::LookAndFeel_V2::createAlertWindow(
        title, message, button1, button2, button3, iconType, numButtons, associatedComponent);

    window->setBounds(window->getBounds().expanded(windowGrowth));

    // Child positions are relative to the window's top left corner, so a window now 50 pixels
    // wider and taller still has its buttons at their old offsets. Moving them 25 right centres
    // them again, and 40 down leaves 10 pixels more beneath them.
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            button->setTopLeftPosition(button->getPosition().translated(buttonShiftX, buttonShiftY));

    // Screen readers must see the buttons where they now are.
    window->invalidateAccessibilityHandler();
    return window;
}

int AppLookAndFeel::alertIconSize(juce::Rectangle<int> bounds, juce::Rectangle<int> textArea, bool crowded)
{
    // With bounds 200 high the cap of 90 wins; if crowded, a text area 30 high then brings it down
    // to 80.
    auto size = juce::jmin(maximumIconSize, bounds.getHeight() + 20);
    if (crowded)
        size = juce::jmin(size, textArea.getHeight() + 50);
    return size;
}

juce::Rectangle<int> AppLookAndFeel::alertIconArea(int iconSize)
{
    // Integer division: size 90 gives x 15 and y 60, so the icon ends at x 105, short of the text
    // at 121.
    return { iconSize / 6, 2 * iconSize / 3, iconSize, iconSize };
}

void AppLookAndFeel::drawAlertBox(
    juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;

    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle(alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced(1);
    // The outline is stroked before this clip, which then keeps background, icon and text off the
    // one-pixel rim.
    g.reduceClipRegion(bounds);

    g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(bounds.toFloat(), cornerSize);

    const auto crowded = alert.containsAnyExtraComponents() || alert.getNumButtons() > 2;
    const auto iconSize = alertIconSize(bounds, textArea, crowded);

    auto textLeft = bounds.getX();

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto iconArea = alertIconArea(iconSize).toFloat();
        juce::Path icon;
        char character;
        juce::uint32 colour;

        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle(iconArea.getX() + iconArea.getWidth() * 0.5f, iconArea.getY(), iconArea.getRight(),
                iconArea.getBottom(), iconArea.getX(), iconArea.getBottom());
            icon = icon.createPathWithRoundedCorners(5.0f);
            colour = 0x66ff2a00;
        }
        else
        {
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse(iconArea);
            colour = juce::Colour(0xff00b0b9).withAlpha(0.4f).getARGB();
        }

        juce::GlyphArrangement glyph;
        glyph.addFittedText({ iconArea.getHeight() * 0.9f, juce::Font::bold },
            juce::String::charToString(static_cast<juce::juce_wchar>(character)), iconArea.getX(), iconArea.getY(),
            iconArea.getWidth(), iconArea.getHeight(), juce::Justification::centred, false);
        // Appends the character's outline to the shape's own path, so one fill handles both.
        glyph.createPath(icon);

        // Even-odd filling cuts the character out of the shape.
        icon.setUsingNonZeroWinding(false);
        g.setColour(juce::Colour(colour));
        g.fillPath(icon);

        textLeft += iconSpace;
    }

    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    const juce::Rectangle<int> textBounds(
        textLeft, textTop, bounds.getWidth(), bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw(g, textBounds.toFloat());
}
}
