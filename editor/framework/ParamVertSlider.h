#pragma once

#include "look/BvLook.h"
#include "editor/framework/ParamControls.h"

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

    class PopupDisplayComponent
        : public juce::BubbleComponent
        , private juce::Timer
    {
    public:
        class PopupLookAndFeel : public LookWithCurrentTheme
        {
        public:
            void drawBubble(juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                const juce::Rectangle<float>& body) override;
        };

        static constexpr juce::uint32 background = 0xff17212b;
        static constexpr juce::uint32 accent = 0xffe28234;

        explicit PopupDisplayComponent(ParamVertSlider& owner);
        ~PopupDisplayComponent() override;

        void mouseUp(const juce::MouseEvent& e) override;
        void resized() override;
        bool canModalEventBeSentToComponent(const juce::Component* target) override;
        void getContentSize(int& width, int& height) override;
        // The label shows the text.
        void paintContent(juce::Graphics&, int, int) override {}

        void startHideTimer(int milliseconds) { startTimer(milliseconds); }
        void stopHideTimer() { stopTimer(); }
        bool isHideTimerRunning() const { return isTimerRunning(); }
        juce::Label& getLabel() { return label; }

    private:
        void timerCallback() override;

        juce::Label label;
        ParamVertSlider& owner;
        juce::Font font;
        PopupLookAndFeel look;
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
