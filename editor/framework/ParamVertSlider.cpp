/*
 * Shows a parameter as a vertical film-strip slider without a text box, and its value in a bubble
 * kept in a slot of its own. A press replaces the bubble, sliderValueChanged keeps its text
 * current through setPopupText, and the release starts the hide timer. The slider is fully set up
 * before the attachment and the listener are added, and the destructor undoes this in reverse,
 * bubble first.
 */
#include "editor/framework/ParamVertSlider.h"

#include "processor/PluginProcessor.h"

#include <cmath>

namespace cmn
{
namespace
{
std::unique_ptr<ParamVertSlider::PopupDisplayComponent>& popupSlot()
{
    static std::unique_ptr<ParamVertSlider::PopupDisplayComponent> popup;
    return popup;
}
}

ParamVertSlider::KnobSlider::KnobSlider(ParamVertSlider& ownerToUse)
    : juce::Slider(juce::Slider::LinearVertical, juce::Slider::NoTextBox), owner(ownerToUse)
{
    setOpaque(false);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

int ParamVertSlider::KnobSlider::currentFrame() const
{
    if (! owner.hasUsableImage())
        return -1;
    const auto frames = owner.getStrip()->getNumFrames();
    const auto span = getMaximum() - getMinimum();
    // The frame follows the plain value and ignores the range's skew, unlike the knob. With 101
    // frames over 0 to 10, 5 gives frame 50 and 0.01 already gives ceil(0.1) = 1. A range without
    // width gives frame 0 instead of a division by zero.
    const auto proportion = span > 0.0 ? (getValue() - getMinimum()) / span : 0.0;
    return static_cast<int>(std::ceil((frames - 1) * proportion));
}

void ParamVertSlider::KnobSlider::paint(juce::Graphics& g)
{
    if (! owner.hasUsableImage())
    {
        juce::Slider::paint(g);
        return;
    }
    // Hovering dims or brightens the strip only while both the slider and its parent are enabled.
    const auto* parent = getParentComponent();
    const bool enabled = isEnabled() && (parent == nullptr || parent->isEnabled());
    g.setOpacity(isMouseOverOrDragging() && enabled ? hoverAlpha / 255.0f : 1.0f);
    owner.getStrip()->drawFrame(g, currentFrame(), getLocalBounds().toFloat());
}

void ParamVertSlider::KnobSlider::mouseDown(const juce::MouseEvent& e)
{
    // Clears a bubble left by another slider, so that the one created below points at this one.
    deleteCurrentPopup();
    juce::Slider::mouseDown(e);
    if (popupSlot() == nullptr)
        owner.createPopup();
    if (auto* popup = popupSlot().get())
        popup->stopHideTimer();
}

void ParamVertSlider::KnobSlider::mouseUp(const juce::MouseEvent& e)
{
    juce::Slider::mouseUp(e);
    if (auto* popup = popupSlot().get())
        popup->startHideTimer(owner.popupHideDelayMs);
}

ParamVertSlider::PopupDisplayComponent::PopupDisplayComponent(ParamVertSlider& owner)
    : ValuePopup(owner.getSlider(), owner.popupHideDelayMs, owner.lastPopupDismissal,
        [] { ParamVertSlider::deleteCurrentPopup(); })
{}

ParamVertSlider::ParamVertSlider(
    PluginProcessor& processorToUse, ControlImageStrip* stripToOwn, juce::RangedAudioParameter& parameter)
    : ParamControlBase(processorToUse, stripToOwn)
    , paramId(parameter.getParameterID())
    , paramName(parameter.getName(64))
{
    const auto& source = parameter.getNormalisableRange();
    // Carries over the numbers of the float range as doubles, without its conversion functions.
    range
        = juce::NormalisableRange<double>(source.start, source.end, source.interval, source.skew, source.symmetricSkew);
    slider = std::make_unique<KnobSlider>(*this);
    slider->setNormalisableRange(range);
    if (juce::roundToInt(range.end) > 10)
        slider->setNumDecimalPlacesToDisplay(0);
    // The parameter reports its default between 0 and 1, the slider expects real units.
    slider->setDoubleClickReturnValue(
        false, range.convertFrom0to1(parameter.getDefaultValue()), juce::ModifierKeys::altModifier);
    slider->setValue(range.convertFrom0to1(parameter.getValue()), juce::dontSendNotification);
    slider->setPopupDisplayEnabled(false, false, nullptr, 2000);
    attachment.reset(processor.createSliderAttachment(paramId, *slider));
    addAndMakeVisible(*slider);
    slider->toBack();
    slider->addListener(this);
}

ParamVertSlider::~ParamVertSlider()
{
    // The bubble was built on this slider and the attachment refers to it, so neither may outlive
    // it.
    deleteCurrentPopup();
    slider->removeListener(this);
    attachment.reset();
    slider.reset();
}

ParamVertSlider::PopupDisplayComponent* ParamVertSlider::getCurrentPopup()
{
    return popupSlot().get();
}

void ParamVertSlider::deleteCurrentPopup()
{
    // The slot is already empty when the bubble is destroyed, which makes a nested call harmless.
    auto popup = std::move(popupSlot());
    popup.reset();
}

void ParamVertSlider::resized()
{
    slider->setBounds(getLocalBounds());
}

void ParamVertSlider::sliderValueChanged(juce::Slider* changed)
{
    if (changed == slider.get())
        setPopupText(slider->getTextFromValue(slider->getValue()));
}

void ParamVertSlider::setPopupText(const juce::String& text)
{
    auto* popup = popupSlot().get();
    // Changes that arrive while no bubble is open, such as automation, end here.
    if (popup == nullptr || slider == nullptr)
        return;
    popup->showText(text, *this);
}

void ParamVertSlider::createPopup()
{
    auto popup = std::make_unique<PopupDisplayComponent>(*this);
    popup->setAllowedPlacement(popupAbove ? juce::BubbleComponent::above : juce::BubbleComponent::below);
    // The bubble becomes a child of the direct parent, or a desktop window that takes no keys or
    // clicks when there is none.
    if (auto* parent = getParentComponent())
    {
        parent->addChildComponent(*popup);
    }
    else
    {
        popup->addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses
                            | juce::ComponentPeer::windowIgnoresMouseClicks);
    }
    // setPopupText looks the bubble up in the slot, so storing it comes first.
    popupSlot() = std::move(popup);
    setPopupText(slider->getTextFromValue(slider->getValue()));
    popupSlot()->setVisible(true);
    // The bubble opens with its timer stopped; mouseUp is what starts the countdown.
    popupSlot()->stopHideTimer();
}
}
