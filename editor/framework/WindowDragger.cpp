/*
 * Drags a window by keeping the point grabbed at mouse-down under the mouse. The start must come
 * before any move, because each move is measured from the stored grab point.
 */
#include "editor/framework/WindowDragger.h"

namespace cmn
{
void WindowDragger::startWindowDrag(juce::Component* top, const juce::MouseEvent& e)
{
    if (top != nullptr)
        grabPoint = e.getEventRelativeTo(top).position.roundToInt();
    dragging = true;
}

void WindowDragger::dragWindow(juce::Component* top, const juce::MouseEvent&)
{
    if (top == nullptr)
        return;
    auto* peer = top->getPeer();
    if (peer == nullptr && top->getParentComponent() != nullptr)
        peer = top->getParentComponent()->getPeer();
    if (peer == nullptr)
        return;

    const auto globalScale = juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition() / globalScale;
    const auto inTop = top->getLocalPoint(nullptr, mouse);
    // At a global scale of 1, a grab at (10, 5) with the mouse now at (30, 5) in top moves a
    // window from (100, 100) to (120, 100).
    const auto position = top->getPosition().toFloat() + (inTop - grabPoint.toFloat());
    const auto scaled = (position * globalScale).roundToInt();
    peer->setBounds(peer->getBounds().withPosition(scaled), false);
}
}
