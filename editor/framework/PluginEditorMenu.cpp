// The editor's main menu: its items, the side panel it slides in on, and the list model.
#include "editor/framework/AboutPanel.h"
#include "editor/framework/FullClientDialog.h"
#include "editor/framework/MainMenu.h"
#include "editor/framework/PluginEditor.h"
#include "editor/framework/PluginSidePanel.h"
#include "editor/framework/StandaloneHooks.h"
#include "look/Fonts.h"
#include "processor/AppAdapter.h"

namespace cmn
{
// The hooks are created on the first call and then shared by every editor in the process. They are
// returned by reference, so a caller can fill them in. The Quit item reads them only when clicked,
// so a hook installed after the menu is built still works.
StandaloneHooks& standaloneHooks()
{
    static StandaloneHooks hooks;
    return hooks;
}

void PluginEditor::runMenuAction(std::function<void(PluginEditor&)> action)
{
    // The pointer becomes null if the editor is deleted before the message loop reaches the call,
    // and the action is then dropped.
    juce::Component::SafePointer<PluginEditor> safeThis(this);
    juce::MessageManager::callAsync([safeThis, action = std::move(action)] {
        if (auto* editor = safeThis.getComponent())
            action(*editor);
    });
}

// Entries are appended without clearing the list, so a second call would repeat them. Their order
// here is the row order that painting and selection index into.
void PluginEditor::buildMenu()
{
    if (IAppAdapter::getInstance()->wrapperType.load() == IAppAdapter::standaloneWrapperType)
        menuItems.push_back({ "Settings...",
            [this] { runMenuAction([](PluginEditor& e) { FullClientDialog::showSettingsDialog(&e); }); } });
    menuItems.push_back(
        { "Check for latest update...", [this] { runMenuAction([](PluginEditor& e) { e.checkForUpdate(); }); } });
    menuItems.push_back({ "About...", [this] { runMenuAction([](PluginEditor& e) { AboutPanel::showAbout(&e); }); } });
    // Inside a plug-in host there is normally no JUCE application object, so the entry is left out
    // there.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        menuItems.push_back({ "Quit", [] {
                                 if (const auto& quit = standaloneHooks().quit)
                                     quit();
                             } });

    sidePanel = std::make_unique<PluginSidePanel>("Panel");
    sidePanel->shadowWidth = 0;
    sidePanel->setDismissOnOutsideClick(true);
    sidePanel->animate = true;

    auto* header = new MainMenuHeader(*this);
    sidePanel->titleBarHeight = header->getHeight();
    sidePanel->setTitleBarComponent(header, true, true);

    const auto* fonts = Fonts::getCurrent();
    // The font is 15.4 high, which makes a row about 38.5 pixels before rounding. A default font
    // stands in when no font set exists.
    menuFont = (fonts != nullptr ? fonts->getSemiBoldFont() : juce::Font()).withHeight(14.0f * 1.1f);
    const auto rowHeight = juce::roundToInt(menuFont.getHeight() * 2.5f);
    menuContent = new MainMenuContent(*this, rowHeight);
    sidePanel->setContent(menuContent, true);

    sidePanel->setVisible(true);
    addAndMakeVisible(*sidePanel);
    sidePanel->setBounds(sidePanel->boundsInParent(getWidth(), getHeight(), false));

    sidePanel->onPanelMove = [this] { resized(); };
    // Opening lays the editor out at once and moves accessibility focus to the panel. Passing
    // false to hasFocus means that focus on a child does not count as the panel having it.
    sidePanel->onPanelShowHide = [this](bool shown) {
        if (shown)
        {
            resized();
            if (auto* handler = sidePanel->getAccessibilityHandler(); handler != nullptr && ! handler->hasFocus(false))
                handler->grabFocus();
            return;
        }
        juce::Component::SafePointer<PluginEditor> safeThis(this);
        // On closing, the layout waits for the length of the slide. The editor may be gone by
        // then, hence the safe pointer.
        juce::Timer::callAfterDelay(PluginSidePanel::slideMs, [safeThis] {
            if (auto* editor = safeThis.getComponent())
                editor->resized();
        });
    };
}

int PluginEditor::getNumRows()
{
    return static_cast<int>(getMenuItems().size());
}

// The highlight is drawn before the range check, so a row past the last item can be highlighted
// but gets no text. Hover colour wins over selection colour.
void PluginEditor::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    const bool underMouse = menuContent != nullptr && menuContent->getList().getHoveredRow() == row;
    if (rowIsSelected || underMouse)
    {
        g.setColour(findThemeColour(*this, underMouse ? 4 : 0));
        g.fillRect(0, 0, width, height);
    }
    const auto& items = getMenuItems();
    if (row < 0 || row >= static_cast<int>(items.size()))
        return;
    g.setFont(menuFont);
    g.setColour(findThemeColour(*this, 1));
    g.drawText(items[static_cast<size_t>(row)].text, 12, 0, juce::jmax(0, width - 24), juce::jmax(0, height),
        juce::Justification::centredLeft, true);
}

void PluginEditor::selectedRowsChanged(int lastRowSelected)
{
    if (sidePanel == nullptr)
        return;
    // The panel closes first; the command runs afterwards.
    sidePanel->showOrHide(false);
    // Clearing the selection lets the same row be chosen again next time. The list reports the
    // clearing through this method too, with row -1, which ends at the range check below.
    if (menuContent != nullptr)
        menuContent->getList().deselectAllRows();

    if (lastRowSelected < 0 || lastRowSelected >= static_cast<int>(getMenuItems().size()))
        return;
    juce::Component::SafePointer<PluginEditor> safeThis(this);
    juce::MessageManager::callAsync([safeThis, lastRowSelected] {
        auto* editor = safeThis.getComponent();
        if (editor == nullptr)
            return;
        auto& items = editor->getMenuItems();
        // The row is checked again because the items may have changed before this message ran. An
        // entry may also have no action.
        if (lastRowSelected < static_cast<int>(items.size()) && items[static_cast<size_t>(lastRowSelected)].action)
            items[static_cast<size_t>(lastRowSelected)].action();
    });
}

juce::MouseCursor PluginEditor::getMouseCursorForRow(int)
{
    return juce::MouseCursor::PointingHandCursor;
}
}
