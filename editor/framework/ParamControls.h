#pragma once

#include "editor/ControlImageStrip.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace cmn
{
class PluginProcessor;

// Every parameter control paints one frame of its film strip; the strip also says where the
// control sits on its panel. The control owns the strip.
class ParamControlBase
    : public juce::Component
    , public juce::SettableTooltipClient
{
public:
    static constexpr juce::uint8 hoverAlpha = 230;

    ParamControlBase(PluginProcessor& processor, ControlImageStrip* strip);
    ~ParamControlBase() override;

    ControlImageStrip* getStrip() const { return strip.get(); }
    PluginProcessor& getProcessor() const { return processor; }

    // Whether the strip's current image can be drawn.
    bool hasUsableImage() const;

    void paint(juce::Graphics& g) override;
    void resized() override {}

    // The frame to show; -1 until an owner sets one.
    int frameIndex = -1;

protected:
    PluginProcessor& processor;
    std::unique_ptr<ControlImageStrip> strip;
};

// A picture without a parameter: the panel lamps, whose owner sets the frame (0 unlit, 1 lit).
class ParamControlStatic : public ParamControlBase
{
public:
    using ParamControlBase::ParamControlBase;
};

// A two-position switch drawn from its strip: frame 1 on, frame 0 off.
class ParamSwitch : public ParamControlBase
{
public:
    class SwitchButton : public juce::Button
    {
    public:
        explicit SwitchButton(ParamSwitch& owner);
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    private:
        ParamSwitch& owner;
    };

    ParamSwitch(PluginProcessor& processor, ControlImageStrip* strip, juce::RangedAudioParameter& parameter);
    ~ParamSwitch() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void setTooltip(const juce::String& text) override;

    SwitchButton& getButton() { return *button; }
    const juce::String& getParamId() const { return paramId; }

private:
    std::unique_ptr<SwitchButton> button;
    juce::String paramId;
    juce::String paramName;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};

// A combo box over a choice parameter; it draws itself with the current look.
class ParamChoice : public ParamControlBase
{
public:
    class ChoiceComboBox : public juce::ComboBox
    {
    public:
        explicit ChoiceComboBox(ParamChoice& owner);

    private:
        ParamChoice& owner;
    };

    ParamChoice(PluginProcessor& processor, ControlImageStrip* strip, juce::RangedAudioParameter& parameter);
    ~ParamChoice() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void setTooltip(const juce::String& text) override;

    ChoiceComboBox& getComboBox() { return *comboBox; }
    const juce::String& getParamId() const { return paramId; }

private:
    std::unique_ptr<ChoiceComboBox> comboBox;
    juce::String paramId;
    juce::String paramName;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
};
}
