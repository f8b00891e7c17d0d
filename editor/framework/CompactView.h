#pragma once

#include "editor/LevelMeasurer.h"
#include "editor/framework/PluginPanels.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace cmn
{
// The editor base's own pair of panels: a narrow strip with an input meter and fader at the left,
// an output meter and fader at the right and a bypass button, over its photograph.
class CompactViewMainPanel : public PluginPanel
{
public:
    using PluginPanel::PluginPanel;
};

class PluginControlPanelCompact
    : public PluginControlPanel
    , public juce::Slider::Listener
    , public juce::AudioProcessorValueTreeState::Listener
    , private juce::AsyncUpdater
{
public:
    class LevelMeter
        : public juce::Component
        , public LevelMeasurer::Client
        , private juce::Timer
    {
    public:
        class LevelBar : public juce::Component
        {
        public:
            explicit LevelBar(LevelMeter& meter);
            void paint(juce::Graphics& g) override;

            std::atomic<float> level { 0.0f };
            std::atomic<float> clip { 0.0f };

        private:
            LevelMeter& meter;
        };

        static constexpr int tickMs = 40;
        static constexpr int maxBars = 2;
        static constexpr juce::uint32 backgroundColour = 0xff171717;
        static constexpr juce::uint32 barBackgroundColour = 0xff1c2126;

        LevelMeter(PluginControlPanelCompact& panel, LevelMeasurer* measurer);
        ~LevelMeter() override;

        // One meter tick: bars follow the channel count, levels follow the held peaks.
        void tick();

        int getNumBars() const { return bars.size(); }
        LevelBar* getBar(int index) const { return bars[index]; }

        void resized() override;
        void paint(juce::Graphics& g) override;
        void paintOverChildren(juce::Graphics& g) override;

        bool horizontal = false;

    private:
        void timerCallback() override { tick(); }
        void layoutBars();

        LevelMeasurer::Ptr measurer;
        juce::Image scaleImage;
        juce::Image barImage;
        juce::Image scaledScale;
        juce::OwnedArray<LevelBar> bars;
    };

    // Sliders and buttons carry their own tooltip.
    class VolumeSlider : public juce::Slider
    {
    public:
        VolumeSlider(PluginControlPanelCompact& panel, const juce::String& parameterId);
        ~VolumeSlider() override;

        // Position x on the fader is e^((L - 6) / 20) for a level of L dB.
        static double toDecibels(double value);
        static double fromDecibels(double decibels);
        static juce::String valueText(double value);

        juce::String getTextFromValue(double value) override;
        double snapValue(double attemptedValue, juce::Slider::DragMode dragMode) override;
        void mouseDoubleClick(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

    private:
        PluginControlPanelCompact& panel;
        juce::Image thumb;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    class BypassButton : public juce::Button
    {
    public:
        explicit BypassButton(PluginControlPanelCompact& panel);
        ~BypassButton() override;
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    private:
        PluginControlPanelCompact& panel;
        juce::Image strip;
        juce::Image scaledStrip;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    // Relative rectangles of the children: fractions of the panel's width and height.
    static const juce::Rectangle<double> inputMeterArea, inputFaderArea, outputMeterArea, outputFaderArea, bypassArea,
        contentArea;

    PluginControlPanelCompact(PluginEditor* editor, float scale);
    ~PluginControlPanelCompact() override;

    void initialise() override;
    void onContextRequest() override {}

    // Derived panels may build a control for a parameter (in the colour 0xff81b1ff); none here.
    virtual bool createControlForParameter(juce::RangedAudioParameter&) { return false; }

    void resized() override;
    void paint(juce::Graphics& g) override;

    void sliderValueChanged(juce::Slider*) override { repaint(); }
    void sliderDragStarted(juce::Slider*) override {}
    void sliderDragEnded(juce::Slider*) override {}
    void parameterChanged(const juce::String& parameterId, float newValue) override;

    LevelMeter& getInputMeter() { return *inputMeter; }
    LevelMeter& getOutputMeter() { return *outputMeter; }
    VolumeSlider& getInputFader() { return *inputFader; }
    VolumeSlider& getOutputFader() { return *outputFader; }
    BypassButton& getBypassButton() { return *bypassButton; }
    juce::Rectangle<int> getContentArea() const { return contentRect; }

    // An optional component shown in the content area at its own position.
    void setContent(std::unique_ptr<PluginPanel> newContent);

private:
    void handleAsyncUpdate() override { repaint(); }

    std::unique_ptr<LevelMeter> inputMeter;
    std::unique_ptr<VolumeSlider> inputFader;
    std::unique_ptr<LevelMeter> outputMeter;
    std::unique_ptr<VolumeSlider> outputFader;
    std::unique_ptr<BypassButton> bypassButton;
    std::unique_ptr<PluginPanel> content;
    juce::Rectangle<int> contentRect;
};
}
