#pragma once

#include "look/BvLook.h"
#include "look/FrameworkButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace cmn
{
class PluginEditor;

// One button of a message box: its text and the result a click reports.
struct MessageBoxButtonSpec
{
    juce::String text;
    int result = 0;
};

// A component that keeps receiving mouse events while an in-editor dialog is modal.
class IDraggableComponent
{
public:
    virtual ~IDraggableComponent() = default;
};

// The one modal dialog inside the editor. It opens no window: it is a child covering its parent
// (the editor) with a dimmed veil and a draggable rounded panel around its content, modal until
// the close command arrives. Every way of closing posts that command; the modal component manager
// then deletes the dialog's callback, which owns the dialog, which owns the content. A content
// too large for the editor grows the editor, which gets its size back when the dialog goes.
// JUCE's modal loops are off: everything is asynchronous. Message thread only.
class FullClientDialog : public juce::Component
{
public:
    static constexpr int closeCommandId = 0x3e93fe4b;
    static constexpr int contentMargin = 20;
    static constexpr int growMargin = 50;
    static constexpr int armingDelayMs = 2000;

    struct Options
    {
        float dimAlpha = 0.5f;
        bool showDismissButton = true;
        // Also Escape; only together with the Dismiss button, and only once armed.
        bool closeOnOutsideClick = true;
    };

    class MessageBox;
    class Callback;

    ~FullClientDialog() override;

    // Shows content (ownership passes) over parent, modal. Null content shows nothing and gives a
    // null pointer. A dialog opened while another covers the same parent is not dimmed.
    static juce::Component::SafePointer<FullClientDialog> show(juce::Component* parent, const juce::String& title,
        juce::Component* content, bool showDismissButton, bool closeOnOutsideClick, float dimAlpha);

    // Message boxes titled with the product name, dimmed 0.5. Callbacks (may be null) are owned by
    // the box and told the chosen result once; a box that goes without a choice deletes its
    // callback uncalled.
    static juce::Component::SafePointer<FullClientDialog> showInfo(
        juce::Component* parent, const juce::String& text, const juce::String& buttonText);
    static juce::Component::SafePointer<FullClientDialog> showMessage(juce::Component* parent, const juce::String& text,
        juce::ModalComponentManager::Callback* callback, const juce::String& buttonText);
    static juce::Component::SafePointer<FullClientDialog> askOkCancel(juce::Component* parent, const juce::String& text,
        juce::ModalComponentManager::Callback* callback, const juce::String& okText);
    static juce::Component::SafePointer<FullClientDialog> askWithButtons(juce::Component* parent,
        const juce::String& text, std::vector<MessageBoxButtonSpec> buttons,
        juce::ModalComponentManager::Callback* callback);
    static juce::Component::SafePointer<FullClientDialog> showMessageWithButtons(juce::Component* parent,
        const juce::String& text, std::vector<MessageBoxButtonSpec> buttons,
        juce::ModalComponentManager::Callback* callback);
    // The stand-alone settings dialog over an editor; nothing for any other parent, or while no
    // stand-alone host has supplied the dialog.
    static juce::Component::SafePointer<FullClientDialog> showSettingsDialog(juce::Component* parent);

    // Posts the close command to the component (asynchronous; nothing once it is gone).
    static void postCloseCommand(juce::Component* component);
    // Posts the close command to the dialog that encloses component, if any.
    static void closeEnclosingDialog(juce::Component* component);

    // Ends every dialog over parent at once: modal state left, content and Dismiss button deleted,
    // the dialog taken off the parent (the modal component manager deletes the empty shell later).
    // An editor calls it while it goes, so no content outlives what it may refer to.
    static void closeAllNow(juce::Component& parent);

    juce::Component* getContent() const noexcept { return content.get(); }
    juce::Component* getDismissButton() const noexcept { return dismissButton.get(); }
    const Options& getOptions() const noexcept { return options; }
    // True once outside clicks and Escape may close the dialog.
    bool isArmed() const noexcept { return options.closeOnOutsideClick; }
    juce::Rectangle<int> getFrame() const noexcept { return frame; }
    bool hasCachedShadow() const noexcept { return shadowImage.isValid(); }
    // The parent size this dialog gives back when it goes; -1 while it has not enlarged it.
    juce::Point<int> getSavedParentSize() const noexcept { return { savedParentWidth, savedParentHeight }; }

    // juce::Component
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void childBoundsChanged(juce::Component* child) override;
    void parentSizeChanged() override;
    void handleCommandMessage(int commandId) override;
    bool canModalEventBeSentToComponent(const juce::Component* target) override;
    void inputAttemptWhenModal() override;

private:
    // Holds an editor's dialog-resize flag at true and puts back what it was, unless the editor
    // has gone meanwhile.
    struct ResizeFlagHold
    {
        juce::Component::SafePointer<PluginEditor> editor;
        bool previous = false;
    };

    FullClientDialog(juce::Component* parent, const juce::String& title, juce::Component* content, Options options);

    bool closesOnOutsideInput() const noexcept { return options.showDismissButton && options.closeOnOutsideClick; }
    void growParentToFit();
    void restoreParentSize();
    void clampContentPosition();
    void layoutFrame();
    void releaseResizeFlag();
    void deleteChildren();

    juce::Component::SafePointer<juce::Component> parent;
    std::unique_ptr<juce::Component> content;
    juce::Rectangle<int> frame;
    juce::Rectangle<int> lastBounds;
    std::unique_ptr<DismissButton> dismissButton;
    Options options;
    int titleHeight = 0;
    juce::Path panelPath;
    juce::Image shadowImage;
    bool dragging = false;
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    int savedParentHeight = -1, savedParentWidth = -1;
    std::unique_ptr<ResizeFlagHold> resizeFlagHold;

    JUCE_DECLARE_WEAK_REFERENCEABLE(FullClientDialog)
    JUCE_DECLARE_NON_COPYABLE(FullClientDialog)
};

// Owns its dialog, so the dialog lives exactly as long as the modal state's callback.
class FullClientDialog::Callback : public juce::ModalComponentManager::Callback
{
public:
    Callback(juce::Component* parent, const juce::String& title, juce::Component* content, Options options)
        : dialog(parent, title, content, options)
    {}

    void modalStateFinished(int) override {}

    FullClientDialog dialog;
};

// The standard content of messages: an icon glyph, a word-wrapped text and full-width buttons
// stacked in the given order under it.
class FullClientDialog::MessageBox : public juce::Component
{
public:
    static constexpr int width = 270;
    static constexpr int buttonHeight = 28;
    static constexpr int buttonGap = 6;
    static constexpr float textWidth = 238.0f;

    class MsgTextButton : public juce::TextButton
    {
    public:
        explicit MsgTextButton(const juce::String& text) : juce::TextButton(text) { setName(text); }
        int result = -1;
    };

    MessageBox(const juce::String& text, std::vector<MessageBoxButtonSpec> buttons, const juce::String& iconGlyph);
    ~MessageBox() override;

    // Ownership passes; told the result of the first click.
    void setCallback(juce::ModalComponentManager::Callback* newCallback) { callback.reset(newCallback); }

    const juce::String& getIconGlyph() const noexcept { return iconGlyph; }
    const juce::String& getText() const noexcept { return text; }
    juce::Rectangle<float> getTextArea() const noexcept { return textArea; }
    float getTextHeight() const { return layout.getHeight(); }
    // In spec order (first spec first).
    std::vector<MsgTextButton*> getButtonsInSpecOrder() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked(MsgTextButton& button);

    juce::TextLayout layout;
    juce::String text;
    juce::String iconGlyph;
    juce::Rectangle<float> textArea;
    // From the last spec to the first.
    juce::OwnedArray<MsgTextButton> buttons;
    std::shared_ptr<BvLook> look;
    std::unique_ptr<juce::ModalComponentManager::Callback> callback;

    JUCE_DECLARE_WEAK_REFERENCEABLE(MessageBox)
    JUCE_DECLARE_NON_COPYABLE(MessageBox)
};

// Deletes every cmn::Dialog among the component's descendants.
void closeChildDialogs(juce::Component& component);
}
