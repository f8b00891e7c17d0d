/*
 * Provides the contents of the preset dialogs: a stacked question with an icon, its save-changes
 * version, and the form that asks for a preset name. Pressing a button posts the close command to
 * the dialog; an answer's callback is emptied as it is taken, so it runs at most once. Colours are
 * applied on construction and again when the look or the parents change.
 */
#include "editor/framework/PresetDialogContents.h"

#include "editor/framework/ThemeColour.h"
#include "look/Fonts.h"
#include "look/IconGlyphs.h"

namespace cmn
{
namespace
{
constexpr int backgroundColourId = 23;
constexpr int textColourId = 32;

void colourButton(juce::TextButton& button, juce::Colour background)
{
    button.setColour(juce::TextButton::buttonColourId, background.contrasting(0.05f));
    button.setColour(juce::TextButton::buttonOnColourId, background.contrasting(0.1f));
}
}

// Posting queues the command for a later message, so a button handler that calls this goes on
// running with its content still alive. A given dialog that has since been deleted reads as null,
// and the parent is used instead.
void PresetDialogContent::closeEnclosingDialog()
{
    // Without a dialog given, the content sits directly inside the dialog that shows it.
    if (auto* dialog = enclosingDialog != nullptr ? enclosingDialog.getComponent() : getParentComponent())
        dialog->postCommandMessage(closeCommandId);
}

StackedQuestionContent::StackedQuestionContent(const juce::String& glyphToDraw, const juce::String& textToShow,
    const juce::StringArray& buttonTexts, juce::Font fontToUse)
    : glyph(glyphToDraw), text(textToShow), font(fontToUse)
{
    for (int i = 0; i < buttonTexts.size(); ++i)
    {
        auto button = std::make_unique<juce::TextButton>(buttonTexts[i]);
        button->onClick = [this, i] { buttonPressed(i); };
        addAndMakeVisible(*button);
        buttons.push_back(std::move(button));
    }
    applyColours();
    // The height includes the measured text, so applyColours must have built the layout first.
    // With three buttons it is 84 + 18 + 160 = 262 plus the text height; resized then takes 32 for
    // margins, 68 at the top and 102 for the buttons, which leaves the text its own height plus
    // 60.
    setSize(width, buttonHeight * getNumButtons() + 6 * getNumButtons() + static_cast<int>(layout.getHeight()) + 160);
}

// The text colour is stored in the layout, so a new colour means building the layout again. The
// constructor runs before the content has parents to inherit a look from, hence the repeat in
// parentHierarchyChanged.
void StackedQuestionContent::applyColours()
{
    juce::AttributedString attributed;
    attributed.setJustification(juce::Justification::centredTop);
    attributed.append(text, font, findThemeColour(*this, textColourId));
    layout.createLayout(attributed, textWidth);

    const auto background = findThemeColour(*this, backgroundColourId);
    for (auto& button : buttons)
    {
        colourButton(*button, background);
        button->setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    }
    repaint();
}

void StackedQuestionContent::lookAndFeelChanged()
{
    applyColours();
}

void StackedQuestionContent::parentHierarchyChanged()
{
    applyColours();
}

void StackedQuestionContent::paint(juce::Graphics& g)
{
    Fonts::drawIcon(
        g, glyph, { 0, 0, getWidth(), juce::jmin(getHeight(), 90) }, findThemeColour(*this, textColourId), 52);
    layout.draw(g, textArea);
}

void StackedQuestionContent::resized()
{
    auto inner = getLocalBounds().reduced(16);
    inner.setSize(juce::jmax(inner.getWidth(), 0), juce::jmax(inner.getHeight(), 0));
    inner.removeFromTop(juce::jmin(56, inner.getHeight()));
    inner.removeFromTop(juce::jmin(12, inner.getHeight()));
    // Placed from the last button upwards, which keeps the given order from top to bottom. Each
    // jmin stops at the space left, so a small dialog flattens its buttons and no size goes
    // negative.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
    {
        (*it)->setBounds(inner.removeFromBottom(juce::jmin(buttonHeight, inner.getHeight())));
        inner.removeFromBottom(juce::jmin(6, inner.getHeight()));
    }
    textArea = inner.toFloat();
}

// The order of these texts gives the index that buttonPressed switches on: 0, 1 and, through the
// default case, 2.
AskUserAboutSaveChanges::AskUserAboutSaveChanges(const juce::String& question, Answer answerToGive)
    : StackedQuestionContent(IconGlyphs::question, question, { "Okay", "Don't save", "Cancel" },
        Fonts::getStyleFont(Fonts::styleBold).withHeight(14.0f))
    , answer(std::move(answerToGive))
{}

AskUserAboutSaveChanges::~AskUserAboutSaveChanges()
{
    give(PresetDialogs::SaveChangesAnswer::cancel);
}

// The callback is moved out and the member emptied before the call, so a second press, the
// destructor or a call from inside the callback finds nothing left to run.
void AskUserAboutSaveChanges::give(PresetDialogs::SaveChangesAnswer value)
{
    if (auto taken = std::exchange(answer, nullptr))
        taken(value);
}

void AskUserAboutSaveChanges::buttonPressed(int index)
{
    // The dialog closes before anything is saved or loaded, which happens in a later step.
    switch (index)
    {
        case 0:
            closeEnclosingDialog();
            give(PresetDialogs::SaveChangesAnswer::okay);
            break;
        case 1:
            give(PresetDialogs::SaveChangesAnswer::dontSave);
            closeEnclosingDialog();
            break;
        default:
            closeEnclosingDialog();
            give(PresetDialogs::SaveChangesAnswer::cancel);
            break;
    }
}

AskUserAboutPresetName::AskUserAboutPresetName(const juce::String& initialNameToShow, Answer answerToGive)
    : answer(std::move(answerToGive)), initialName(initialNameToShow)
{
    const auto font = Fonts::getStyleFont(Fonts::styleDefault).withHeight(14.0f);

    prompt.setText(PresetDialogs::saveAsPrompt, juce::dontSendNotification);
    prompt.setFont(font);
    prompt.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(prompt);

    nameEditor.setFont(font);
    nameEditor.setJustification(juce::Justification::centred);
    // Escape reaches the dialog, which closes on it; return has no action of its own.
    nameEditor.setEscapeAndReturnKeysConsumed(false);
    nameEditor.setText(initialName, false);
    addAndMakeVisible(nameEditor);

    // The text and the callback are taken into locals first; a second press would still post a
    // close but answer nothing.
    okButton.onClick = [this] {
        const auto name = nameEditor.getText();
        auto taken = std::exchange(answer, nullptr);
        closeEnclosingDialog();
        if (taken)
            taken(name);
    };
    cancelButton.onClick = [this] { closeEnclosingDialog(); };
    addAndMakeVisible(okButton);
    addAndMakeVisible(cancelButton);

    applyColours();
    setSize(width, height);
}

void AskUserAboutPresetName::applyColours()
{
    const auto background = findThemeColour(*this, backgroundColourId);
    const auto textColour = findThemeColour(*this, textColourId);
    prompt.setColour(juce::Label::textColourId, textColour);
    nameEditor.setColour(juce::TextEditor::backgroundColourId, background.contrasting(0.1f));
    nameEditor.setColour(juce::TextEditor::textColourId, textColour);
    // A text colour set on the editor applies to text inserted later, so the text already there is
    // recoloured separately.
    nameEditor.applyColourToAllText(textColour);
    nameEditor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    colourButton(okButton, background);
    colourButton(cancelButton, background);
    repaint();
}

void AskUserAboutPresetName::lookAndFeelChanged()
{
    applyColours();
}

void AskUserAboutPresetName::parentHierarchyChanged()
{
    applyColours();
}

void AskUserAboutPresetName::paint(juce::Graphics& g)
{
    g.fillAll(findThemeColour(*this, backgroundColourId));
}

void AskUserAboutPresetName::resized()
{
    // At 400 by 180, w is 380, h 160 and c 38: the buttons lie at y 146, Ok from x 86 to 200 and
    // Cancel from 238 to 352.
    const int w = juce::jmax(getWidth() - 20, 0);
    const int h = juce::jmax(getHeight() - 20, 0);
    const int c = w / 10;

    const int b = juce::jmin(h, 24);
    const int buttonY = h - b + 10;
    const int okX = 10 + juce::jmin(w, 2 * c);
    okButton.setBounds(okX, buttonY, juce::jmax(0, juce::jmin(w - 2 * c, 3 * c)), b);
    const int cancelX = okButton.getRight() + c;
    cancelButton.setBounds(cancelX, buttonY, juce::jmax(0, juce::jmin(10 + w - cancelX, 3 * c)), b);

    // In the same case f is (160 - 24 - 60) / 4 = 19, so the prompt runs from y 29 to 59 and,
    // after the gap of 15, the name field from 74 to 104.
    const int f = (h - b - 60) / 4;
    const int promptHeight = juce::jmax(0, juce::jmin(h - b - 2 * f, 30));
    prompt.setBounds(10, f + 10, w, promptHeight);

    // Whatever is left above the buttons, up to a gap of 15 and a field of 30.
    const int below = juce::jmax(0, buttonY - prompt.getBottom());
    const int gap = juce::jmin(15, below);
    nameEditor.setBounds(10, prompt.getBottom() + gap, w, juce::jmin(30, below - gap));
}
}
