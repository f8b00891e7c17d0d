#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cmn
{
// Numeric field of settings rows: press on a digit and drag vertically to change that decimal
// position (up 10 pixels = 7 steps, Shift one position finer), or click and type. The position
// under the mouse is highlighted and faded zeros show decimals beyond the text. Drawn in the
// tabular typeface so digits keep their places. Message thread.
class DraggableNumber
    : public juce::Label
    , private juce::Label::Listener
{
public:
    explicit DraggableNumber(bool integerMode);
    ~DraggableNumber() override;

    // Clamps (when a bound is set and its flag is on) and shows the value at the dragged position.
    void setValue(double value, bool notify);
    juce::String formatValue(double value, int index) const;
    // The decimal position at x (0 the integer part, k the k-th decimal, -1 none) and its area.
    int digitIndexAt(int x, juce::Rectangle<float>* area = nullptr) const;
    void updateHover(int x);

    short getDragIndex() const noexcept { return dragIndex; }
    short getHoverIndex() const noexcept { return hoverIndex; }

    double minimum = 0.0, maximum = 0.0;
    bool clampToMinimum = false, clampToMaximum = false;
    std::function<void(bool)> onActiveChange = [](bool) {};

    void mouseMove(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void focusGained(FocusChangeType) override;
    void focusLost(FocusChangeType) override;
    void colourChanged() override;

private:
    void labelTextChanged(juce::Label*) override {}
    void editorShown(juce::Label*, juce::TextEditor&) override;
    void editorHidden(juce::Label*, juce::TextEditor&) override;
    void setActive(bool active);

    short dragIndex = 0, hoverIndex = -1;
    double dragStartValue = 0.0;
    juce::Rectangle<float> hoverBounds;
    int integerMode;
    juce::Colour highlightColour, textColour;
};
}
