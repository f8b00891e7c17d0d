#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
// The in-editor dialogs as the processor reaches them: the processor shows its messages and
// dialogs over its active editor, which implements this. The editor builds on the processor and
// so cannot be named here. Message thread.
class IEditorDialogs
{
public:
    virtual ~IEditorDialogs() = default;

    // Shows content (ownership passes, also when it is null) in a dialog over the editor.
    virtual void showDialogContent(const juce::String& title, juce::Component* content, bool showDismissButton,
        bool closeOnOutsideClick, float dimAlpha)
        = 0;
    // A question with okButtonText (result 1) and "Cancel" (result 0); the callback (may be null)
    // is owned from here on and told the result once.
    virtual void askOkCancel(
        const juce::String& text, juce::ModalComponentManager::Callback* callback, const juce::String& okButtonText)
        = 0;
    // A message with one button (result 1); the callback as above.
    virtual void showMessage(
        const juce::String& text, juce::ModalComponentManager::Callback* callback, const juce::String& buttonText)
        = 0;
};
}
