#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
// Moves a frameless top-level window with the mouse: components that act as its title bar call
// startWindowDrag from their mouse-down and dragWindow from their mouse-drag.
class WindowDragger
{
public:
    // Remembers where in top the drag started; dragging from here on.
    void startWindowDrag(juce::Component* top, const juce::MouseEvent& e);
    // Puts top's window where the grab point follows the mouse.
    void dragWindow(juce::Component* top, const juce::MouseEvent& e);

    juce::Point<int> grabPoint;
    bool dragging = false;
};
}
