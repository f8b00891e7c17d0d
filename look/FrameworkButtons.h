#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
// The framework's small buttons. They draw themselves with the theme colours (looked up on the
// button, so a colour set on the button wins) and the shared fonts.

// Round button with a cross: the Dismiss button of side panels and in-editor dialogs.
class AppShapeButton : public juce::Button
{
public:
    AppShapeButton();

    juce::Path normalShape, toggledShape;
    float shapeAlpha = 1.0f;

protected:
    void clicked() override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};

class DismissButton : public AppShapeButton
{};

// Title-bar button of document windows (minimise 1, maximise 2, close 4).
class AppDocumentWindowButton : public juce::Button
{
public:
    explicit AppDocumentWindowButton(int buttonType);

    juce::Path normalShape, toggledShape;

protected:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};

// Icon button of the main toolbar: the button text is one icon-font glyph.
class MainToolbarButton : public juce::TextButton
{
public:
    MainToolbarButton();

    void paint(juce::Graphics& g) override;
    juce::String getTooltip() override;

    // The icon-font height for a button of this height.
    float getGlyphHeight() const;

    bool undo = false, redo = false;
    float iconScale = 1.0f;
};

// A single icon-font glyph (the button text) at a settable height; negative derives it from the
// button height.
class SmallIconButton : public juce::TextButton
{
public:
    explicit SmallIconButton(int iconHeightToUse = -1) : iconHeight(iconHeightToUse) {}

    void paint(juce::Graphics& g) override;

    int iconHeight;
};

// Wide rounded button: the label (button text) at the left, an icon glyph at the right end.
class WidePanelButton : public juce::TextButton
{
public:
    WidePanelButton(const juce::String& glyph, int iconHeight, int iconColourId);

    void paint(juce::Graphics& g) override;

    // Where the glyph is drawn, given the button size.
    static juce::Rectangle<int> glyphArea(int width, int height);

    juce::String glyph;
    int iconHeight, iconColourId;
};

// Tab-like page button of the settings toolbar: glyph and label.
class SettingsToolbarButton : public juce::TextButton
{
public:
    SettingsToolbarButton(const juce::String& glyph, const juce::String& label);

    void paint(juce::Graphics& g) override;

    juce::String glyph, label;
};
}
