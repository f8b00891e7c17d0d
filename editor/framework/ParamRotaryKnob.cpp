/*
 * Shows a parameter as a film-strip frame inside a juce::Slider and its value in a bubble shared
 * by the process. The constructor copies the range, sets the value silently, attaches the
 * parameter and starts listening last. A press empties the bubble slot and refills it for a knob
 * without a text box; value changes then reach the bubble through sliderValueChanged and
 * setPopupText, and the release starts its hide timer. The bubble refers to its knob and slider,
 * so it has to go before either of them.
 */
#include "editor/framework/ParamRotaryKnob.h"

#include "look/Fonts.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace cmn
{
namespace
{
// One popup for every knob of every editor in the process.
std::unique_ptr<ParamRotaryKnob::PopupDisplayComponent>& popupSlot()
{
    // Built on the first call; an empty pointer means that no bubble is open.
    static std::unique_ptr<ParamRotaryKnob::PopupDisplayComponent> popup;
    return popup;
}

bool isEffectivelyEnabled(const juce::Component& c)
{
    return c.isEnabled() && (c.getParentComponent() == nullptr || c.getParentComponent()->isEnabled());
}
}

//==============================================================================
ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::KnobSliderLookAndFeel(ParamRotaryKnob& knobToUse) : knob(knobToUse)
{}

juce::Slider::SliderLayout ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::getSliderLayout(juce::Slider& s)
{
    juce::Slider::SliderLayout layout;
    const auto w = s.getWidth();
    const auto h = s.getHeight();
    const auto position = s.getTextBoxPosition();
    if (position == juce::Slider::NoTextBox)
    {
        layout.sliderBounds = { 0, 0, w, h };
    }
    else
    {
        // Traced for a box on the right with w 200, h 40 and a text box of 80 x 20: the width
        // becomes 60, then 45 for a side box, and x is 200 - 57 - 45 = 98. That centres the box in
        // the space beside a square image of side h. The jmax calls keep the sizes from going
        // negative on tiny sliders.
        const bool side = position == juce::Slider::TextBoxLeft || position == juce::Slider::TextBoxRight;
        const auto boxHeight = juce::jmax(0, juce::jmin(h - (side ? 0 : 15), s.getTextBoxHeight()));
        auto boxWidth = juce::roundToInt(0.75 * juce::jmax(0, juce::jmin(s.getTextBoxWidth(), w - (side ? 30 : 0))));
        if (side)
            boxWidth = juce::roundToInt(0.75 * boxWidth);

        switch (position)
        {
            case juce::Slider::TextBoxLeft:
                layout.textBoxBounds = { 0, (h - boxHeight) / 2, boxWidth, boxHeight };
                layout.sliderBounds = { juce::jmin(w, boxWidth), 0, w - juce::jmin(w, boxWidth), h };
                break;
            case juce::Slider::TextBoxRight:
                layout.textBoxBounds
                    = { w - (w - h - boxWidth) / 2 - boxWidth, (h - boxHeight) / 2, boxWidth, boxHeight };
                layout.sliderBounds = { 0, 0, w, h };
                break;
            case juce::Slider::TextBoxBelow:
                layout.textBoxBounds = { (w - boxWidth) / 2, h - boxHeight, boxWidth, boxHeight };
                layout.sliderBounds = { 0, 0, w, h - juce::jmin(h, boxHeight) };
                break;
            default:
                layout.textBoxBounds = { 0, 0, boxWidth, boxHeight };
                layout.sliderBounds = { 0, 0, w, h };
                break;
        }
    }
    // Runs last, so the hook can overrule any of the bounds worked out above.
    if (knob.layoutHook)
        knob.layoutHook(s, layout);
    return layout;
}

juce::Label* ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::createSliderTextBox(juce::Slider& s)
{
    auto* label = LookWithCurrentTheme::createSliderTextBox(s);
    label->setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour(juce::Label::outlineWhenEditingColourId, juce::Colour(0xff484848));
    // The field's default, 0x00ffffff, stands for "not set" and keeps the colour the look gave the
    // label; a textHeight of zero or less likewise keeps the font's own height.
    if (knob.textColour != juce::Colour(0x00ffffff))
        label->setColour(juce::Label::textColourId, knob.textColour);
    auto font = Fonts::getStyleFont(Fonts::styleDefault);
    if (knob.textHeight > 0.0f)
        font = font.withHeight(knob.textHeight);
    label->setFont(font);
    label->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    return label;
}

juce::Font ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::getLabelFont(juce::Label& label)
{
    // Answers with the font createSliderTextBox put on the label, so the text colour and height
    // chosen per knob are not lost to a font of the look's.
    return label.getFont();
}

//==============================================================================
ParamRotaryKnob::KnobSlider::KnobSlider(ParamRotaryKnob& knobToUse, juce::Slider::TextEntryBoxPosition textBox)
    : juce::Slider(juce::Slider::RotaryHorizontalVerticalDrag, textBox), knob(knobToUse)
{
    look = std::make_unique<KnobSliderLookAndFeel>(knob);
    // The slider does not own its look, hence the member that keeps it alive.
    setLookAndFeel(look.get());
    setOpaque(false);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

ParamRotaryKnob::KnobSlider::~KnobSlider()
{
    // The member look is destroyed before the juce::Slider base, which must not be left pointing
    // at it.
    setLookAndFeel(nullptr);
}

int ParamRotaryKnob::KnobSlider::currentFrame() const
{
    if (! knob.hasUsableImage())
        return -1;
    // The slider's own mapping includes the skew, so frames follow the knob's travel and not the
    // raw value. JUCE declares the function non-const, hence the cast.
    const auto proportion = static_cast<float>(const_cast<KnobSlider*>(this)->valueToProportionOfLength(getValue()));
    const auto frames = knob.getStrip()->getNumFrames();
    // With 128 frames, proportion 0 gives frame 0, 0.5 gives ceil(63.50005) = 64, and 1 gives
    // ceil(127.0001) = 128, which the jmin brings back to the last frame, 127.
    const auto frame = static_cast<int>(std::ceil((frames - 0.9999) * static_cast<double>(proportion)));
    return juce::jmin(frame, frames - 1);
}

void ParamRotaryKnob::KnobSlider::paint(juce::Graphics& g)
{
    if (! knob.hasUsableImage())
    {
        juce::Slider::paint(g);
        return;
    }
    const bool hovered = (isMouseOverOrDragging() && isEffectivelyEnabled(*this));
    g.setOpacity(hovered ? hoverAlpha / 255.0f : 1.0f);
    knob.getStrip()->drawFrame(g, currentFrame(), getLocalBounds().toFloat());
}

void ParamRotaryKnob::KnobSlider::mouseDown(const juce::MouseEvent& e)
{
    // Emptying the slot first makes the bubble opened below belong to this knob, not to the one
    // pressed before.
    deleteCurrentPopup();

    const auto& r = knob.range;
    // A range of 0 to 1 with interval 1 has one step; with interval 0.1 it has ten. An interval of
    // 0 means a continuous range and must not reach the division.
    const bool oneStep = r.interval > 0.0 && juce::roundToInt((r.end - r.start) / r.interval) == 1;
    if (isEffectivelyEnabled(*this) && e.getNumberOfClicks() < 2 && oneStep)
    {
        // The flip runs after this handler has returned, when the bubble is already open to show
        // the new value. The weak reference covers a slider deleted before the message arrives.
        juce::WeakReference<KnobSlider> weakThis(this);
        juce::MessageManager::callAsync([weakThis] {
            if (auto* self = weakThis.get())
                self->toggleEnds();
        });
    }
    else
    {
        juce::Slider::mouseDown(e);
    }

    if (popupSlot() == nullptr && getTextBoxPosition() == juce::Slider::NoTextBox)
        knob.createPopup();
    if (auto* popup = popupSlot().get())
        popup->stopHideTimer();
}

void ParamRotaryKnob::KnobSlider::toggleEnds()
{
    const auto start = getMinimum();
    // A value that is not exactly the minimum goes to the minimum; the minimum goes to the
    // maximum. Listeners hear of it before the drag end below.
    setValue(getValue() != start ? start : getMaximum(), juce::sendNotificationSync);
    // The click stands for a whole drag: its end goes out as a drag's would.
    stoppedDragging();
    if (onDragEnd)
        onDragEnd();
    // The press skipped juce::Slider::mouseDown, so no drag of the slider's own would report this
    // end to the knob.
    knob.sliderDragEnded(this);
}

void ParamRotaryKnob::KnobSlider::mouseUp(const juce::MouseEvent& e)
{
    juce::Slider::mouseUp(e);
    if (auto* popup = popupSlot().get())
        popup->startHideTimer(knob.popupHideDelayMs);
}

void ParamRotaryKnob::KnobSlider::mouseExit(const juce::MouseEvent& e)
{
    juce::Slider::mouseExit(e);
}

//==============================================================================
ParamRotaryKnob::PopupDisplayComponent::PopupDisplayComponent(ParamRotaryKnob& knobToUse)
    : ValuePopup(knobToUse.getSlider(), knobToUse.popupHideDelayMs, knobToUse.lastPopupDismissal,
        [] { ParamRotaryKnob::deleteCurrentPopup(); })
    , knob(knobToUse)
{}

//==============================================================================
ParamRotaryKnob::ParamRotaryKnob(
    PluginProcessor& processorToUse, ControlImageStrip* stripToOwn, juce::RangedAudioParameter& parameter)
    : ParamControlBase(processorToUse, stripToOwn)
    , paramId(parameter.getParameterID())
    , paramName(parameter.getName(64))
{
    const auto& source = parameter.getNormalisableRange();
    // The five numbers are widened from float to double; conversion functions held by the source
    // range are not taken over.
    range
        = juce::NormalisableRange<double>(source.start, source.end, source.interval, source.skew, source.symmetricSkew);

    auto textBox = juce::Slider::NoTextBox;
    if (strip != nullptr)
    {
        const auto area = strip->getImageArea();
        // The larger offset of the image area decides the side: an area at (-30, 0) puts the box
        // on the right, while a tie such as (0, 0) puts it below. Without a strip there is no box,
        // which is the case mouseDown opens a bubble for.
        textBox
            = std::abs(area.getX()) > std::abs(area.getY()) ? juce::Slider::TextBoxRight : juce::Slider::TextBoxBelow;
    }
    slider = std::make_unique<KnobSlider>(*this, textBox);
    slider->setNormalisableRange(range);
    // An end of 100 shows whole numbers, an end of 10 keeps its decimals.
    if (juce::roundToInt(range.end) > 10)
        slider->setNumDecimalPlacesToDisplay(0);

    // Parameter values are normalised, so they are converted first: 0.5 on an unskewed range of 0
    // to 100 is 50.
    const auto defaultValue = range.convertFrom0to1(parameter.getDefaultValue());
    slider->setDoubleClickReturnValue(false, defaultValue, juce::ModifierKeys::altModifier);
    slider->setValue(range.convertFrom0to1(parameter.getValue()), juce::dontSendNotification);
    if (textSuffix.isNotEmpty())
        slider->setTextValueSuffix(textSuffix);
    // JUCE's own value popup stays off because this class shows its bubble instead.
    slider->setPopupDisplayEnabled(false, false, nullptr, 2000);

    attachment.reset(processor.createSliderAttachment(paramId, *slider));
    addAndMakeVisible(*slider);
    slider->toBack();
    slider->addListener(this);
}

ParamRotaryKnob::~ParamRotaryKnob()
{
    // Bubble and attachment both refer to the slider, so they go before it.
    deleteCurrentPopup();
    slider->removeListener(this);
    attachment.reset();
    slider.reset();
}

ParamRotaryKnob::PopupDisplayComponent* ParamRotaryKnob::getCurrentPopup()
{
    return popupSlot().get();
}

void ParamRotaryKnob::deleteCurrentPopup()
{
    // Taking the bubble out first leaves the slot empty while its destructor runs, so a nested
    // call finds nothing to delete. The callback handed to the bubble also ends here.
    auto popup = std::move(popupSlot());
    popup.reset();
}

void ParamRotaryKnob::resized()
{
    slider->setBounds(getLocalBounds());
}

void ParamRotaryKnob::setTooltip(const juce::String& text)
{
    ParamControlBase::setTooltip(text);
    slider->setTooltip(text);
}

void ParamRotaryKnob::sliderValueChanged(juce::Slider* changed)
{
    if (changed == slider.get())
        setPopupText(slider->getTextFromValue(slider->getValue()));
}

void ParamRotaryKnob::setPopupText(const juce::String& text)
{
    auto* popup = popupSlot().get();
    if (popup == nullptr || slider == nullptr)
        return;
    popup->showText(text, *this);
}

void ParamRotaryKnob::showPopup()
{
    // Leaves an open bubble alone, whereas a press replaces it.
    if (popupSlot() != nullptr || slider->getTextBoxPosition() != juce::Slider::NoTextBox)
        return;
    createPopup();
}

void ParamRotaryKnob::createPopup()
{
    auto popup = std::make_unique<PopupDisplayComponent>(*this);
    popup->setAllowedPlacement(popupAbove ? juce::BubbleComponent::above : juce::BubbleComponent::below);
    // Only a fully opaque colour counts as set; the transparent default keeps the bubble's own.
    if (popupAccentColour.getAlpha() == 255)
        popup->accentColour = popupAccentColour;
    if (popupBackgroundColour.getAlpha() == 255)
        popup->backgroundColour = popupBackgroundColour;
    popup->getLabel().setColour(juce::Label::textColourId, popup->accentColour);
    popup->getLabel().setColour(juce::Label::textWhenEditingColourId, popup->accentColour);

    // The editor is preferred as parent because a child is clipped to its parent, and the knob's
    // direct parent may be small.
    juce::Component* parent = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (parent == nullptr)
        parent = getParentComponent();
    if (parent != nullptr)
    {
        parent->addChildComponent(*popup);
    }
    else
    {
        // A desktop window does not inherit the editor's scaling, so the knob's on-screen scale is
        // applied by hand.
        popup->setTransform(juce::AffineTransform::scale(juce::Component::getApproximateScaleFactorForComponent(this)));
        popup->addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses
                            | juce::ComponentPeer::windowIgnoresMouseClicks);
    }
    // The slot must be filled before setPopupText, which writes to the bubble found there. It
    // becomes visible last, with its text in place.
    popupSlot() = std::move(popup);
    setPopupText(slider->getTextFromValue(slider->getValue()));
    popupSlot()->setVisible(true);
}
}
