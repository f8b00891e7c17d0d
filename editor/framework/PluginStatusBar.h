#pragma once

#include "editor/LevelFader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace cmn
{
class PluginEditor;

// The bar along the bottom of the editor: the bypass switch, the input level fader "INP", the
// input-mode box and, at the right end, the output level fader "OUT", each bound both ways to
// its host parameter. Message thread.
class PluginStatusBar : public juce::Component
{
public:
    static constexpr int switchPictureId = 64013;
    static constexpr juce::uint32 inputBarColour = 0xff3e82a6;
    static constexpr juce::uint32 outputBarColour = 0xffffcc02;

    // A toggle drawn as its text and a two-frame picture (off above, on below); JUCE's own toggle
    // without the picture.
    class StatusBarSwitch : public juce::ToggleButton
    {
    public:
        explicit StatusBarSwitch(const juce::String& text);

        const juce::Image& getImage() const noexcept { return image; }
        void setImage(const juce::Image& newImage) { image = newImage; }
        // Where the picture's frame is drawn.
        juce::Rectangle<float> pictureArea() const;

        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    private:
        juce::Image image;
    };

    class BypassSwitch : public StatusBarSwitch
    {
    public:
        BypassSwitch() : StatusBarSwitch("Bypass:") {}
    };

    explicit PluginStatusBar(PluginEditor* editor);
    ~PluginStatusBar() override;

    // Lays out further controls in the area left over.
    std::function<void(PluginStatusBar&, juce::Rectangle<int>&)> layoutHook;

    HorzLevelFader& getInputFader() noexcept { return *inputFader; }
    HorzLevelFader& getOutputFader() noexcept { return *outputFader; }
    BypassSwitch& getBypassSwitch() noexcept { return *bypassSwitch; }
    juce::ComboBox& getInputModeBox() noexcept { return *inputModeBox; }
    // Theme colour 0 made brighter, behind the faders' bars.
    juce::Colour getFaderBackground() const;

    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    PluginEditor* editor;
    std::unique_ptr<HorzLevelFader> inputFader;
    std::unique_ptr<HorzLevelFader> outputFader;
    std::unique_ptr<BypassSwitch> bypassSwitch;
    std::unique_ptr<juce::Component> extraControl;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::ComboBox> inputModeBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> inputModeAttachment;

    JUCE_DECLARE_NON_COPYABLE(PluginStatusBar)
};
}
