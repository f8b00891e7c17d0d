/*
 * Asks the user about presets one question at a time. A request is queued as a function that
 * builds its dialog; showNext runs the front one when no dialog is open, and show hands the
 * content to the presenter. The default presenter covers the editor with a modal child, which is
 * deleted once it closes. That deletion reaches componentBeingDeleted, which posts a message to
 * show the next question. Answers come from the contents, not from the queue.
 */
#include "editor/framework/PresetQuestionDialogs.h"

#include "editor/framework/PresetDialogContents.h"
#include "editor/framework/ThemeColour.h"
#include "look/Fonts.h"
#include "look/FrameworkButtons.h"
#include "look/IconGlyphs.h"
#include "state/UserLocations.h"

namespace cmn
{
namespace
{
// A modal child covering the editor: dims it, draws a panel around the content and closes on
// the close command.
class ChildDialogHost : public juce::Component
{
public:
    ChildDialogHost(juce::Component& editor, const juce::String& title, std::unique_ptr<juce::Component> contentToShow,
        PresetQuestionDialogs::Options optionsToUse)
        : content(std::move(contentToShow)), options(optionsToUse)
    {
        setName(title);
        setOpaque(false);
        setWantsKeyboardFocus(true);
        addAndMakeVisible(*content);
        if (options.showDismissButton)
        {
            dismissButton = std::make_unique<DismissButton>();
            dismissButton->setTooltip("Dismiss");
            dismissButton->onClick = [this] { close(); };
            addAndMakeVisible(*dismissButton);
        }
        editor.addAndMakeVisible(this);
        setBounds(editor.getLocalBounds());
        // The last argument has the modal manager delete this host when its modal state ends, so
        // it must be created with new and nothing else may own it.
        enterModalState(true, nullptr, true);
    }

    void close()
    {
        // Passing false asks whether the host is anywhere on the modal stack, not just in front,
        // so it can close under another modal component. A repeated close does nothing.
        if (isCurrentlyModal(false))
            exitModalState(0);
    }

    void handleCommandMessage(int commandId) override
    {
        if (commandId == PresetDialogContent::closeCommandId)
            close();
    }

    bool keyPressed(const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress::escapeKey && options.showDismissButton && options.closeOnOutsideClick)
        {
            close();
            return true;
        }
        return false;
    }

    void parentSizeChanged() override
    {
        if (auto* parent = getParentComponent())
            setBounds(parent->getLocalBounds());
    }

    void resized() override
    {
        // The content keeps the size it came with. In an 800 by 600 editor, a 400 by 180 content
        // lands at 200, 210, its frame spans 440 by 220 from 180, 190, and the Dismiss button sits
        // at 590, 194.
        content->setTopLeftPosition((getWidth() - content->getWidth()) / 2, (getHeight() - content->getHeight()) / 2);
        frame = content->getBounds().expanded(20);
        if (dismissButton != nullptr)
            dismissButton->setBounds(frame.getRight() - 30, frame.getY() + 4, 26, 26);
    }

    void paint(juce::Graphics& g) override
    {
        if (options.dimAlpha > 0.0f)
            g.fillAll(juce::Colours::black.withAlpha(options.dimAlpha));
        g.setColour(findThemeColour(*this, 23));
        g.fillRoundedRectangle(frame.toFloat(), 8.0f);
        g.setColour(findThemeColour(*this, 16));
        g.drawRoundedRectangle(frame.toFloat().reduced(0.5f), 8.0f, 1.0f);
    }

private:
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<DismissButton> dismissButton;
    PresetQuestionDialogs::Options options;
    juce::Rectangle<int> frame;
};

// Turns the pressed button's index into that button's result value. A box closed without a press
// drops onResult uncalled.
class ChildMessageBox : public StackedQuestionContent
{
public:
    ChildMessageBox(const juce::String& text, const juce::String& glyph,
        const std::vector<PresetQuestionDialogs::MessageBoxButton>& buttonsToShow,
        std::function<void(int)> onResultToUse)
        : StackedQuestionContent(glyph, text, textsOf(buttonsToShow), Fonts::getStyleFont(Fonts::styleDefault))
        , buttonSpecs(buttonsToShow)
        , onResult(std::move(onResultToUse))
    {}

private:
    // Static and fed from the constructor's argument, because the base class is built before
    // buttonSpecs exists.
    static juce::StringArray textsOf(const std::vector<PresetQuestionDialogs::MessageBoxButton>& buttons)
    {
        juce::StringArray texts;
        for (const auto& button : buttons)
            texts.add(button.text);
        return texts;
    }

    void buttonPressed(int index) override
    {
        closeEnclosingDialog();
        // The callback may be empty, as for showMessage; the press then just closes the box.
        if (auto taken = std::exchange(onResult, nullptr))
            taken(buttonSpecs[static_cast<size_t>(index)].result);
    }

    std::vector<PresetQuestionDialogs::MessageBoxButton> buttonSpecs;
    std::function<void(int)> onResult;
};
}

PresetQuestionDialogs::Presenter PresetQuestionDialogs::childComponentPresenter()
{
    Presenter presenter;
    presenter.showContent = [](juce::Component& editor, const juce::String& title,
                                std::unique_ptr<juce::Component> content, Options options) -> juce::Component* {
        if (content == nullptr)
            return nullptr;
        return new ChildDialogHost(editor, title, std::move(content), options);
    };
    presenter.makeMessageBox = [](const juce::String& text, const juce::String& glyph,
                                   const std::vector<MessageBoxButton>& buttons, std::function<void(int)> onResult) {
        return std::make_unique<ChildMessageBox>(text, glyph, buttons, std::move(onResult));
    };
    return presenter;
}

PresetQuestionDialogs::PresetQuestionDialogs(juce::Component& editorToUse, Presenter presenterToUse)
    : editor(editorToUse), presenter(std::move(presenterToUse))
{}

PresetQuestionDialogs::~PresetQuestionDialogs()
{
    // The dialog can outlive this object and would then call a deleted listener. Questions still
    // waiting are dropped without an answer.
    if (auto* dialog = current.getComponent())
        dialog->removeComponentListener(this);
}

// Waiting questions use the new presenter too, since show reads it when their turn comes; a dialog
// already open stays as it is.
void PresetQuestionDialogs::setPresenter(Presenter newPresenter)
{
    presenter = std::move(newPresenter);
}

void PresetQuestionDialogs::enqueue(Present present)
{
    waiting.push_back(std::move(present));
    showNext();
}

void PresetQuestionDialogs::showNext()
{
    // A question that yields no dialog is passed over: no deletion would follow to start the next
    // one, so the loop moves on at once.
    while (current == nullptr && ! waiting.empty())
    {
        auto present = std::move(waiting.front());
        waiting.pop_front();
        if (auto* dialog = present())
        {
            current = dialog;
            dialog->addComponentListener(this);
        }
    }
}

// If a question is queued before the posted message runs, enqueue shows the front of the queue
// straight away, and the message then finds a dialog open and does nothing.
void PresetQuestionDialogs::componentBeingDeleted(juce::Component& component)
{
    component.removeComponentListener(this);
    current = nullptr;
    // The next one waits until the deletion is over.
    juce::WeakReference<PresetDialogs> weakThis(this);
    juce::MessageManager::callAsync([weakThis] {
        if (auto* dialogs = dynamic_cast<PresetQuestionDialogs*>(weakThis.get()))
            dialogs->showNext();
    });
}

juce::Component* PresetQuestionDialogs::show(
    const juce::String& title, std::unique_ptr<juce::Component> content, Options options)
{
    if (! presenter.showContent || content == nullptr)
        return nullptr;
    // Taken before the content is moved away. It is used afterwards only if a dialog came back,
    // because otherwise the content may already be gone.
    auto* ownContent = dynamic_cast<PresetDialogContent*>(content.get());
    auto* dialog = presenter.showContent(editor, title, std::move(content), options);
    if (dialog != nullptr && ownContent != nullptr)
        ownContent->setEnclosingDialog(dialog);
    return dialog;
}

juce::Component* PresetQuestionDialogs::showMessageBox(const juce::String& title, const juce::String& text,
    const juce::String& glyph, const std::vector<MessageBoxButton>& buttons, std::function<void(int)> onResult,
    Options options)
{
    if (! presenter.makeMessageBox)
        return nullptr;
    return show(title, presenter.makeMessageBox(text, glyph, buttons, std::move(onResult)), options);
}

void PresetQuestionDialogs::askToSaveChanges(
    const juce::String& question, std::function<void(SaveChangesAnswer)> answer)
{
    // Question and answer are copied, as this may run much later. If the presenter has no
    // showContent, the content is destroyed at once and its destructor answers Cancel.
    enqueue([this, question, answer] {
        return show(
            saveChangesTitle, std::make_unique<AskUserAboutSaveChanges>(question, answer), { true, true, 0.25f });
    });
}

void PresetQuestionDialogs::askForPresetName(
    const juce::String& suggestedName, std::function<void(std::optional<juce::String>)> answer)
{
    // Only Ok calls the answer, with a name that may be empty; any other way out leaves it
    // uncalled, and no empty optional is passed.
    enqueue([this, suggestedName, answer] {
        return show(saveAsTitle,
            std::make_unique<AskUserAboutPresetName>(
                suggestedName, [answer](const juce::String& name) { answer(name); }),
            { true, true, 0.25f });
    });
}

void PresetQuestionDialogs::askToDeletePreset(const juce::String& question, std::function<void(bool)> answer)
{
    // Okay gives 1 and so true, Cancel gives 0 and so false; dismissing the box calls nothing.
    enqueue([this, question, answer] {
        return showMessageBox(productFileName, question, IconGlyphs::question, { { "Okay", 1 }, { "Cancel", 0 } },
            [answer](int result) { answer(result == 1); }, { true, false, 0.5f });
    });
}

void PresetQuestionDialogs::showMessage(const juce::String& text)
{
    enqueue([this, text] {
        return showMessageBox(
            productFileName, text, IconGlyphs::message, { { "Okay", 1 } }, nullptr, { true, false, 0.5f });
    });
}
}
