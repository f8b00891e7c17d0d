#pragma once

#include "state/presets/PresetDialogs.h"

#include <functional>
#include <optional>

namespace cmn
{
class PluginEditor;

// The preset manager's questions, answered with the editor's in-editor dialogs. The two dialogs
// with contents of their own ("Preset has changes", "Save Preset As") come with the preset UI,
// which installs them through the two handlers; until then "Preset has changes" is a message box
// with the same three buttons and "Save Preset As" answers nothing. Message thread.
class EditorPresetDialogs : public PresetDialogs
{
public:
    using SaveChangesHandler
        = std::function<void(const juce::String& question, std::function<void(SaveChangesAnswer)> answer)>;
    using PresetNameHandler = std::function<void(
        const juce::String& suggestedName, std::function<void(std::optional<juce::String>)> answer)>;

    explicit EditorPresetDialogs(PluginEditor& editor);

    // Slots of the preset UI's dialog contents.
    SaveChangesHandler askToSaveChangesHandler;
    PresetNameHandler askForPresetNameHandler;

    void askToSaveChanges(const juce::String& question, std::function<void(SaveChangesAnswer)> answer) override;
    void askForPresetName(
        const juce::String& suggestedName, std::function<void(std::optional<juce::String>)> answer) override;
    void askToDeletePreset(const juce::String& question, std::function<void(bool)> answer) override;
    void showMessage(const juce::String& text) override;

private:
    PluginEditor& editor;
};
}
