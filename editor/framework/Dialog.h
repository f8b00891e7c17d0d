#pragma once

#include "editor/framework/WindowDragger.h"
#include "look/BvLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{
// An overlay dialog over an owner component: a dimmed rounded veil, the content centred on it in
// a rounded panel and a close button. Escape, the close button and (unless kept open) a click
// outside the content close it once, asynchronously; it then tells onClose and deletes itself.
// The owner gets back the size saved in savedOwnerSize. In the stand-alone host a press on the
// content's rows drags the window. Message thread.
class Dialog : public juce::Component
{
public:
    // Adds itself to owner, covering it; takes the content.
    Dialog(juce::Component* owner, std::unique_ptr<juce::Component> content, int contentWidth, int contentHeight);
    ~Dialog() override;

    // Posts the close: onClose(result), then the dialog deletes itself.
    void close(int result);

    juce::Component* getContent() const noexcept { return content.get(); }
    juce::Button& getCloseButton() noexcept { return *closeButton; }

    bool keepOpenOnOutsideClick = false;
    int borderWidth = 0;
    std::function<void(int)> onClose;
    // The owner's size to restore when the dialog goes; ignored unless both are above 0.
    juce::Point<int> savedOwnerSize { -1, -1 };

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void parentSizeChanged() override;

private:
    juce::Component::SafePointer<juce::Component> owner;
    WindowDragger windowDragger;
    std::unique_ptr<juce::Component> content;
    int contentWidth = 0, contentHeight = 0;
    std::unique_ptr<juce::Button> closeButton;
    std::shared_ptr<BvLook> look;

    JUCE_DECLARE_WEAK_REFERENCEABLE(Dialog)
    JUCE_DECLARE_NON_COPYABLE(Dialog)
};
}
