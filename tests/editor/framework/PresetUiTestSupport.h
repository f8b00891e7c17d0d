#pragma once

#include "EditorTestSupport.h"

#include "editor/framework/PresetQuestionDialogs.h"
#include "editor/framework/PluginPresetCombo.h"
#include "editor/framework/PresetDialogContents.h"
#include "processor/ObsidianoxProcessor.h"
#include "state/presets/PluginPresetManager.h"
#include "state/presets/PresetTestSupport.h"

namespace obx::test
{
// The product's editor on screen with the preset combo where the toolbar will hold it and the
// preset questions shown inside the editor through their default presenter, both attached to the
// editor's preset manager.
struct EditorWithPresetCombo
{
    explicit EditorWithPresetCombo(ObsidianoxProcessor& processorToUse, juce::Point<int> windowPosition = { 0, 0 })
        : processor(processorToUse)
    {
        processor.setViewScale(1.0f);
        editor.reset(dynamic_cast<cmn::PluginEditor*>(processor.createEditor()));
        installLenientXErrorHandler();
        editor->setTopLeftPosition(windowPosition);
        editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible(true);
        questions = std::make_unique<cmn::PresetQuestionDialogs>(*editor);
        manager().setDialogs(questions.get());
        combo = std::make_unique<cmn::PluginPresetCombo>(editor.get());
        editor->getToolbar().addAndMakeVisible(*combo);
        combo->setBounds(307, 2, 396, 28);
        manager().setView(combo.get());
        pumpMessages();
    }

    ~EditorWithPresetCombo()
    {
        combo.reset();
        questions.reset();
        editor.reset();
        pumpMessages();
    }

    cmn::PluginPresetManager& manager() const { return *editor->getPresetManager(); }
    cmn::PresetQuestionDialogs& dialogs() const { return editorDialogs ? editor->getPresetDialogs() : *questions; }
    // The questions as the product shows them: the editor's own dialogs.
    void useEditorDialogs()
    {
        editorDialogs = true;
        manager().setDialogs(&editor->getPresetDialogs());
    }
    juce::Component* dialog() const { return dialogs().getCurrentDialog(); }
    PeerMouse mouse() const { return PeerMouse(*editor); }

    // The item id of the preset with that name in the combo's list.
    int itemIdOf(const juce::String& name) const
    {
        for (const auto& item : manager().getComboItems())
            if (item.kind == cmn::PresetMenuItem::Kind::preset && item.text == name)
                return item.itemId;
        return 0;
    }

    cmn::PluginPresetManager::PresetInfo current() const
    {
        cmn::PluginPresetManager::PresetInfo info;
        manager().findPresetByUid(processor.getCurrentPresetUid(), info);
        return info;
    }

    ObsidianoxProcessor& processor;
    std::unique_ptr<cmn::PluginEditor> editor;
    std::unique_ptr<cmn::PresetQuestionDialogs> questions;
    bool editorDialogs = false;
    std::unique_ptr<cmn::PluginPresetCombo> combo;
};

// The first component of that type at or below the given one.
template <typename Type>
Type* findInside(juce::Component* root)
{
    if (root == nullptr)
        return nullptr;
    if (auto* found = dynamic_cast<Type*>(root))
        return found;
    for (auto* child : root->getChildren())
        if (auto* found = findInside<Type>(child))
            return found;
    return nullptr;
}

// The content of the dialog now on screen, when it is of that type.
template <typename Type>
Type* shownContent(const EditorWithPresetCombo& open)
{
    return findInside<Type>(open.dialog());
}

// The system's message box with that title, when one is on screen.
inline juce::AlertWindow* findAlertWindow(const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
            if (alert->getName() == title)
                return alert;
    return nullptr;
}

// The popup menu window open now: the modal component that is not a dialog.
inline juce::Component* openMenuWindow(juce::Component& editor)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* c = modal.getModalComponent(i);
            c != nullptr && editor.isParentOf(c) && findInside<cmn::PresetActionToolbar>(c) != nullptr)
            return c;
    return nullptr;
}

// The first factory preset in the combo's list (the one after the "Factory" heading).
inline int firstFactoryItem(const EditorWithPresetCombo& open)
{
    bool inFactory = false;
    for (const auto& item : open.manager().getComboItems())
    {
        if (item.kind == cmn::PresetMenuItem::Kind::sectionHeader)
            inFactory = item.text == "Factory";
        else if (inFactory && item.kind == cmn::PresetMenuItem::Kind::preset)
            return item.itemId;
    }
    return 0;
}

inline void choose(EditorWithPresetCombo& open, int itemId)
{
    open.manager().selectPreset(itemId);
    ASSERT_TRUE(
        pumpUntil([&] { return open.combo->getSelectedId() == itemId && ! open.combo->isModifiedMarkShown(); }));
}

// Moves a knob away from the stored value; returns that value.
inline float makeChanges(EditorWithPresetCombo& open)
{
    const auto value = normalised(open.processor, "odrv_drive");
    setNormalised(open.processor, "odrv_drive", value > 0.5f ? 0.1f : 0.9f);
    EXPECT_TRUE(pumpUntil([&] { return open.combo->isModifiedMarkShown(); }));
    return value;
}

// A user preset made current by saving the present state under that name.
inline void makeUserPresetCurrent(EditorWithPresetCombo& open, const juce::String& name)
{
    ASSERT_TRUE(open.manager().savePresetAs(name));
    ASSERT_TRUE(pumpUntil([&] { return open.combo->getText() == name; }));
}

// The component of the open menu that shows that item (its accessible title is the item text).
inline juce::Component* menuItemNamed(juce::Component& menuWindow, const juce::String& text)
{
    for (auto* child : menuWindow.getChildren())
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            return child;
    return nullptr;
}

inline juce::Component* openPopupByClick(EditorWithPresetCombo& open)
{
    open.mouse().click(centreInWindow(*open.combo));
    juce::Component* menu = nullptr;
    EXPECT_TRUE(pumpUntil([&] { return (menu = openMenuWindow(*open.editor)) != nullptr; }));
    // The menu lays out and paints, and takes clicks only once it has been open for 250 ms.
    pumpMessagesFor(300);
    return menu;
}
}
