#pragma once

#include "look/BvLook.h"

#include <functional>

namespace cmn
{
// The value bubble of a film-strip control: the value as a label in the accent colour on a
// bubble of the background colour. Clicking it lets a value be typed, which goes to the slider as
// it is typed; a hide timer ends it through the owner's hide function (the owner keeps the one
// popup of its kind). Message thread.
class ValuePopup
    : public juce::BubbleComponent
    , private juce::Timer
{
public:
    class PopupLookAndFeel : public LookWithCurrentTheme
    {
    public:
        explicit PopupLookAndFeel(ValuePopup& popup);
        void drawBubble(juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
            const juce::Rectangle<float>& body) override;

    private:
        ValuePopup& popup;
    };

    static constexpr juce::uint32 defaultBackground = 0xff17212b;
    static constexpr juce::uint32 defaultAccent = 0xffe28234;

    // hideDelayMs and lastDismissal are the owner's: the delay is read whenever a timer starts,
    // and the dismissal time is written when the popup goes.
    ValuePopup(juce::Slider& slider, const int& hideDelayMs, double& lastDismissal, std::function<void()> hide);
    ~ValuePopup() override;

    void mouseUp(const juce::MouseEvent& e) override;
    void resized() override;
    bool canModalEventBeSentToComponent(const juce::Component* target) override;
    void getContentSize(int& width, int& height) override;
    // The label shows the text.
    void paintContent(juce::Graphics&, int, int) override {}

    void startHideTimer(int milliseconds) { startTimer(milliseconds); }
    void stopHideTimer() { stopTimer(); }
    bool isHideTimerRunning() const { return isTimerRunning(); }
    int getHideTimerInterval() const { return getTimerInterval(); }

    juce::Label& getLabel() { return label; }
    // Shows the text in the bubble, placed again beside its owner.
    void showText(const juce::String& text, juce::Component& owner);
    juce::Colour backgroundColour { defaultBackground };
    juce::Colour accentColour { defaultAccent };

private:
    void timerCallback() override;
    void editorShown(juce::TextEditor& editor);

    juce::Slider& slider;
    const int& hideDelayMs;
    double& lastDismissal;
    std::function<void()> hide;
    juce::Label label;
    juce::Font font;
    PopupLookAndFeel look;
};
}
