/*
 * Covers an owner component with a veil and a centred panel, and takes itself away again. The
 * constructor makes the dialog a child of the owner at the owner's size; from then on
 * parentSizeChanged follows the owner, and resized places the content and the button. Escape, the
 * button and a press outside lead to close, which posts the ending, so the dialog must live on the
 * heap and still exists when close returns. The destructor gives the owner and the host window
 * their state back.
 */
#include "editor/framework/Dialog.h"

#include "editor/framework/ThemeColour.h"
#include "look/FrameworkButtons.h"
#include "processor/AppAdapter.h"

namespace cmn
{
namespace
{
bool isStandaloneHost()
{
    return IAppAdapter::getInstance()->wrapperType.load() == IAppAdapter::standaloneWrapperType;
}
}

Dialog::Dialog(juce::Component* ownerToUse, std::unique_ptr<juce::Component> contentToOwn, int width, int height)
    : owner(ownerToUse)
    , content(std::move(contentToOwn))
    , contentWidth(width)
    , contentHeight(height)
    , look(BvLook::acquireSharedLook())
{
    setLookAndFeel(look.get());
    setWantsKeyboardFocus(true);

    auto button = std::make_unique<DismissButton>();
    button->setTooltip("Dismiss");
    button->setWantsKeyboardFocus(false);
    juce::WeakReference<Dialog> weakThis(this);
    button->onClick = [weakThis] {
        if (auto* dialog = weakThis.get())
        {
            if (auto* o = dialog->owner.getComponent())
                o->toFront(true);
            dialog->close(0);
        }
    };
    closeButton = std::move(button);

    if (content != nullptr)
        addAndMakeVisible(*content);
    addAndMakeVisible(*closeButton);

    if (auto* o = owner.getComponent())
    {
        o->addAndMakeVisible(this);
        setBounds(o->getLocalBounds());
        grabKeyboardFocus();
    }
}

Dialog::~Dialog()
{
    giveAwayKeyboardFocus();
    // The size goes back while content and closeButton still exist: resizing the owner comes round
    // to parentSizeChanged and resized, which use both.
    if (auto* o = owner.getComponent(); o != nullptr && savedOwnerSize.x > 0 && savedOwnerSize.y > 0)
        o->setSize(savedOwnerSize.x, savedOwnerSize.y);

    // The three title-bar buttons end up enabled, whatever their state was before; one that the
    // window lacks is null and skipped.
    if (isStandaloneHost())
        if (auto* o = owner.getComponent())
            if (auto* window = dynamic_cast<juce::DocumentWindow*>(o->getTopLevelComponent()))
                for (auto* button : { window->getCloseButton(), window->getMinimiseButton(),
                         window->getMaximiseButton() })
                    if (button != nullptr)
                        button->setEnabled(true);

    // Dropped without a call: a dialog deleted directly, not through close, reports no result.
    onClose = nullptr;
    closeButton.reset();
    content.reset();
    setLookAndFeel(nullptr);
    look.reset();
}

void Dialog::close(int result)
{
    // Two quick calls post two messages; the first deletes the dialog and the second finds the
    // weak reference null.
    juce::WeakReference<Dialog> weakThis(this);
    juce::MessageManager::callAsync([weakThis, result] {
        auto* dialog = weakThis.get();
        if (dialog == nullptr)
            return;
        if (dialog->onClose)
            dialog->onClose(result);
        // The callback may have closed the dialog itself.
        if (auto* stillThere = weakThis.get())
            delete stillThere;
    });
}

void Dialog::parentSizeChanged()
{
    if (auto* p = getParentComponent())
        setBounds(0, 0, p->getWidth(), p->getHeight());
}

void Dialog::resized()
{
    if (content != nullptr)
    {
        content->setSize(contentWidth, contentHeight);
        content->setCentrePosition(getLocalBounds().getCentre());
        // For a 400 x 300 content in a 1000 x 800 owner, the content starts at (300, 250) and ends
        // at x = 700, so the button covers x 665 to 693, 7 pixels in from the right edge and 8
        // down.
        closeButton->setBounds(content->getRight() - 35, content->getY() + 8, 28, 28);
    }
}

void Dialog::paint(juce::Graphics& g)
{
    g.setColour(juce::Colours::black.withAlpha(juce::uint8(128)));
    g.fillRoundedRectangle(static_cast<float>(borderWidth), static_cast<float>(borderWidth),
        static_cast<float>(juce::jmax(0, getWidth() - 2 * borderWidth)),
        static_cast<float>(juce::jmax(0, getHeight() - 2 * borderWidth)), 12.0f);
    if (content == nullptr)
        return;
    const auto area = content->getBounds().toFloat();
    g.setColour(findThemeColour(*this, 23));
    g.fillRoundedRectangle(area, 12.0f);
    g.setColour(findThemeColour(*this, 16));
    g.drawRoundedRectangle(area, 12.0f, 1.0f);
}

void Dialog::mouseDown(const juce::MouseEvent& e)
{
    if (content != nullptr)
    {
        // Just the height is compared, so in the stand-alone host a press beside the content,
        // level with it, also drags the window and never reaches the outside-click test below.
        const auto y = e.getEventRelativeTo(content.get()).getPosition().y;
        if (y >= 0 && y < content->getHeight() && isStandaloneHost())
        {
            if (auto* o = owner.getComponent())
                windowDragger.startWindowDrag(o->getTopLevelComponent(), e);
            return;
        }
    }
    if ((content == nullptr || ! content->getBounds().contains(e.getPosition())) && ! keepOpenOnOutsideClick)
        close(0);
}

void Dialog::mouseDrag(const juce::MouseEvent& e)
{
    if (windowDragger.dragging)
        if (auto* o = owner.getComponent())
            windowDragger.dragWindow(o->getTopLevelComponent(), e);
}

void Dialog::mouseUp(const juce::MouseEvent&)
{
    windowDragger.dragging = false;
}

bool Dialog::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape with Shift, Ctrl or Alt is left for others to handle.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    close(0);
    return true;
}
}
