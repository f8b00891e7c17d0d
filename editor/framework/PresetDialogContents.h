#pragma once

#include "state/presets/PresetDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace cmn
{
// A content shown in an in-editor dialog. It closes the dialog that holds it (the one given, else
// its parent) by posting the dialogs' close command to it, never by deleting anything.
class PresetDialogContent : public juce::Component
{
public:
    static constexpr int closeCommandId = 0x3e93fe4b;

    void setEnclosingDialog(juce::Component* dialog) { enclosingDialog = dialog; }
    juce::Component* getEnclosingDialog() const { return enclosingDialog.getComponent(); }
    void closeEnclosingDialog();

private:
    juce::Component::SafePointer<juce::Component> enclosingDialog;
};

// Icon glyph, a centred question and full-width buttons stacked top to bottom in the order
// given; each button reports its index once.
class StackedQuestionContent : public PresetDialogContent
{
public:
    static constexpr int width = 270;
    static constexpr int buttonHeight = 28;
    static constexpr float textWidth = 238.0f;

    StackedQuestionContent(
        const juce::String& glyph, const juce::String& text, const juce::StringArray& buttonTexts, juce::Font font);

    juce::TextButton& getButton(int index) { return *buttons[static_cast<size_t>(index)]; }
    int getNumButtons() const { return static_cast<int>(buttons.size()); }
    juce::Rectangle<float> getTextArea() const { return textArea; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

protected:
    // A button was pressed (its index in the order given).
    virtual void buttonPressed(int index) = 0;

private:
    void applyColours();

    juce::String glyph;
    juce::String text;
    juce::Font font;
    juce::TextLayout layout;
    juce::Rectangle<float> textArea;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
};

// "Preset has changes": "Okay" saves first, "Don't save" switches and drops the changes,
// "Cancel" stays. A dialog that goes without an answer (Escape, Dismiss, a click outside, the
// editor closing) answers "Cancel".
class AskUserAboutSaveChanges : public StackedQuestionContent
{
public:
    using Answer = std::function<void(PresetDialogs::SaveChangesAnswer)>;

    AskUserAboutSaveChanges(const juce::String& question, Answer answer);
    ~AskUserAboutSaveChanges() override;

    juce::TextButton& getOkayButton() { return getButton(0); }
    juce::TextButton& getDontSaveButton() { return getButton(1); }
    juce::TextButton& getCancelButton() { return getButton(2); }

private:
    void buttonPressed(int index) override;
    void give(PresetDialogs::SaveChangesAnswer value);

    Answer answer;
};

// "Save Preset As": a prompt, the name field with a suggested name, "Ok" and "Cancel". "Ok"
// answers the field's text as it stands, also when empty; every other way out answers nothing
// and lets the answer (and what it carries on to) go with the dialog.
class AskUserAboutPresetName : public PresetDialogContent
{
public:
    using Answer = std::function<void(const juce::String&)>;

    static constexpr int width = 400, height = 180;

    AskUserAboutPresetName(const juce::String& initialName, Answer answer);

    juce::Label& getPrompt() { return prompt; }
    juce::TextEditor& getNameEditor() { return nameEditor; }
    juce::TextButton& getOkButton() { return okButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

private:
    void applyColours();

    Answer answer;
    juce::String initialName;
    juce::Label prompt;
    juce::TextEditor nameEditor;
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };
};
}
