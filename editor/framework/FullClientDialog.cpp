/*
 * Runs modal dialogs inside a parent component instead of in windows of their own. show wraps a
 * content in a dialog that covers the parent, enlarges the parent if the content doesn't fit, and
 * enters the modal state. Closing goes through a posted command to handleCommandMessage, and the
 * destructor then gives the parent its size back, or leaves that to another dialog still open on
 * the same parent. The message and question helpers go through showBox, which uses a MessageBox as
 * the content.
 */
#include "editor/framework/FullClientDialog.h"

#include "editor/framework/Dialog.h"
#include "editor/framework/PluginEditor.h"
#include "editor/framework/StandaloneHooks.h"
#include "editor/framework/ThemeColour.h"
#include "look/IconGlyphs.h"
#include "processor/AppAdapter.h"

#include <cmath>

namespace cmn
{
namespace
{
juce::String productTitle()
{
    return IAppAdapter::getInstance()->getProductName();
}

// The frame's drop shadow depends on its size only: dialogs of one size (a message box shown
// again) share it and skip the blur. A few recent sizes are kept. Message thread.
class ShadowCache : public juce::DeletedAtShutdown
{
public:
    // Clears the singleton pointer, which would otherwise still point to the deleted cache.
    ~ShadowCache() override { clearSingletonInstance(); }

    // Returns the shadow for a frame size, blurring it just on a miss. New entries go to the front
    // and a fifth pushes out the oldest; a hit doesn't reorder, so age counts and not use. The
    // returned image shares its pixels with the cached one, so callers must not draw into it.
    juce::Image shadowFor(int width, int height)
    {
        const juce::Point<int> size(width, height);
        for (const auto& [cachedSize, image] : recent)
            if (cachedSize == size)
                return image;

        juce::Image image(juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g(image);
            juce::Path outline;
            // The outline stays 10 pixels inside the image to leave the blur room: a 300 x 200
            // image gets a 280 x 180 outline.
            outline.addRoundedRectangle(
                10.0f, 10.0f, static_cast<float>(width - 20), static_cast<float>(height - 20), 12.0f);
            juce::DropShadow(juce::Colours::black.withAlpha(juce::uint8(0x80)), 10, { 0, 2 }).drawForPath(g, outline);
        }
        recent.insert(recent.begin(), { size, image });
        if (recent.size() > 4)
            recent.pop_back();
        return image;
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(ShadowCache)

private:
    std::vector<std::pair<juce::Point<int>, juce::Image>> recent;
};

JUCE_IMPLEMENT_SINGLETON(ShadowCache)

juce::Component::SafePointer<FullClientDialog> showBox(juce::Component* parent, const juce::String& text,
    std::vector<MessageBoxButtonSpec> buttons, const juce::String& glyph,
    juce::ModalComponentManager::Callback* callback, bool closeOnOutsideClick)
{
    // Taken over at once, so the callback is freed, unanswered, when there is no parent to show
    // the box on.
    std::unique_ptr<juce::ModalComponentManager::Callback> ownedCallback(callback);
    if (parent == nullptr)
        return {};
    auto* box = new FullClientDialog::MessageBox(text, std::move(buttons), glyph);
    box->setCallback(ownedCallback.release());
    return FullClientDialog::show(parent, productTitle(), box, true, closeOnOutsideClick, 0.5f);
}
}

juce::Component::SafePointer<FullClientDialog> FullClientDialog::show(juce::Component* parent,
    const juce::String& title, juce::Component* content, bool showDismissButton, bool closeOnOutsideClick,
    float dimAlpha)
{
    // The content belongs to this method from here on, so the early return deletes it as well.
    std::unique_ptr<juce::Component> ownedContent(content);
    if (ownedContent == nullptr || parent == nullptr)
        return {};

    // A nested dialog does not darken the screen twice.
    for (auto* child : parent->getChildren())
        if (dynamic_cast<FullClientDialog*>(child) != nullptr)
            dimAlpha = 0.0f;

    auto* callback
        = new Callback(parent, title, ownedContent.release(), { dimAlpha, showDismissButton, closeOnOutsideClick });
    auto& dialog = callback->dialog;
    dialog.content->setVisible(true);
    dialog.setVisible(true);
    dialog.content->grabKeyboardFocus();
    // A content with nothing that takes the focus leaves it to the dialog, so Escape still
    // reaches it.
    if (! dialog.content->hasKeyboardFocus(true))
    {
        dialog.setWantsKeyboardFocus(true);
        dialog.grabKeyboardFocus();
    }
    dialog.setBounds(0, 0, parent->getWidth(), parent->getHeight());
    // The modal manager owns the callback, through which the dialog is reached, and deletes it
    // after the modal state ends. The last argument is therefore false: the manager must not
    // delete the dialog by itself.
    dialog.enterModalState(true, callback, false);
    return &dialog;
}

FullClientDialog::FullClientDialog(
    juce::Component* parentToCover, const juce::String& title, juce::Component* contentToOwn, Options optionsToUse)
    : parent(parentToCover), content(contentToOwn), options(optionsToUse)
{
    setName(title);

    // Neither outside clicks nor Escape close the dialog in its first moments: a click meant for
    // what was there before must not dismiss it unseen.
    if (options.closeOnOutsideClick)
    {
        options.closeOnOutsideClick = false;
        // The dialog may be gone before the delay is over; the timer then finds null and does
        // nothing.
        juce::WeakReference<FullClientDialog> weakThis(this);
        juce::Timer::callAfterDelay(armingDelayMs, [weakThis] {
            if (auto* dialog = weakThis.get())
                dialog->options.closeOnOutsideClick = true;
        });
    }

    setOpaque(false);
    // 0x10000 is 65536 pixels, more than a content measures, which makes the constrainer keep the
    // whole content inside while it is dragged, not just a strip of it.
    constrainer.setMinimumOnscreenAmounts(0x10000, 0x10000, 0x10000, 0x10000);
    // Added hidden, and shown further down once the parent's size and the content's place are
    // settled.
    parentToCover->addChildComponent(this);

    if (options.showDismissButton)
    {
        dismissButton = std::make_unique<DismissButton>();
        dismissButton->setTooltip("Dismiss");
        // The button never takes the focus, so keys go on reaching the content after a click on
        // it.
        dismissButton->setWantsKeyboardFocus(false);
        dismissButton->setMouseClickGrabsKeyboardFocus(false);
        juce::Component::SafePointer<FullClientDialog> safeThis(this);
        dismissButton->onClick = [safeThis] { postCloseCommand(safeThis.getComponent()); };
        // The content is added after the button and would otherwise lie above it.
        dismissButton->setAlwaysOnTop(true);
        addAndMakeVisible(*dismissButton);
    }

    // Must come before setBounds below, which copies the parent's size.
    growParentToFit();

    addAndMakeVisible(*content);
    setBounds(0, 0, parentToCover->getWidth(), parentToCover->getHeight());
    content->centreWithSize(content->getWidth(), content->getHeight());
    clampContentPosition();

    setAlwaysOnTop(true);
    setVisible(true);
    content->grabKeyboardFocus();
    content->repaint();
}

FullClientDialog::~FullClientDialog()
{
    giveAwayKeyboardFocus();
    setVisible(false);
    // Once the dialog has left its parent, resizing that parent no longer comes back to this
    // dialog's parentSizeChanged.
    if (auto* p = getParentComponent())
        p->removeChildComponent(this);

    // The size comes back while the editor still leaves its scale alone; then the flag goes.
    restoreParentSize();
    // Still has work to do when restoreParentSize returned before releasing the flag; otherwise it
    // finds nothing held.
    releaseResizeFlag();
    deleteChildren();
}

// Leaves content null while the dialog may live on for a while, as after closeAllNow; this is why
// the layout, paint and mouse methods test it.
void FullClientDialog::deleteChildren()
{
    dismissButton.reset();
    content.reset();
}

void FullClientDialog::closeAllNow(juce::Component& parentToClear)
{
    // Collected first, because the loop below takes children away from the parent, and weakly,
    // because ending one dialog may delete another.
    juce::Array<juce::Component::SafePointer<FullClientDialog>> dialogs;
    for (auto* child : parentToClear.getChildren())
        if (auto* dialog = dynamic_cast<FullClientDialog*>(child))
            dialogs.add(dialog);
    for (auto& dialog : dialogs)
    {
        if (dialog == nullptr)
            continue;
        // Ending the modal state doesn't delete the dialog at once, so its content is destroyed
        // here, while the parent still exists, and the links back to the parent are cut below. The
        // destructor, whenever it runs, then finds nothing to restore.
        dialog->exitModalState(0);
        dialog->setVisible(false);
        dialog->deleteChildren();
        // Nothing to give back or put back: the parent is going.
        dialog->savedParentWidth = dialog->savedParentHeight = -1;
        if (dialog->resizeFlagHold != nullptr)
            dialog->resizeFlagHold->editor = nullptr;
        parentToClear.removeChildComponent(dialog.getComponent());
        dialog->parent = nullptr;
    }
}

// Enlarges the parent when the content plus growMargin doesn't fit in either direction. The old
// size is saved in that case alone, so -1 tells restoreParentSize that this dialog changed
// nothing.
void FullClientDialog::growParentToFit()
{
    auto* p = parent.getComponent();
    if (p == nullptr || content == nullptr)
        return;
    const auto cw = content->getWidth(), ch = content->getHeight();
    if (p->getWidth() >= cw + growMargin && p->getHeight() >= ch + growMargin)
        return;

    savedParentWidth = p->getWidth();
    savedParentHeight = p->getHeight();
    const auto newHeight = juce::jmax(p->getHeight(), ch + growMargin);
    auto newWidth = juce::jmax(p->getWidth(), cw + growMargin);

    auto* editor = dynamic_cast<PluginEditor*>(p);
    if (editor != nullptr && editor->getConstrainer() != nullptr)
    {
        // The editor keeps its proportions where it has any, but never ends narrower than the
        // content needs.
        const auto aspect = editor->getConstrainer()->getFixedAspectRatio();
        // With an aspect of 1.5 and a new height of 800 the width becomes 1200; if the content and
        // its margin need 1300, 1300 wins and the proportions give way.
        if (aspect > 0.0)
            newWidth = juce::jmax(cw + growMargin, juce::roundToInt(newHeight * aspect));
    }
    if (editor != nullptr)
    {
        resizeFlagHold = std::make_unique<ResizeFlagHold>();
        resizeFlagHold->editor = editor;
        resizeFlagHold->previous = editor->dialogResizeFlag;
        // Raised before setBounds below, so the editor already sees it while it handles the
        // resize.
        editor->dialogResizeFlag = true;
    }
    p->setBounds(p->getX(), p->getY(), newWidth, newHeight);
}

void FullClientDialog::restoreParentSize()
{
    // If dialog A grew the parent from 800 x 600 to 1000 x 700 and dialog B from there to 1200 x
    // 900, and A goes first, B's saved size becomes the smaller of each pair, 800 x 600. The
    // parent stays at 1200 x 900 until B goes and then returns to its first size.
    auto* p = parent.getComponent();
    if (p == nullptr || savedParentWidth <= 0 || savedParentHeight <= 0)
        return;

    // Another dialog still open over the parent gives the size back when it goes, and holds the
    // editor's flag until then.
    for (auto* child : p->getChildren())
        if (auto* other = dynamic_cast<FullClientDialog*>(child); other != nullptr && other != this)
        {
            // An unset size (-1) is no size: the other dialog takes this one's.
            other->savedParentWidth = other->savedParentWidth > 0
                                          ? juce::jmin(other->savedParentWidth, savedParentWidth)
                                          : savedParentWidth;
            other->savedParentHeight = other->savedParentHeight > 0
                                           ? juce::jmin(other->savedParentHeight, savedParentHeight)
                                           : savedParentHeight;
            if (resizeFlagHold != nullptr)
            {
                if (other->resizeFlagHold == nullptr)
                    other->resizeFlagHold = std::move(resizeFlagHold);
                else
                    other->resizeFlagHold->previous = resizeFlagHold->previous;
                resizeFlagHold.reset();
            }
            return;
        }

    p->setBounds(p->getX(), p->getY(), savedParentWidth, savedParentHeight);
    if (auto* editor = dynamic_cast<PluginEditor*>(p))
    {
        // The bounds are set back under the held flag, and the flag is released before the size
        // limits are applied again.
        releaseResizeFlag();
        editor->applySizeLimits();
    }
}

// Writes the held value back, if the editor still exists, and drops the hold, so a second call
// does nothing.
void FullClientDialog::releaseResizeFlag()
{
    if (resizeFlagHold == nullptr)
        return;
    if (auto* editor = resizeFlagHold->editor.getComponent())
        editor->dialogResizeFlag = resizeFlagHold->previous;
    resizeFlagHold.reset();
}

// The left and top margins win over centring: in a parent too small for the content, the content
// overhangs at the right and bottom, and its title row stays in reach.
void FullClientDialog::clampContentPosition()
{
    if (content == nullptr)
        return;
    content->setTopLeftPosition(juce::jmax(content->getX(), contentMargin), juce::jmax(content->getY(), contentMargin));
}

// Derives everything drawn around the content from the content's bounds: the frame for the shadow
// and for dragging, the dismiss button and the panel outline. It runs after a resize, after a move
// of the content and in paint, so it must be cheap and give the same result for the same bounds.
void FullClientDialog::layoutFrame()
{
    if (content == nullptr)
        return;
    const auto c = content->getBounds();
    const juce::Rectangle<int> newFrame(c.getX() - contentMargin, c.getY() - titleHeight - contentMargin,
        c.getWidth() + 2 * contentMargin, c.getHeight() + titleHeight + 2 * contentMargin);
    // The shadow depends on the size alone, so dragging the content keeps the image.
    if (newFrame.getWidth() != frame.getWidth() || newFrame.getHeight() != frame.getHeight())
        shadowImage = {};
    // paint lays out too: only a frame that moved needs painting again.
    const bool moved = newFrame != frame;
    frame = newFrame;

    if (dismissButton != nullptr)
    {
        // The title row and content together, cut down to the 28 x 28 square at their top right
        // corner: with the content's right edge at 700 the button covers x 672 to 700.
        auto area = juce::Rectangle<int>(c.getX(), c.getY() - titleHeight, c.getWidth(), titleHeight + c.getHeight());
        area = area.removeFromRight(28).removeFromTop(28);
        dismissButton->setBounds(area.withSizeKeepingCentre(28, 28));
    }

    juce::Path path;
    // The panel reaches 4.5 pixels beyond the title row and content on each side, so a 400 wide
    // content gets a 409 wide panel. The half pixel puts the middle of the 1 pixel outline on
    // pixel centres, which keeps the line sharp.
    path.addRoundedRectangle(static_cast<float>(c.getX()) - 4.5f, static_cast<float>(c.getY() - titleHeight) - 4.5f,
        static_cast<float>(juce::jmax(c.getWidth() + 9, 0)),
        static_cast<float>(juce::jmax(c.getHeight() + titleHeight + 9, 0)), 9.0f);
    panelPath = path;
    if (moved)
        repaint();
}

void FullClientDialog::resized()
{
    const auto bounds = getBounds();
    // Centres again for a real change of bounds only; otherwise a content the user has dragged
    // would jump back to the middle.
    if (bounds != lastBounds && content != nullptr)
    {
        lastBounds = bounds;
        content->centreWithSize(content->getWidth(), content->getHeight());
        clampContentPosition();
    }
    layoutFrame();
}

// Moving the content in clampContentPosition calls this method again. It ends there, because a
// position already clamped doesn't change and sends no further notice.
void FullClientDialog::childBoundsChanged(juce::Component* child)
{
    if (child == nullptr || child != content.get())
        return;
    clampContentPosition();
    layoutFrame();
}

void FullClientDialog::parentSizeChanged()
{
    if (auto* p = getParentComponent())
        setBounds(0, 0, p->getWidth(), p->getHeight());
}

void FullClientDialog::paint(juce::Graphics& g)
{
    if (options.dimAlpha > 0.0f)
    {
        // 0.5 gives 127.5, rounded to 128. Values of 1 and above are cut to 255 because a larger
        // number would wrap around in eight bits.
        const auto alpha = options.dimAlpha >= 1.0f
                               ? juce::uint8(255)
                               : static_cast<juce::uint8>(juce::roundToInt(options.dimAlpha * 255.0f));
        g.fillAll(juce::Colours::black.withAlpha(alpha));
    }

    layoutFrame();
    if (content == nullptr)
        return;

    // Fetched on the first paint after a size change, so several layouts between two paints cost
    // one lookup.
    if (! shadowImage.isValid() && ! frame.isEmpty())
        shadowImage = ShadowCache::getInstance()->shadowFor(frame.getWidth(), frame.getHeight());
    if (shadowImage.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageAt(shadowImage, frame.getX(), frame.getY());

    g.setColour(findThemeColour(*this, 23));
    g.fillPath(panelPath);
    g.setColour(findThemeColour(*this, 16));
    g.strokePath(panelPath, juce::PathStrokeType(1.0f));
}

void FullClientDialog::mouseDown(const juce::MouseEvent& e)
{
    const auto position = e.getPosition();
    // The frame includes the title row and the margins, so the content can be dragged by its
    // surroundings. A press beyond the frame closes the dialog or, where that isn't allowed,
    // brings the modal dialogs to the front.
    if (content != nullptr && frame.contains(position))
    {
        dragger.startDraggingComponent(content.get(), e.getEventRelativeTo(content.get()));
        dragging = true;
        return;
    }
    if (closesOnOutsideInput())
        postCloseCommand(this);
    else
        juce::ModalComponentManager::getInstance()->bringModalComponentsToFront(true);
}

void FullClientDialog::mouseDrag(const juce::MouseEvent& e)
{
    if (dragging && content != nullptr)
        dragger.dragComponent(content.get(), e.getEventRelativeTo(content.get()), &constrainer);
}

void FullClientDialog::mouseUp(const juce::MouseEvent&)
{
    dragging = false;
}

void FullClientDialog::mouseExit(const juce::MouseEvent&)
{
    dragging = false;
}

// Escape is treated like input outside the dialog, so it closes the dialog under the same
// condition. It counts as handled even when the dialog stays.
bool FullClientDialog::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    inputAttemptWhenModal();
    return true;
}

void FullClientDialog::inputAttemptWhenModal()
{
    if (closesOnOutsideInput())
        postCloseCommand(this);
    else
        juce::ModalComponentManager::getInstance()->bringModalComponentsToFront(true);
}

bool FullClientDialog::canModalEventBeSentToComponent(const juce::Component* target)
{
    // While outside input may close the dialog, the editor component itself gets its events.
    if (closesOnOutsideInput() && dynamic_cast<const PluginEditor*>(target) != nullptr)
        return true;
    // A dialog is modal for the editor it covers only: another editor's dialogs keep their input.
    for (auto* c = target; c != nullptr; c = c->getParentComponent())
        if (auto* other = dynamic_cast<const FullClientDialog*>(c))
            return other != this && other->getParentComponent() != getParentComponent();
    // Outside any dialog of this class, alert windows and draggable components still get input;
    // other targets are blocked.
    return dynamic_cast<const juce::AlertWindow*>(target) != nullptr
           || dynamic_cast<const IDraggableComponent*>(target) != nullptr;
}

// Ends the modal state with 0 and hides the dialog straight away, since its deletion follows
// later.
void FullClientDialog::handleCommandMessage(int commandId)
{
    if (commandId != closeCommandId)
        return;
    exitModalState(0);
    setVisible(false);
}

// Posting lets the caller, often a click handler of a button inside the dialog, return before the
// dialog starts to go. Null is accepted and ignored.
void FullClientDialog::postCloseCommand(juce::Component* component)
{
    if (component != nullptr)
        component->postCommandMessage(closeCommandId);
}

void FullClientDialog::closeEnclosingDialog(juce::Component* component)
{
    if (component == nullptr)
        return;
    // The search starts at the parent, so a dialog passed in here doesn't close itself, only one
    // around it.
    if (auto* dialog = component->findParentComponentOfClass<FullClientDialog>())
        postCloseCommand(dialog);
}

juce::Component::SafePointer<FullClientDialog> FullClientDialog::showInfo(
    juce::Component* parent, const juce::String& text, const juce::String& buttonText)
{
    return showBox(parent, text, { { buttonText, 1 } }, IconGlyphs::information, nullptr, true);
}

juce::Component::SafePointer<FullClientDialog> FullClientDialog::showMessage(juce::Component* parent,
    const juce::String& text, juce::ModalComponentManager::Callback* callback, const juce::String& buttonText)
{
    // Input outside the box doesn't close it, but showBox still gives it the dismiss button.
    return showBox(parent, text, { { buttonText, 1 } }, IconGlyphs::message, callback, false);
}

juce::Component::SafePointer<FullClientDialog> FullClientDialog::askOkCancel(juce::Component* parent,
    const juce::String& text, juce::ModalComponentManager::Callback* callback, const juce::String& okText)
{
    // The OK button reports 1 and Cancel 0; callers compare with these numbers.
    return showBox(parent, text, { { okText, 1 }, { "Cancel", 0 } }, IconGlyphs::question, callback, false);
}

juce::Component::SafePointer<FullClientDialog> FullClientDialog::askWithButtons(juce::Component* parent,
    const juce::String& text, std::vector<MessageBoxButtonSpec> buttons,
    juce::ModalComponentManager::Callback* callback)
{
    return showBox(parent, text, std::move(buttons), IconGlyphs::question, callback, false);
}

juce::Component::SafePointer<FullClientDialog> FullClientDialog::showMessageWithButtons(juce::Component* parent,
    const juce::String& text, std::vector<MessageBoxButtonSpec> buttons,
    juce::ModalComponentManager::Callback* callback)
{
    // Unlike askWithButtons, this lets a click outside close the box, so it suits messages that
    // need no decision.
    return showBox(parent, text, std::move(buttons), IconGlyphs::message, callback, true);
}

juce::Component::SafePointer<FullClientDialog> FullClientDialog::showSettingsDialog(juce::Component* parent)
{
    auto* editor = dynamic_cast<PluginEditor*>(parent);
    // Where no factory is installed, or the parent isn't a plugin editor, nothing opens and the
    // caller gets an empty pointer. Otherwise show takes over the component the factory makes.
    const auto& factory = standaloneHooks().createSettingsDialog;
    if (editor == nullptr || ! factory)
        return {};
    return show(editor, productTitle(), factory(*editor), true, true, 0.5f);
}

//==============================================================================
FullClientDialog::MessageBox::MessageBox(
    const juce::String& textToShow, std::vector<MessageBoxButtonSpec> specs, const juce::String& glyph)
    : text(textToShow), iconGlyph(glyph), look(BvLook::acquireSharedLook())
{
    // Set before the first findThemeColour below, which looks in this look for the text and
    // background colours.
    setLookAndFeel(look.get());

    juce::AttributedString attributed;
    attributed.setJustification(juce::Justification::centredTop);
    attributed.setWordWrap(juce::AttributedString::byWord);
    const auto* fonts = Fonts::getCurrent();
    const auto font = (fonts != nullptr ? fonts->getBoldFont() : juce::Font()).withHeight(14.0f);
    attributed.append(text, font, findThemeColour(*this, 32));
    layout.createLayout(attributed, textWidth);

    const auto background = findThemeColour(*this, 23);
    // Goes backwards because resized stacks the buttons from the bottom up. For Okay, Don't save,
    // Cancel the array holds Cancel first, which puts Cancel lowest and Okay on top.
    for (auto spec = specs.rbegin(); spec != specs.rend(); ++spec)
    {
        auto* button = buttons.add(new MsgTextButton(spec->text));
        button->setColour(juce::TextButton::buttonColourId, background.contrasting(0.05f));
        button->setColour(juce::TextButton::buttonOnColourId, background.contrasting(0.1f));
        button->setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible(*button);
        button->result = spec->result;
        button->onClick = [this, button] { buttonClicked(*button); };
    }

    // Of the 160, resized uses 32 for the two insets, 56 for the icon and 12 for the gap below it.
    // The remaining 60 go to textArea on top of the text's own height, so a text 34 high gets an
    // area of 94.
    setSize(width, static_cast<int>(layout.getHeight()) + 160 + (buttonHeight + buttonGap) * buttons.size());
    setOpaque(false);
}

FullClientDialog::MessageBox::~MessageBox()
{
    buttons.clear();
    setLookAndFeel(nullptr);
}

std::vector<FullClientDialog::MessageBox::MsgTextButton*> FullClientDialog::MessageBox::getButtonsInSpecOrder() const
{
    std::vector<MsgTextButton*> ordered;
    // Undoes the constructor's reversal, so index 0 is again the first button the caller listed.
    for (int i = buttons.size(); --i >= 0;)
        ordered.push_back(buttons[i]);
    return ordered;
}

// Waits until the click handler has returned, because the answer may destroy the box and the
// button. Either may also vanish in the meantime, in which case no answer is given from here.
void FullClientDialog::MessageBox::buttonClicked(MsgTextButton& button)
{
    juce::WeakReference<MessageBox> weakThis(this);
    juce::Component::SafePointer<MsgTextButton> safeButton(&button);
    juce::MessageManager::callAsync([weakThis, safeButton] {
        auto* box = weakThis.get();
        if (box == nullptr || safeButton == nullptr)
            return;
        auto* dialog = box->findParentComponentOfClass<FullClientDialog>();
        if (dialog == nullptr)
            return;
        // The command is just queued here, so the dialog still exists when the callback runs. The
        // callback is moved into a local variable and so outlives the box if the box is destroyed
        // meanwhile.
        postCloseCommand(dialog);
        // Once: a second click before the dialog goes only closes again.
        if (auto finished = std::move(box->callback))
            finished->modalStateFinished(safeButton->result);
    });
}

void FullClientDialog::MessageBox::resized()
{
    auto inner = getLocalBounds().reduced(16);
    // Here and below, sizes are limited to what is left, so a box that is too small gives empty
    // areas instead of negative ones.
    inner.setSize(juce::jmax(0, inner.getWidth()), juce::jmax(0, inner.getHeight()));
    inner.removeFromTop(juce::jmin(56, inner.getHeight()));
    inner.removeFromTop(juce::jmin(12, inner.getHeight()));
    for (auto* button : buttons)
    {
        button->setBounds(inner.removeFromBottom(juce::jmin(buttonHeight, inner.getHeight())));
        inner.removeFromBottom(juce::jmin(buttonGap, inner.getHeight()));
    }
    // What is left between icon and buttons; paint draws the prepared text layout into it.
    textArea = inner.toFloat();
}

void FullClientDialog::MessageBox::paint(juce::Graphics& g)
{
    const auto colour = findThemeColour(*this, 32);
    Fonts::drawIcon(g, iconGlyph, { 0, 0, getWidth(), juce::jmin(getHeight(), 90) }, colour, 52);
    layout.draw(g, textArea);
}

//==============================================================================
void closeChildDialogs(juce::Component& component)
{
    // A copy of the child list, since the loop removes children from the component.
    const auto children = component.getChildren();
    for (auto* child : children)
    {
        if (auto* dialog = dynamic_cast<Dialog*>(child))
        {
            // Deletes at once, without onClose; a close already posted by the dialog then finds it
            // gone and does nothing.
            component.removeChildComponent(dialog);
            delete dialog;
        }
        else
        {
            // Searches every other child in depth. A found Dialog isn't searched, as its content
            // goes with it.
            closeChildDialogs(*child);
        }
    }
}
}
