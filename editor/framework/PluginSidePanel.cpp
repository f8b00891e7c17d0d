/*
 * Slides a child component in and out over its parent and closes it on an outside press, Escape or
 * a drag. All of these end in showOrHide, which records the wanted state and starts the slide; the
 * desktop animator's change message then reports the end and hides a closed panel. The panel
 * follows whichever parent it is added to, and until it has one showOrHide does nothing. The
 * catcher is a sibling beneath the panel that listens to the panel's moves to set its own area.
 */
#include "editor/framework/PluginSidePanel.h"

#include "look/Fonts.h"

namespace cmn
{
namespace
{
constexpr juce::uint32 panelFill = 0xff17212b;

juce::ComponentAnimator& animator()
{
    return juce::Desktop::getInstance().getAnimator();
}
}

PluginSidePanel::PluginSidePanel(const juce::String& title)
{
    titleLabel.setName("titleLabel");
    titleLabel.setText(title, juce::dontSendNotification);
    lookAndFeelChanged();
    addAndMakeVisible(titleLabel);

    dismissButton.setTooltip("Dismiss");
    dismissButton.setWantsKeyboardFocus(false);
    dismissButton.setMouseClickGrabsKeyboardFocus(false);
    dismissButton.setAlwaysOnTop(true);
    dismissButton.onClick = [this] { showOrHide(false); };
    addAndMakeVisible(dismissButton);

    setDismissOnOutsideClick(true);
    juce::Desktop::getInstance().addGlobalMouseListener(&globalMouse);
    animator().addChangeListener(this);

    setOpaque(false);
    setVisible(false);
    setAlwaysOnTop(true);
    // Escape reaches the panel while it is open.
    setWantsKeyboardFocus(true);
}

// The desktop and its animator outlive the panel, so it has to leave their listener lists. Content
// and title bar that are not owned are released, or their unique_ptr would delete objects that
// belong to the caller.
PluginSidePanel::~PluginSidePanel()
{
    juce::Desktop::getInstance().removeGlobalMouseListener(&globalMouse);
    animator().removeChangeListener(this);
    animator().cancelAnimation(this, false);
    if (auto* parent = trackedParent.getComponent())
        parent->removeComponentListener(this);
    catcher.reset();
    if (! contentOwned)
        content.release();
    if (! titleBarOwned)
        titleBarComponent.release();
}

// Until the last lines contentOwned still describes the old content: an owned one is deleted by
// reset, any other is let go first. Passing the same pointer again changes only the ownership and
// lays out anew.
void PluginSidePanel::setContent(juce::Component* newContent, bool owned)
{
    if (newContent != content.get())
    {
        if (! contentOwned)
            content.release();
        content.reset(newContent);
        if (content != nullptr)
            addAndMakeVisible(*content);
    }
    contentOwned = owned;
    resized();
}

void PluginSidePanel::setTitleBarComponent(juce::Component* titleBar, bool keepDismissButton, bool owned)
{
    if (titleBar != titleBarComponent.get())
    {
        if (! titleBarOwned)
            titleBarComponent.release();
        titleBarComponent.reset(titleBar);
        if (titleBarComponent != nullptr)
            addAndMakeVisible(*titleBarComponent);
        dismissButton.toFront(false);
    }
    titleBarOwned = owned;
    resized();
    showDismissButton = keepDismissButton;
    dismissButton.setVisible(showDismissButton);
}

// In a parent of 800 by 600 a panel 250 wide shows at x 0 on the left or 550 on the right, and
// hides at x -250 or 800, just past the edge. Only the showing width shrinks to fit a narrower
// parent.
juce::Rectangle<int> PluginSidePanel::boundsInParent(int pw, int ph, bool whenShowing) const
{
    const auto width = juce::jmin(pw, panelWidth);
    if (whenShowing)
        return onLeft ? juce::Rectangle<int>(0, 0, width, ph) : juce::Rectangle<int>(pw - width, 0, width, ph);
    return onLeft ? juce::Rectangle<int>(-panelWidth, 0, juce::jmax(0, panelWidth), ph)
                  : juce::Rectangle<int>(pw, 0, juce::jmax(0, panelWidth), ph);
}

void PluginSidePanel::showOrHide(bool show)
{
    auto* parent = trackedParent.getComponent();
    if (parent == nullptr)
        return;
    showing = show;
    const auto target = boundsInParent(parent->getWidth(), parent->getHeight(), show);
    if (animate)
        animator().animateComponent(this, target, 1.0f, slideMs, true, 1.0, 0.0);
    else
        setBounds(target);

    // The animator hides the component while a proxy image of it slides, so it is made visible
    // again here: a component that is not showing cannot take the keyboard focus.
    if (show)
    {
        if (! isVisible())
            setVisible(true);
        grabKeyboardFocus();
        // The slide has only begun and the panel may still lie outside the parent, where the
        // overlap test would leave the catcher empty.
        updateCatcher(true);
    }
}

// Without a parent, as in the constructor, the new catcher waits for trackParent to add it. With
// one, the panel is brought back in front, or the catcher would take the presses meant for it.
void PluginSidePanel::setDismissOnOutsideClick(bool dismiss)
{
    if (! dismiss)
    {
        catcher.reset();
        return;
    }
    catcher = std::make_unique<DismissComponent>(*this);
    catcher->setAlwaysOnTop(true);
    if (auto* parent = getParentComponent())
    {
        catcher->setVisible(true);
        parent->addChildComponent(*catcher);
        toFront(true);
    }
}

void PluginSidePanel::updateCatcher(bool forceCover)
{
    if (catcher != nullptr)
        catcher->updateBounds(forceCover);
}

void PluginSidePanel::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // The animator serves the whole desktop and also sends a message when a slide starts, so those
    // that come while this panel is moving are dropped.
    if (source != &animator() || animator().isAnimating(this))
        return;
    // The callback may delete the panel, so the pointer is checked before any member is used
    // again.
    const juce::Component::SafePointer<PluginSidePanel> safeThis(this);
    if (onPanelShowHide)
        onPanelShowHide(showing);
    if (safeThis != nullptr && isVisible() && ! showing)
        setVisible(false);
}

void PluginSidePanel::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    // A hidden panel on the right has to move as well: when the parent grows from 800 to 900, it
    // goes from x 800 to 900 instead of ending up inside.
    if (&component == trackedParent.getComponent() && wasResized)
        setBounds(boundsInParent(component.getWidth(), component.getHeight(), showing));
}

void PluginSidePanel::trackParent(juce::Component* newParent)
{
    if (auto* old = trackedParent.getComponent())
    {
        old->removeComponentListener(this);
        if (catcher != nullptr)
            old->removeChildComponent(catcher.get());
    }
    trackedParent = newParent;
    if (newParent == nullptr)
        return;
    newParent->addComponentListener(this);
    if (catcher != nullptr)
    {
        newParent->addAndMakeVisible(*catcher);
        catcher->updateBounds(false);
    }
    toFront(false);
}

void PluginSidePanel::parentHierarchyChanged()
{
    if (getParentComponent() != trackedParent.getComponent())
        trackParent(getParentComponent());
}

void PluginSidePanel::moved()
{
    if (onPanelMove)
        onPanelMove();
}

bool PluginSidePanel::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && ! mods.isAltDown())
    {
        // Closing waits until the key press has been passed on. The panel may be gone by then,
        // hence the safe pointer.
        juce::Component::SafePointer<PluginSidePanel> safeThis(this);
        juce::MessageManager::callAsync([safeThis] {
            if (auto* panel = safeThis.getComponent())
                panel->showOrHide(false);
        });
    }
    // Passed on in every case: the editor may act on Escape too.
    return false;
}

void PluginSidePanel::globalMouseDrag(const juce::MouseEvent& e)
{
    if (dragging)
    {
        auto* parent = trackedParent.getComponent();
        const auto x = parent != nullptr ? e.getEventRelativeTo(parent).getPosition().x : e.getScreenX();
        if (onLeft)
        {
            // The panel's right edge follows the mouse: with the edge at 250 and the mouse at 180,
            // amountMoved is 70 and the panel goes to x -70. Beyond the edge the amount is
            // negative and the panel stays at its start.
            amountMoved = dragStartBounds.getRight() - x;
            setTopLeftPosition(dragStartBounds.getX() - juce::jmax(amountMoved, 0), getY());
        }
        else
        {
            amountMoved = x - dragStartBounds.getX();
            setTopLeftPosition(dragStartBounds.getX() + juce::jmax(amountMoved, 0), getY());
        }
        return;
    }
    if (! showing)
        return;
    const auto relative = e.getEventRelativeTo(this);
    const auto local = getLocalBounds();
    // The press has to be outside the panel and the drag to enter it. A press on the catcher has
    // already cleared showing, so a drag from there does not get this far.
    if (! local.contains(relative.getMouseDownPosition()) && local.contains(relative.getPosition()))
    {
        dragging = true;
        dragStartBounds = getBounds();
    }
}

void PluginSidePanel::globalMouseUp(const juce::MouseEvent&)
{
    if (! dragging)
        return;
    // At a width of 250, 125 pixels close the panel and 124 let it slide back open.
    const auto close = amountMoved >= panelWidth / 2;
    amountMoved = 0;
    dragging = false;
    showOrHide(! close);
}

// On the left at 250 by 600 with the default sizes, the shadow takes x 235 to 250, the button sits
// at (207, 2), the label gets 205 and the content is 235 by 570 below y 30. A title bar higher
// than 30 insets the button by half the excess, at most 4.
void PluginSidePanel::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto d = juce::jmin(w, shadowWidth);
    const auto b = w - d;
    shadowArea = onLeft ? juce::Rectangle<int>(b, 0, d, h) : juce::Rectangle<int>(0, 0, d, h);
    const auto g = onLeft ? 0 : d;

    const auto a = juce::jmin(h, titleBarHeight);
    const auto f = (a - 30) / 2;
    const auto i = juce::jmin(juce::jmax(f, 0), 4);

    if (showDismissButton)
        dismissButton.setBounds(g + b - i - 28, 2 + i, 26, 26);

    if (titleBarComponent != nullptr)
        titleBarComponent->setBounds(g, 0, b, a);
    else if (showDismissButton)
        titleLabel.setBounds(g, 0, juce::jmax(0, b - (i + 30)), a);
    else
        titleLabel.setBounds(g, 0, b, a);

    if (content != nullptr)
        content->setBounds(g, a, b, h - a);
}

void PluginSidePanel::paint(juce::Graphics& g)
{
    const auto shadowColour = findColour(juce::SidePanel::shadowBaseColour);
    if (! shadowArea.isEmpty())
    {
        const auto area = shadowArea.toFloat();
        const auto inner = onLeft ? area.getX() : area.getRight();
        const auto outer = onLeft ? area.getRight() : area.getX();
        g.setGradientFill(juce::ColourGradient(shadowColour.withAlpha(juce::uint8(178)), inner, 0.0f,
            shadowColour.withAlpha(juce::uint8(0)), outer, 0.0f, false));
        g.fillRect(shadowArea);
        // Taken out of the clip so that fillAll does not cover the gradient just drawn.
        g.excludeClipRegion(shadowArea);
    }
    g.fillAll(juce::Colour(panelFill));
}

void PluginSidePanel::lookAndFeelChanged()
{
    const auto* fonts = Fonts::getCurrent();
    titleLabel.setFont((fonts != nullptr ? fonts->getBoldFont() : juce::Font()).withHeight(18.0f));
    titleLabel.setColour(juce::Label::textColourId, findColour(juce::SidePanel::titleTextColour));
    if (titleLabel.getJustificationType() != juce::Justification::centred)
    {
        titleLabel.setJustificationType(juce::Justification::centred);
        titleLabel.repaint();
    }
}

std::unique_ptr<juce::AccessibilityHandler> PluginSidePanel::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}

//==============================================================================
PluginSidePanel::DismissComponent::DismissComponent(PluginSidePanel& owner) : panel(owner)
{
    panel.addComponentListener(this);
    setOpaque(false);
    setAlwaysOnTop(true);
}

PluginSidePanel::DismissComponent::~DismissComponent()
{
    panel.removeComponentListener(this);
}

void PluginSidePanel::DismissComponent::updateBounds(bool forceCover)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    const auto parentArea = parent->getLocalBounds();
    // With an empty rectangle the catcher stays visible but draws nothing and gets no presses,
    // until the panel overlaps the parent again.
    if (forceCover || panel.getBounds().intersects(parentArea))
        setBounds(parentArea);
    else
        setBounds(0, 0, 0, 0);
}

void PluginSidePanel::DismissComponent::componentMovedOrResized(juce::Component&, bool, bool)
{
    updateBounds(false);
}

void PluginSidePanel::DismissComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black.withAlpha(juce::uint8(128)));
}

void PluginSidePanel::DismissComponent::mouseDown(const juce::MouseEvent&)
{
    panel.showOrHide(false);
}
}
