#pragma once

#include "look/BvLook.h"
#include "editor/framework/ParamControls.h"
#include "editor/framework/ValuePopup.h"

namespace cmn
{
// A film-strip vertical slider bound to a parameter: the knob's twin, with a value bubble of its
// own kind (one in the process, independent of the knob's).
class ParamVertSlider
    : public ParamControlBase
    , public juce::Slider::Listener
{
public:
    class KnobSlider : public juce::Slider
    {
    public:
        explicit KnobSlider(ParamVertSlider& owner);
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        int currentFrame() const;

    private:
        ParamVertSlider& owner;
    };

    // The slider's value bubble: one for every slider in the process, apart from the knobs' one.
    class PopupDisplayComponent : public ValuePopup
    {
    public:
        explicit PopupDisplayComponent(ParamVertSlider& owner);
    };

    ParamVertSlider(PluginProcessor& processor, ControlImageStrip* strip, juce::RangedAudioParameter& parameter);
    ~ParamVertSlider() override;

    void paint(juce::Graphics&) override {}
    void resized() override;

    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider*) override {}
    void sliderDragEnded(juce::Slider*) override {}

    void setPopupText(const juce::String& text);
    KnobSlider& getSlider() { return *slider; }
    static PopupDisplayComponent* getCurrentPopup();
    static void deleteCurrentPopup();

    juce::String textSuffix;
    bool popupAbove = true;
    int popupHideDelayMs = 2000;
    double lastPopupDismissal = 0.0;

private:
    void createPopup();

    std::unique_ptr<KnobSlider> slider;
    juce::String paramId;
    juce::String paramName;
    juce::NormalisableRange<double> range;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};
}
