#pragma once

#include "look/FrameworkButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{
// A panel that slides in over its parent from the left (or right) edge: a title bar (a label, or
// a component of its owner's) with a Dismiss button, the content below it, and a catcher that
// dims the rest of the parent and closes the panel on any press. Escape closes it too, and a
// drag that enters the open panel from outside pulls it shut when it moves half the panel's
// width. Message thread.
class PluginSidePanel
    : public juce::Component
    , public juce::ComponentListener
    , public juce::ChangeListener
{
public:
    class DismissComponent;

    static constexpr int slideMs = 250;

    explicit PluginSidePanel(const juce::String& title);
    ~PluginSidePanel() override;

    void setContent(juce::Component* newContent, bool owned);
    void setTitleBarComponent(juce::Component* titleBar, bool keepDismissButton, bool owned);
    void showOrHide(bool show);
    void setDismissOnOutsideClick(bool dismiss);

    bool isPanelShowing() const noexcept { return showing; }
    juce::Component* getContent() const noexcept { return content.get(); }
    juce::Component* getTitleBarComponent() const noexcept { return titleBarComponent.get(); }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    DismissButton& getDismissButton() noexcept { return dismissButton; }
    DismissComponent* getCatcher() const noexcept { return catcher.get(); }
    juce::Rectangle<int> getShadowArea() const noexcept { return shadowArea; }
    bool isDragging() const noexcept { return dragging; }

    // Where the panel sits in a parent of this size, showing or hidden.
    juce::Rectangle<int> boundsInParent(int parentWidth, int parentHeight, bool whenShowing) const;

    bool onLeft = true;
    int panelWidth = 250;
    int shadowWidth = 15;
    int titleBarHeight = 30;
    bool animate = true;
    bool showDismissButton = true;
    std::function<void()> onPanelMove;
    std::function<void(bool)> onPanelShowHide;

    // juce::Component
    void paint(juce::Graphics& g) override;
    void resized() override;
    void moved() override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    bool keyPressed(const juce::KeyPress& key) override;
    // juce::ComponentListener: the tracked parent.
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    // juce::ChangeListener: the desktop's component animator.
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

private:
    // Sees every mouse event on the desktop, for the drag gesture.
    class GlobalMouse : public juce::MouseListener
    {
    public:
        explicit GlobalMouse(PluginSidePanel& panelToUse) : panel(panelToUse) {}
        void mouseDrag(const juce::MouseEvent& e) override { panel.globalMouseDrag(e); }
        void mouseUp(const juce::MouseEvent& e) override { panel.globalMouseUp(e); }

    private:
        PluginSidePanel& panel;
    };

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void globalMouseDrag(const juce::MouseEvent& e);
    void globalMouseUp(const juce::MouseEvent& e);
    void trackParent(juce::Component* newParent);
    void updateCatcher(bool forceCover);

    juce::Component::SafePointer<juce::Component> trackedParent;
    // Owned or not, as given.
    std::unique_ptr<juce::Component> content;
    bool contentOwned = false;
    std::unique_ptr<juce::Component> titleBarComponent;
    bool titleBarOwned = false;
    juce::Label titleLabel;
    DismissButton dismissButton;
    juce::Rectangle<int> shadowArea;
    bool showing = false;
    juce::Rectangle<int> dragStartBounds;
    bool dragging = false;
    int amountMoved = 0;
    std::unique_ptr<DismissComponent> catcher;
    GlobalMouse globalMouse { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE(PluginSidePanel)
    JUCE_DECLARE_NON_COPYABLE(PluginSidePanel)
};

// The catcher: dims the tracked parent while the panel is over it and closes the panel on a
// press.
class PluginSidePanel::DismissComponent
    : public juce::Component
    , public juce::ComponentListener
{
public:
    explicit DismissComponent(PluginSidePanel& owner);
    ~DismissComponent() override;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    // Covers the parent while the panel overlaps it (or is being shown), nothing otherwise.
    void updateBounds(bool forceCover);

private:
    PluginSidePanel& panel;
};
}
