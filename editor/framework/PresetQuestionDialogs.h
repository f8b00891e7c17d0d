#pragma once

#include "state/presets/PresetDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace cmn
{
// The preset manager's questions and messages, shown inside one editor. How a content is put on
// screen is the presenter's business (the editor's in-editor dialog); this class builds the
// contents and shows them one at a time, in the order they were asked for, so that a message
// and a question that follows it do not cover or replace each other. Message thread.
class PresetQuestionDialogs
    : public PresetDialogs
    , private juce::ComponentListener
{
public:
    struct Options
    {
        bool showDismissButton = true;
        bool closeOnOutsideClick = false; // also Escape
        float dimAlpha = 0.5f;
    };

    struct MessageBoxButton
    {
        juce::String text;
        int result = 0;
    };

    // Shows a content over the editor (ownership passes) and returns the dialog component that
    // holds it, or null when nothing is shown. The dialog closes when the close command
    // (PresetDialogContent::closeCommandId) is posted to it, and is deleted when it has closed.
    using ShowContent = std::function<juce::Component*(
        juce::Component& editor, const juce::String& title, std::unique_ptr<juce::Component> content, Options)>;
    // Makes the content of a message box: icon glyph, text and full-width buttons top to bottom.
    // onResult gets the result of the button pressed, at most once; the box closes its dialog.
    using MakeMessageBox = std::function<std::unique_ptr<juce::Component>(const juce::String& text,
        const juce::String& glyph, const std::vector<MessageBoxButton>& buttons, std::function<void(int)> onResult)>;

    struct Presenter
    {
        ShowContent showContent;
        MakeMessageBox makeMessageBox;
    };

    // Puts the content into a plain modal child of the editor that dims it and centres the
    // content; Escape closes it when outside clicks would, and its Dismiss button closes it.
    static Presenter childComponentPresenter();

    explicit PresetQuestionDialogs(juce::Component& editor, Presenter presenter = childComponentPresenter());
    ~PresetQuestionDialogs() override;

    void setPresenter(Presenter newPresenter);

    // The dialog on screen, or null; how many wait behind it.
    juce::Component* getCurrentDialog() const { return current.getComponent(); }
    int getNumWaiting() const { return static_cast<int>(waiting.size()); }

    // PresetDialogs
    void askToSaveChanges(const juce::String& question, std::function<void(SaveChangesAnswer)> answer) override;
    void askForPresetName(
        const juce::String& suggestedName, std::function<void(std::optional<juce::String>)> answer) override;
    void askToDeletePreset(const juce::String& question, std::function<void(bool)> answer) override;
    void showMessage(const juce::String& text) override;

private:
    using Present = std::function<juce::Component*()>;

    void enqueue(Present present);
    void showNext();
    juce::Component* show(const juce::String& title, std::unique_ptr<juce::Component> content, Options options);
    juce::Component* showMessageBox(const juce::String& title, const juce::String& text, const juce::String& glyph,
        const std::vector<MessageBoxButton>& buttons, std::function<void(int)> onResult, Options options);

    void componentBeingDeleted(juce::Component& component) override;

    juce::Component& editor;
    Presenter presenter;
    std::deque<Present> waiting;
    juce::Component::SafePointer<juce::Component> current;
    bool showNextPosted = false;
};
}
