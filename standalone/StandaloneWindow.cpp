/*
 * Shows the processor's editor in a window without a title bar of its own. The frame owns a client
 * component, which owns the editor; size changes of the editor travel through the client, while
 * the frame lays out its buttons on top. The window style depends on the "native_window" setting
 * and on full screen, and is applied again whenever the native window is replaced. The frame must
 * be destroyed before the holder, since deleting the editor calls into the processor.
 */
#include "standalone/StandaloneWindow.h"

#include "editor/framework/ThemeColour.h"
#include "platform/WindowCorners.h"
#include "processor/AppAdapter.h"
#include "standalone/StandaloneHolder.h"

namespace cmn
{
StndlPluginClientWnd::StndlPluginClientWnd(StndlPluginFrameWnd& frameToUse, juce::AudioProcessorEditor* editorToUse)
    : frame(frameToUse), editor(editorToUse)
{
    if (editorToUse == nullptr)
        return;
    // From here on, a change in the editor's size reaches fitToEditor() through
    // componentMovedOrResized().
    editorToUse->addComponentListener(this);
    setSize(editorToUse->getWidth(), editorToUse->getHeight());
    editorToUse->setAlwaysOnTop(true);
    addAndMakeVisible(editorToUse);
    preventResizingEditor = true;
    fitToEditor();
}

StndlPluginClientWnd::~StndlPluginClientWnd()
{
    if (auto* e = editor.getComponent())
    {
        // The listener goes first, so the deletion does not call back into this half-destroyed
        // client, and the processor forgets the editor before it is deleted.
        e->removeComponentListener(this);
        e->processor.editorBeingDeleted(e);
        delete e;
    }
}

void StndlPluginClientWnd::fitToEditor()
{
    if (auto* e = editor.getComponent())
    {
        // Measures the editor with its transform applied: an 800 by 600 editor scaled by 1.5 makes
        // the client 1200 by 900.
        const auto area = getLocalArea(e, e->getLocalBounds());
        setSize(std::max(0, area.getWidth()), std::max(0, area.getHeight()));
    }
}

void StndlPluginClientWnd::componentMovedOrResized(juce::Component&, bool, bool)
{
    // Fitting resizes the client, whose resized() may move the editor and lead back here. The loop
    // ends because setting an unchanged size or position sends no notification.
    if (preventResizingEditor)
        fitToEditor();
}

void StndlPluginClientWnd::resized()
{
    if (auto* e = editor.getComponent())
    {
        // The transform acts on top of the editor's position, so the position has to cancel it for
        // the editor to appear at the corner: a shift of 10 to the right needs an x of -10.
        const auto origin = juce::Point<int>().transformedBy(e->getTransform().inverted());
        // Either the editor sets the size and is only moved, or it takes the client's size within
        // its own constraints.
        if (preventResizingEditor)
            e->setTopLeftPosition(origin);
        else
            e->setBoundsConstrained({ 0, 0, std::max(0, getWidth()), std::max(0, getHeight()) });
    }
    if (auto* top = getTopLevelComponent())
        top->repaint();
    repaint();
}

// ---------------------------------------------------------------------------------------------
StndlPluginFrameWnd::StndlPluginFrameWnd(StndlPluginHolder* holderToUse)
    : juce::DocumentWindow(IAppAdapter::getInstance()->getProductName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false)
    , holder(holderToUse)
{
    // Leaves the whole height to the editor; resized() places the buttons over it.
    setTitleBarHeight(0);
    if (holder != nullptr)
    {
        SettingsFile::getSharedInstance()->addListener(this);
        if (auto* processor = holder->getProcessor())
        {
            auto* editor = processor->createEditorIfNeeded();
            auto* client = new StndlPluginClientWnd(*this, editor);
            if ((client->getWidth() == 0 || client->getHeight() == 0) && processor->getActiveEditor() != nullptr)
                client->setBounds(processor->getActiveEditor()->getBounds());
            // The window deletes the client later, and the true makes it take the client's size
            // now.
            setContentOwned(client, true);
        }
    }
    // Added here rather than by the base, whose constructor cannot see this window's style.
    addToDesktop(getDesktopWindowStyleFlags());
    applyWindowStyle();
}

StndlPluginFrameWnd::~StndlPluginFrameWnd()
{
    if (holder != nullptr)
        SettingsFile::getSharedInstance()->removeListener(this);
    // Deletes the client and with it the editor, while the holder's processor is still there.
    clearContentComponent();
}

StndlPluginClientWnd* StndlPluginFrameWnd::getClient() const
{
    return dynamic_cast<StndlPluginClientWnd*>(getContentComponent());
}

juce::Rectangle<int> StndlPluginFrameWnd::initialBounds(int w, int h, juce::PropertySet* settings)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (settings != nullptr && settings->containsKey(windowXKey) && settings->containsKey(windowYKey))
    {
        const int x = settings->getIntValue(windowXKey, -100);
        const int y = settings->getIntValue(windowYKey, -100);
        // A coordinate of -100 counts as no stored position, and the window is then centred.
        if (x != -100 && y != -100)
        {
            const auto* display = displays.getDisplayForRect({ x, y, w, h });
            if (display == nullptr)
                display = displays.getPrimaryDisplay();
            if (display != nullptr)
            {
                const auto u = display->userArea;
                // Keeps the whole window in the usable area: 960 wide on an area from 0 to 1920, a
                // stored x of 1500 becomes 960. If the window is larger than the area, the inner
                // maximum raises the upper limit to the area's edge, so the limits stay in order
                // and the window starts at the top or left.
                return { juce::jlimit(u.getX(), std::max(u.getX(), u.getRight() - w), x),
                    juce::jlimit(u.getY(), std::max(u.getY(), u.getBottom() - h), y), w, h };
            }
        }
    }
    const auto* main = displays.getPrimaryDisplay();
    // With no display the area is the window's own size, which gives position 0, 0.
    const auto u = main != nullptr ? main->userArea : juce::Rectangle<int>(0, 0, w, h);
    return { u.getX() + u.getWidth() / 2 - w / 2, u.getY() + u.getHeight() / 2 - h / 2, w, h };
}

void StndlPluginFrameWnd::applyWindowStyle()
{
    setOpaque(true);
    setResizable(false, false);
    // The editor's limits become the window's, and setBoundsConstrained() then follows them.
    if (auto* client = getClient())
        if (auto* editor = client->getEditor())
            setConstrainer(editor->getConstrainer());
    // There is no peer until the window is on the desktop. Corners are square in full screen,
    // where the window reaches the screen's edges.
    if (auto* peer = getPeer())
        obx::platform::setWindowCornerPreference(
            peer->getNativeHandle(), isFullScreen() ? obx::platform::WindowCornerPreference::square
                                                    : obx::platform::WindowCornerPreference::round);
    resized();
}

void StndlPluginFrameWnd::parentHierarchyChanged()
{
    juce::DocumentWindow::parentHierarchyChanged();
    // Putting the window on the desktop with other flags creates a new native window, which needs
    // the corner setting again.
    applyWindowStyle();
}

int StndlPluginFrameWnd::getDesktopWindowStyleFlags() const
{
    if (SettingsFile::getSharedInstance()->getBool("native_window"))
        return nativeStyleFlags;
    return framelessStyleFlags;
}

void StndlPluginFrameWnd::settingChanged(const juce::String& name, const juce::var&)
{
    // While off the desktop there is nothing to rebuild; the flags are read when the window is
    // next added.
    if (name != "native_window" || ! isOnDesktop())
        return;
    addToDesktop(getDesktopWindowStyleFlags());
    toFront(true);
}

juce::BorderSize<int> StndlPluginFrameWnd::getBorderThickness()
{
    return {};
}

// Drawn over the children because the editor covers the window's own background. The line marks
// the window's edge where the desktop does not round corners.
void StndlPluginFrameWnd::paintOverChildren(juce::Graphics& g)
{
    if (obx::platform::desktopRoundsWindowCorners())
        return;
    g.setColour(findThemeColour(*this, 16));
    g.drawRect(getLocalBounds(), 1);
}

void StndlPluginFrameWnd::resized()
{
    // Calls past DocumentWindow, whose own button layout would assume a title bar. The maximise
    // button is null here, as the constructor does not request it, hence the checks.
    juce::ResizableWindow::resized();
    if (auto* maximise = getMaximiseButton())
        maximise->setToggleState(isFullScreen(), juce::dontSendNotification);
    // The buttons sit in a strip 23 high that starts 7 below the top and ends 6 short of the right
    // edge.
    getLookAndFeel().positionDocumentWindowButtons(
        *this, 0, 7, getWidth() - 6, 23, getMinimiseButton(), getMaximiseButton(), getCloseButton(), false);
    // Above the editor, which fills the window.
    for (auto* button : { getMinimiseButton(), getMaximiseButton(), getCloseButton() })
        if (button != nullptr)
            button->toFront(false);
    if (auto* content = getContentComponent())
    {
        // Called directly because the content's size may be unchanged, in which case no resize
        // would reach it.
        content->resized();
        content->repaint();
        juce::Component::SafePointer<juce::Component> safeContent(content);
        // Focus is taken once the current layout is done. The content may be deleted or hidden
        // before the message arrives, hence the guarded pointer and the check.
        juce::MessageManager::callAsync([safeContent] {
            if (safeContent != nullptr && safeContent->isShowing())
                safeContent->grabKeyboardFocus();
        });
    }
}

bool StndlPluginFrameWnd::keyStateChanged(bool)
{
    // Mouse buttons are removed so that a pressed one does not spoil the exact match; Ctrl+Shift+W
    // does not count. Returning true reports the key as handled, and nothing is closed here.
    const auto mods = juce::ModifierKeys::getCurrentModifiers().withoutMouseButtons();
    return juce::KeyPress::isKeyCurrentlyDown('W') && mods == juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
}

void StndlPluginFrameWnd::closeButtonPressed()
{
    // The processor drops its active editor now; the editor itself lives until the client is
    // destroyed during shutdown.
    if (auto* client = getClient(); client != nullptr && holder != nullptr && holder->getProcessor() != nullptr)
        if (auto* editor = client->getEditor();
            editor != nullptr && editor == holder->getProcessor()->getActiveEditor())
            holder->getProcessor()->editorBeingDeleted(editor);
    // Quit even without an active editor: a close button that does nothing leaves no way out.
    juce::JUCEApplicationBase::quit();
}

void StndlPluginFrameWnd::maximiseButtonPressed()
{
    setFullScreen(! isFullScreen());
    // The corner style depends on the full-screen state, so it is chosen again after the switch.
    applyWindowStyle();
    resized();
}
}
