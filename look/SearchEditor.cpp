/*
 * Draws and lays out a text field with its own rounded background, focus ring, placeholder and
 * clear button, leaving the editing itself to the JUCE base class. The background is painted
 * beneath the child components and the placeholder above them.
 */
#include "look/SearchEditor.h"

namespace cmn
{
SearchEditor::SearchEditor() : juce::TextEditor({}, 0)
{
    clearButton.setButtonText("$");
    clearButton.setAlwaysOnTop(true);
    clearButton.onClick = [this] {
        // Passing true notifies the listeners of the change, so whatever follows the text sees it
        // emptied.
        setText({}, true);
        grabKeyboardFocus();
    };
    addAndMakeVisible(clearButton);
}

SearchEditor::~SearchEditor() = default;

void SearchEditor::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(findColour(backgroundColourId));
    g.fillRoundedRectangle(bounds, 5.0f);
    if (hasKeyboardFocus(false))
    {
        g.setColour(findColour(2));
        // The 2 pixel stroke is centred on its outline, so an inset of 1 keeps all of it inside
        // the bounds. The clamps stop a field narrower than 2 pixels from giving a negative size.
        g.drawRoundedRectangle(1.0f, 1.0f, std::max(0.0f, bounds.getWidth() - 2.0f),
            std::max(0.0f, bounds.getHeight() - 2.0f), 5.0f, 2.0f);
    }
}

void SearchEditor::paintOverChildren(juce::Graphics& g)
{
    // The base class version is not called, so its own placeholder is not drawn as well.
    if (getTextToShowWhenEmpty().isEmpty() || ! isEmpty())
        return;
    const auto border = getBorder();
    g.setColour(findColour(juce::TextEditor::textColourId).withAlpha(static_cast<juce::uint8>(0x80)));
    g.setFont(getFont().withHeight(13.0f));
    g.drawText(getTextToShowWhenEmpty(),
        juce::Rectangle<int>(border.getLeft() + 4, border.getTop() + 2, getWidth() - border.getLeftAndRight(),
            getHeight() - border.getTopAndBottom()),
        juce::Justification::centredLeft, true);
}

bool SearchEditor::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (auto* parent = getParentComponent())
            parent->grabKeyboardFocus();
        // Returning false leaves Escape unconsumed, so JUCE goes on offering it to the parents.
        return false;
    }
    return juce::TextEditor::keyPressed(key);
}

void SearchEditor::resized()
{
    juce::TextEditor::resized();
    // In a field narrower than 30 pixels the button shrinks with it and covers it whole.
    const int width = std::min(30, getWidth());
    clearButton.setBounds(getWidth() - width, 0, width, getHeight());
}
}
