#pragma once

#include <functional>
#include <optional>
#include <juce_core/juce_core.h>

namespace cmn
{
// The questions and messages of the preset actions. The editor answers them with its in-editor
// dialogs; tests answer them directly. An answer may come at any later time on the message
// thread, or never (a dialog that goes with its editor); the manager acts on it in a step of its
// own, after the dialog has had the chance to close, and only while the manager still exists.
class PresetDialogs
{
public:
    enum class SaveChangesAnswer
    {
        okay,
        dontSave,
        cancel // also Escape, the Dismiss button and a click outside
    };

    static constexpr const char* saveChangesTitle = "Preset has changes";
    static constexpr const char* saveAsTitle = "Save Preset As";
    static constexpr const char* saveAsPrompt = "Enter name of the preset:";
    static constexpr const char* writeErrorTitle = "Write error!";

    virtual ~PresetDialogs() { masterReference.clear(); }

    // "Preset has changes" with the question text and the buttons "Okay", "Don't save", "Cancel".
    virtual void askToSaveChanges(const juce::String& question, std::function<void(SaveChangesAnswer)> answer) = 0;

    // "Save Preset As" with the suggested name in its text field: "Ok" answers the field's text
    // as it stands (also when empty), "Cancel" and the other ways out answer nothing.
    virtual void askForPresetName(
        const juce::String& suggestedName, std::function<void(std::optional<juce::String>)> answer)
        = 0;

    // The delete question, titled with the product name: "Okay" answers true, "Cancel" false.
    virtual void askToDeletePreset(const juce::String& question, std::function<void(bool)> answer) = 0;

    // A message inside the editor with the button "Okay".
    virtual void showMessage(const juce::String& text) = 0;

    // "Write error!" with the given text. By default the system's message box, shown
    // asynchronously (modal loops are off in this build).
    virtual void showWriteError(const juce::String& text);

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(PresetDialogs)
};
}
