#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
class PluginEditor;

// An older about painter: logo, product name, version with the wrapper and the notice line, with
// one button at the bottom that closes the dialog it is shown in. The product shows AboutPanel.
class PluginAboutBox : public juce::Component
{
public:
    explicit PluginAboutBox(PluginEditor& editor);

    // "ver. 1.0.0", followed by the wrapper's description in round brackets outside the
    // stand-alone host.
    static juce::String versionLine(int wrapperType);

    juce::TextButton& getButton() noexcept { return button; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    PluginEditor& editor;
    juce::Image logo;
    juce::Image scaledLogo;
    juce::TextButton button { "OK" };
};
}
