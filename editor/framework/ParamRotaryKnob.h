#pragma once

#include "look/BvLook.h"
#include "editor/framework/ParamControls.h"
#include "editor/framework/ValuePopup.h"

#include <functional>

namespace cmn
{
// A film-strip knob bound to a parameter. Pressing it opens the process-wide value bubble, which
// stays while the mouse is down and hides 2000 ms after release; clicking the bubble lets a value
// be typed. A knob over a two-position parameter flips per click instead of being dragged.
class ParamRotaryKnob
    : public ParamControlBase
    , public juce::Slider::Listener
{
public:
    class KnobSlider : public juce::Slider
    {
    public:
        class KnobSliderLookAndFeel : public LookWithCurrentTheme
        {
        public:
            explicit KnobSliderLookAndFeel(ParamRotaryKnob& knob);
            juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;
            juce::Label* createSliderTextBox(juce::Slider& slider) override;
            juce::Font getLabelFont(juce::Label& label) override;

        private:
            ParamRotaryKnob& knob;
        };

        KnobSlider(ParamRotaryKnob& knob, juce::Slider::TextEntryBoxPosition textBox);
        ~KnobSlider() override;

        void mouseDown(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

        // The frame drawn for the current value (-1 without a strip).
        int currentFrame() const;

    private:
        // Posted by a single click on a one-step knob.
        void toggleEnds();

        ParamRotaryKnob& knob;
        std::unique_ptr<KnobSliderLookAndFeel> look;
        JUCE_DECLARE_WEAK_REFERENCEABLE(KnobSlider)
    };

    // The knob's value bubble: one for every knob of every editor in the process.
    class PopupDisplayComponent : public ValuePopup
    {
    public:
        explicit PopupDisplayComponent(ParamRotaryKnob& knob);
        ParamRotaryKnob& getKnob() { return knob; }

    private:
        ParamRotaryKnob& knob;
    };

    ParamRotaryKnob(PluginProcessor& processor, ControlImageStrip* strip, juce::RangedAudioParameter& parameter);
    ~ParamRotaryKnob() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    // The tooltip also goes to the slider, which is what the mouse is over.
    void setTooltip(const juce::String& text) override;

    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider*) override {}
    void sliderDragEnded(juce::Slider*) override {}

    void setPopupText(const juce::String& text);
    void showPopup();

    KnobSlider& getSlider() { return *slider; }
    const juce::String& getParamId() const { return paramId; }
    const juce::NormalisableRange<double>& getRange() const { return range; }

    // The popup of the whole process, or nullptr.
    static PopupDisplayComponent* getCurrentPopup();
    static void deleteCurrentPopup();

    juce::Colour textColour { 0x00ffffff };
    float textHeight = -1.0f;
    juce::String textSuffix;
    int popupHideDelayMs = 2000;
    double lastPopupDismissal = 0.0;
    juce::Colour popupAccentColour { 0x00000000 };
    juce::Colour popupBackgroundColour { 0x00000000 };
    bool popupAbove = true;
    std::function<void(juce::Slider&, juce::Slider::SliderLayout&)> layoutHook;

private:
    friend class KnobSlider;
    void createPopup();

    std::unique_ptr<KnobSlider> slider;
    juce::String paramId;
    juce::String paramName;
    juce::NormalisableRange<double> range;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};
}
