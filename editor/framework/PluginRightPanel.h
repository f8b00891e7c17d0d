#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
class PluginEditor;

// A framework panel at the editor's right edge. It starts hidden and only hides itself (its close
// button); the editor's layout gives it room whenever it is visible.
class PluginRightPanel : public juce::Component
{
public:
    static constexpr int closeIconId = 64012;

    explicit PluginRightPanel(PluginEditor& editor);

    juce::DrawableButton& getCloseButton() noexcept { return *closeButton; }

    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    PluginEditor& editor;
    std::unique_ptr<juce::DrawableButton> closeButton;
};
}
