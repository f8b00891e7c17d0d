/*
 * Draws parameter controls from film strips and ties them to the processor's parameters. The base
 * paints one frame; the switch and the choice instead lay a JUCE button or combo box over their
 * whole area, and an attachment keeps that widget and the parameter in step. The widget is built
 * before its attachment and outlives it.
 */
#include "editor/framework/ParamControls.h"

#include "processor/PluginProcessor.h"

namespace cmn
{
ParamControlBase::ParamControlBase(PluginProcessor& processorToUse, ControlImageStrip* stripToOwn)
    : processor(processorToUse), strip(stripToOwn)
{
    // Without a strip, paint fills the whole area, so the control can be opaque.
    setOpaque(strip == nullptr);
}

ParamControlBase::~ParamControlBase() = default;

bool ParamControlBase::hasUsableImage() const
{
    if (strip == nullptr)
        return false;
    const auto* image = strip->getImage(strip->getCurrentImage());
    return image != nullptr && image->hasImage();
}

void ParamControlBase::paint(juce::Graphics& g)
{
    if (hasUsableImage() && frameIndex >= 0)
    {
        strip->drawFrame(g, frameIndex, getLocalBounds().toFloat());
        return;
    }
    g.fillAll(juce::Colour(0xff0000ff));
}

ParamSwitch::SwitchButton::SwitchButton(ParamSwitch& ownerToUse)
    : juce::Button(ownerToUse.getParamId()), owner(ownerToUse)
{
    setClickingTogglesState(true);
    setOpaque(false);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void ParamSwitch::SwitchButton::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    if (! owner.hasUsableImage())
        return;
    // Under the mouse the frame is drawn at 230 / 255, about 0.9 opacity.
    g.setOpacity(highlighted ? hoverAlpha / 255.0f : 1.0f);
    owner.getStrip()->drawFrame(g, getToggleState() ? 1 : 0, getLocalBounds().toFloat());
}

ParamSwitch::ParamSwitch(
    PluginProcessor& processorToUse, ControlImageStrip* stripToOwn, juce::RangedAudioParameter& parameter)
    : ParamControlBase(processorToUse, stripToOwn)
    , paramId(parameter.getParameterID())
    , paramName(parameter.getName(64))
{
    // Built here, not in the initialiser list: the button reads paramId, which is declared after
    // it.
    button = std::make_unique<SwitchButton>(*this);
    attachment.reset(processor.createButtonAttachment(paramId, *button));
    addAndMakeVisible(*button);
    button->toBack();
}

ParamSwitch::~ParamSwitch()
{
    // The attachment removes itself from the button as it goes, so the button must still exist.
    attachment.reset();
    button.reset();
}

void ParamSwitch::resized()
{
    button->setBounds(getLocalBounds());
}

void ParamSwitch::setTooltip(const juce::String& text)
{
    ParamControlBase::setTooltip(text);
    button->setTooltip(text);
}

ParamChoice::ChoiceComboBox::ChoiceComboBox(ParamChoice& ownerToUse)
    : juce::ComboBox(ownerToUse.getParamId()), owner(ownerToUse)
{
    setOpaque(false);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

ParamChoice::ParamChoice(
    PluginProcessor& processorToUse, ControlImageStrip* stripToOwn, juce::RangedAudioParameter& parameter)
    : ParamControlBase(processorToUse, stripToOwn)
    , paramId(parameter.getParameterID())
    , paramName(parameter.getName(64))
{
    comboBox = std::make_unique<ChoiceComboBox>(*this);
    // Items go in before the attachment, which selects the current value by item index. Ids start
    // at 1 because JUCE keeps 0 for no selection. A parameter of another type leaves the box
    // empty.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&parameter))
        comboBox->addItemList(choice->choices, 1);
    attachment.reset(processor.createComboBoxAttachment(paramId, *comboBox));
    addAndMakeVisible(*comboBox);
    comboBox->toBack();
}

ParamChoice::~ParamChoice()
{
    attachment.reset();
    comboBox.reset();
}

void ParamChoice::resized()
{
    comboBox->setBounds(getLocalBounds());
}

void ParamChoice::setTooltip(const juce::String& text)
{
    ParamControlBase::setTooltip(text);
    // The combo box covers the control and is what the mouse meets, so it needs the text too.
    comboBox->setTooltip(text);
}
}
