#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace obx::launcher
{
// The stock dark look with a roomier alert window: the window grows on every side, its buttons
// move down and right, and the drawing puts a smaller icon lower and the text further right and
// down than the stock drawing does.
class AppLookAndFeel : public juce::LookAndFeel_V4
{
public:
    AppLookAndFeel() = default;

    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
        const juce::String& button1, const juce::String& button2, const juce::String& button3,
        juce::MessageBoxIconType iconType, int numButtons, juce::Component* associatedComponent) override;

    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
        juce::TextLayout& textLayout) override;

    static constexpr int windowGrowth = 25;
    static constexpr int buttonShiftX = 25;
    static constexpr int buttonShiftY = 40;
    static constexpr int maximumIconSize = 90;
    static constexpr int iconSpace = 120;
    static constexpr int textTop = 50;

    // Icon size for the face's bounds (the window less its 1-pixel rim); a window with extra
    // components or more than two buttons also keeps the icon within its text area's height.
    static int alertIconSize(juce::Rectangle<int> bounds, juce::Rectangle<int> textArea, bool crowded);

    // Where the icon of a given size sits in the window.
    static juce::Rectangle<int> alertIconArea(int iconSize);
};
}
