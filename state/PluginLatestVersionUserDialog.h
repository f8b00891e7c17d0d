#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "state/PluginLatestVersionChecker.h"

namespace cmn
{
// The content of the new-version dialog: the question, the release notes, "OK" (opens the
// download page and ends the dialog with 1) and "Cancel" (ends it with 0).
class PluginLatestVersionUserDialog
    : public juce::Component
    , private juce::Button::Listener
{
public:
    static constexpr int width = 518;
    static constexpr int height = 269;

    // The dialog keeps its own copy of the download address: it can outlive the editor that owns
    // the checker.
    PluginLatestVersionUserDialog(
        const juce::String& downloadUrl, const juce::String& productName, const juce::String& notes);
    ~PluginLatestVersionUserDialog() override;

    // Opens the dialog window, modal, without a modal loop; it deletes itself when dismissed.
    static juce::DialogWindow* showNewVersionDialog(const PluginLatestVersionChecker& checker,
        const PluginLatestVersionChecker::VersionTriple& latest, const juce::String& productName,
        const juce::String& notes);

    static juce::Rectangle<float> iconBounds() { return { 20.0f, 17.0f, 64.0f, 64.0f }; }
    juce::Colour getBackgroundColour() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked(juce::Button* button) override;

    const juce::String downloadUrl;
    juce::Label contentLabel;
    juce::Label changeLogLabel;
    juce::TextEditor changeLog;
    juce::TextButton okButton;
    juce::TextButton cancelButton;
    std::unique_ptr<juce::Drawable> icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginLatestVersionUserDialog)
};
}
