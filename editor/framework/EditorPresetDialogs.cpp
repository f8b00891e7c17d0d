/*
 * Turns the preset manager's questions into dialogs over the editor, and the numeric result of the
 * pressed button into the answer type each question expects.
 */
#include "editor/framework/EditorPresetDialogs.h"

#include "editor/framework/FullClientDialog.h"
#include "editor/framework/PluginEditor.h"

namespace cmn
{
EditorPresetDialogs::EditorPresetDialogs(PluginEditor& editorToUse) : editor(editorToUse) {}

void EditorPresetDialogs::askToSaveChanges(
    const juce::String& question, std::function<void(SaveChangesAnswer)> answer)
{
    // An installed handler takes over the whole question, including the duty to call answer.
    if (askToSaveChangesHandler)
    {
        askToSaveChangesHandler(question, std::move(answer));
        return;
    }
    FullClientDialog::askWithButtons(&editor, question, { { "Okay", 1 }, { "Don't save", 2 }, { "Cancel", 0 } },
        juce::ModalCallbackFunction::create([answer = std::move(answer)](int result) {
            // Okay gives 1 and Don't save gives 2; 0 and any other number count as cancel, so an
            // unexpected result neither saves nor discards.
            answer(result == 1   ? SaveChangesAnswer::okay
                   : result == 2 ? SaveChangesAnswer::dontSave
                                 : SaveChangesAnswer::cancel);
        }));
}

void EditorPresetDialogs::askForPresetName(
    const juce::String& suggestedName, std::function<void(std::optional<juce::String>)> answer)
{
    // With no handler the answer function is dropped without a call.
    if (askForPresetNameHandler)
        askForPresetNameHandler(suggestedName, std::move(answer));
}

void EditorPresetDialogs::askToDeletePreset(const juce::String& question, std::function<void(bool)> answer)
{
    FullClientDialog::askOkCancel(&editor, question,
        juce::ModalCallbackFunction::create([answer = std::move(answer)](int result) { answer(result == 1); }),
        "Okay");
}

void EditorPresetDialogs::showMessage(const juce::String& text)
{
    FullClientDialog::showMessage(&editor, text, nullptr, "Okay");
}
}
