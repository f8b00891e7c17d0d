/*
 * Draws and runs an editable value bubble for a slider. A click on the label opens a text editor,
 * which stops the hide timer and sends typed text to the slider; closing the editor starts the
 * timer again. When the timer fires, the owner's hide function ends the popup, and the destructor
 * records the time of dismissal. The slider, the delay and the dismissal time are held by
 * reference, so they must outlive the popup.
 */
#include "editor/framework/ValuePopup.h"

#include "look/Fonts.h"

#include <cmath>

namespace cmn
{
ValuePopup::PopupLookAndFeel::PopupLookAndFeel(ValuePopup& popupToUse) : popup(popupToUse)
{}

void ValuePopup::PopupLookAndFeel::drawBubble(
    juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>& tip, const juce::Rectangle<float>& body)
{
    const auto area = body.reduced(0.5f);
    // The smallest limit wins, which keeps the arrow in proportion on small bubbles: a body of 100
    // by 30 gives an area of 99 by 29 and an arrow base of 5.8.
    const auto arrowBase = juce::jmin(15.0f, area.getWidth() * 0.2f, area.getHeight() * 0.2f);
    juce::Path path;
    // The permitted area is widened to take in the tip, which lies outside the body.
    path.addBubble(area, area.getUnion(juce::Rectangle<float>(tip.x, tip.y, 1.0f, 1.0f)), tip, 5.0f, arrowBase);
    g.setColour(popup.backgroundColour);
    g.fillPath(path);
    g.setColour(popup.accentColour);
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

ValuePopup::ValuePopup(
    juce::Slider& sliderToSet, const int& hideDelay, double& dismissal, std::function<void()> hideFunction)
    : slider(sliderToSet)
    , hideDelayMs(hideDelay)
    , lastDismissal(dismissal)
    , hide(std::move(hideFunction))
    , font(Fonts::getStyleFont(Fonts::styleBold))
    , look(*this)
{
    setLookAndFeel(&look);
    label.setFont(font);
    label.setJustificationType(juce::Justification::centred);
    // One click starts editing, and losing the focus keeps the typed text instead of discarding
    // it.
    label.setEditable(true, false, false);
    label.setColour(juce::Label::textColourId, accentColour);
    label.onEditorShow = [this] {
        if (auto* editor = label.getCurrentTextEditor())
            editorShown(*editor);
    };
    label.onEditorHide = [this] { startTimer(hideDelayMs); };
    addAndMakeVisible(label);
    setAlwaysOnTop(true);
    // The bubble itself lets clicks through, while its label still receives them.
    setInterceptsMouseClicks(false, true);
}

void ValuePopup::showText(const juce::String& text, juce::Component& owner)
{
    label.setText(text, juce::dontSendNotification);
    setPosition(&owner, 5, 10);
    repaint();
}

ValuePopup::~ValuePopup()
{
    lastDismissal = juce::Time::getMillisecondCounterHiRes();
    // The look is a member and is destroyed before the Component base, so it must be detached
    // first.
    setLookAndFeel(nullptr);
}

void ValuePopup::editorShown(juce::TextEditor& editor)
{
    // A timer left running could delete the popup, and this editor with it, while a value is being
    // typed.
    stopTimer();
    editor.setJustification(juce::Justification::centred);
    editor.setFont(font);
    editor.setBorder({});
    editor.setIndents(2, 0);
    editor.onTextChange
        = [this, &editor] { slider.setValue(slider.getValueFromText(editor.getText()), juce::sendNotificationAsync); };
}

void ValuePopup::mouseUp(const juce::MouseEvent&)
{
    stopTimer();
    label.showEditor();
}

void ValuePopup::resized()
{
    juce::BubbleComponent::resized();
    int cw = 0, ch = 0;
    getContentSize(cw, ch);
    // The label is inset by 4 pixels on each side, so a content width of 80 gives a label width of
    // 72; the lower limit of 0 prevents negative sizes.
    label.setBounds(
        (getWidth() - cw) / 2 + 4, (getHeight() - ch) / 2 + 4, juce::jmax(0, cw - 8), juce::jmax(0, ch - 8));
}

bool ValuePopup::canModalEventBeSentToComponent(const juce::Component* target)
{
    return dynamic_cast<const juce::Label*>(target) != nullptr;
}

void ValuePopup::getContentSize(int& width, int& height)
{
    const auto suffix = slider.getTextValueSuffix();
    // Measuring a fixed sample instead of the current value keeps the width steady while the value
    // changes.
    width = static_cast<int>(std::ceil(font.getStringWidthFloat("20000" + suffix))) + 40;
    if (suffix.isNotEmpty())
        width += static_cast<int>(std::ceil(font.getStringWidthFloat(suffix)));
    height = static_cast<int>(2.0f * font.getHeight());
}

void ValuePopup::timerCallback()
{
    stopTimer();
    // Deletes this popup, the function included: call a copy, and touch nothing afterwards.
    const auto hideNow = hide;
    hideNow();
}
}
