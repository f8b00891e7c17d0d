#pragma once

#include "EditorTestSupport.h"

#include "editor/framework/FullClientDialog.h"

#include <functional>
#include <memory>
#include <vector>

namespace obx::test
{
// Delivers messages (timers included) until done() holds; false when the time-out came first.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000)
{
    return pumpUntil(done, timeoutMs);
}

// The dialogs over a component, bottom first.
inline std::vector<cmn::FullClientDialog*> dialogsOver(juce::Component& parent)
{
    std::vector<cmn::FullClientDialog*> found;
    for (auto* child : parent.getChildren())
        if (auto* dialog = dynamic_cast<cmn::FullClientDialog*>(child))
            found.push_back(dialog);
    return found;
}

inline cmn::FullClientDialog* topDialog(juce::Component& parent)
{
    const auto dialogs = dialogsOver(parent);
    return dialogs.empty() ? nullptr : dialogs.back();
}

inline cmn::FullClientDialog::MessageBox* boxOf(cmn::FullClientDialog* dialog)
{
    return dialog == nullptr ? nullptr : dynamic_cast<cmn::FullClientDialog::MessageBox*>(dialog->getContent());
}

inline juce::Button* buttonNamed(cmn::FullClientDialog::MessageBox& box, const juce::String& text)
{
    for (auto* button : box.getButtonsInSpecOrder())
        if (button->getButtonText() == text)
            return button;
    return nullptr;
}

// Records the results a dialog reports and whether its callback was deleted.
struct CallbackLog
{
    std::vector<int> results;
    bool deleted = false;

    juce::ModalComponentManager::Callback* make();
};

class LoggingCallback : public juce::ModalComponentManager::Callback
{
public:
    explicit LoggingCallback(CallbackLog& logToUse) : log(logToUse) {}
    ~LoggingCallback() override { log.deleted = true; }
    void modalStateFinished(int result) override { log.results.push_back(result); }

private:
    CallbackLog& log;
};

inline juce::ModalComponentManager::Callback* CallbackLog::make()
{
    return new LoggingCallback(*this);
}

// The shared look in the default theme, as an open editor leaves it, for panels shown without one.
struct ThemedSharedLook
{
    ThemedSharedLook() { cmn::BvLook::applyThemeTree(*look, cmn::BvLook::createThemeTrees().getChild(0)); }
    std::shared_ptr<cmn::BvLook> look = cmn::BvLook::acquireSharedLook();
};

// A plain window to put dialogs over. Windows that get mouse input must not overlap: the display
// tells which window is under a point.
struct PlainWindow
{
    explicit PlainWindow(int width = 600, int height = 500, juce::Point<int> position = { 1000, 0 })
    {
        installLenientXErrorHandler();
        component.setBounds(juce::Rectangle<int>(width, height).withPosition(position));
        component.addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        component.setVisible(true);
        pumpMessages();
    }

    struct Filled : public juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff4080c0)); }
    };
    Filled component;
};

// Other windows of the display may hold the keyboard focus for a while: keep asking.
inline bool takeFocus(juce::Component& c, int timeoutMs = 20000)
{
    return waitFor(
        [&] {
            if (auto* peer = c.getPeer())
                peer->toFront(true);
            c.grabKeyboardFocus();
            pumpMessagesFor(10);
            return c.hasKeyboardFocus(true);
        },
        timeoutMs);
}

// A key through the window peer, as the system delivers it.
inline bool pressKey(juce::Component& inWindow, const juce::KeyPress& key)
{
    auto* peer = inWindow.getPeer();
    return peer != nullptr && peer->handleKeyPress(key);
}

// A point of a component in its window's coordinates.
inline juce::Point<float> inWindow(juce::Component& c, juce::Point<int> local)
{
    return c.getTopLevelComponent()->getLocalPoint(&c, local).toFloat();
}
}
