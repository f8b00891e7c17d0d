#pragma once

#include "look/FrameworkButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cmn
{
class PluginPresetManager;

// The row of preset actions at the top of the preset popup: reset to defaults, save, save as,
// open the preset folder and delete. A button first closes the modal components of its own
// editor (the popup among them), then acts, so a dialog the action opens stays open; other
// editors' menus and dialogs are left alone.
class PresetActionToolbar : public juce::Component
{
public:
    static constexpr int numButtons = 5;
    // The row's size in the popup.
    static constexpr int idealWidth = 40 * numButtons + 16, idealHeight = 32;

    using ManagerLookup = std::function<PluginPresetManager*()>;

    PresetActionToolbar(juce::Component* ownerEditor, ManagerLookup findManager);

    MainToolbarButton& getResetButton() { return resetButton; }
    MainToolbarButton& getSaveButton() { return saveButton; }
    MainToolbarButton& getSaveAsButton() { return saveAsButton; }
    MainToolbarButton& getOpenFolderButton() { return openFolderButton; }
    MainToolbarButton& getDeleteButton() { return deleteButton; }

    // Save and delete are for user presets only.
    void updateEnabledStates();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Ends the modal state of every modal component inside the editor (the editor included).
    static void cancelModalComponentsInside(juce::Component& editor);

private:
    void setUpButton(MainToolbarButton& button, const juce::String& glyph, const juce::String& tooltip,
        std::function<void(PluginPresetManager&)> action);

    juce::Component::SafePointer<juce::Component> editor;
    ManagerLookup findManager;
    MainToolbarButton resetButton, saveButton, saveAsButton, openFolderButton, deleteButton;
};
}
