#pragma once

#include "look/FrameworkButtons.h"

namespace cmn
{
// Single-line search field of the settings panels: a rounded box with a clear button at its
// right end, a faded placeholder while empty, and Escape handing the focus back to the parent.
class SearchEditor : public juce::TextEditor
{
public:
    SearchEditor();
    ~SearchEditor() override;

    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

    int backgroundColourId = 4;
    SmallIconButton clearButton { 12 };
};
}
