/*
 * Builds the row of preset action buttons and runs the chosen action once the popup around it has
 * been told to close. A click posts a message that finds the manager, ends the editor's modal
 * components and then calls the action. The manager is looked up afresh through findManager and
 * may be absent, in which case a click does nothing. Layout also refreshes the enabled states, so
 * the lookup already runs during construction.
 */
#include "editor/framework/PresetActionToolbar.h"

#include "editor/framework/ThemeColour.h"
#include "look/IconGlyphs.h"
#include "state/presets/PluginPresetManager.h"

namespace cmn
{
PresetActionToolbar::PresetActionToolbar(juce::Component* ownerEditor, ManagerLookup managerLookup)
    : editor(ownerEditor), findManager(std::move(managerLookup))
{
    setUpButton(resetButton, IconGlyphs::resetToDefaults, "Reset to defaults",
        [](PluginPresetManager& manager) { manager.resetToDefaults(); });
    setUpButton(saveButton, IconGlyphs::savePreset, "Save preset",
        [](PluginPresetManager& manager) { manager.saveCurrentPreset(); });
    setUpButton(saveAsButton, IconGlyphs::savePresetAs, "Save preset as",
        [](PluginPresetManager& manager) { manager.showSavePresetAsDialog(); });
    setUpButton(openFolderButton, IconGlyphs::openPresetFolder, "Open preset folder",
        [](PluginPresetManager& manager) { manager.openPresetFolder(); });
    setUpButton(deleteButton, IconGlyphs::deletePreset, "Delete current preset",
        [](PluginPresetManager& manager) { manager.deleteCurrentPreset(); });
    setSize(idealWidth, idealHeight);
}

void PresetActionToolbar::setUpButton(MainToolbarButton& button, const juce::String& glyph, const juce::String& tooltip,
    std::function<void(PluginPresetManager&)> action)
{
    button.setButtonText(glyph);
    button.setTooltip(tooltip);
    button.iconScale = 1.5f;
    // The click is still being handled inside the popup: the popup closes in a later step, and
    // the action runs after that, so what it opens is not closed with the popup.
    button.onClick = [this, action] {
        // The toolbar may be deleted before the message arrives, hence the safe pointer and the
        // message's own copy of the action.
        juce::MessageManager::callAsync([safeThis = juce::Component::SafePointer<PresetActionToolbar>(this), action] {
            if (safeThis == nullptr)
                return;
            auto* manager = safeThis->findManager ? safeThis->findManager() : nullptr;
            if (manager == nullptr)
                return;
            // The manager and the action are held by the message itself, so nothing after this
            // call reads the toolbar, which may go away with the popup.
            if (auto* owner = safeThis->editor.getComponent())
                cancelModalComponentsInside(*owner);
            action(*manager);
        });
    };
    addAndMakeVisible(button);
}

void PresetActionToolbar::cancelModalComponentsInside(juce::Component& owner)
{
    // The modal stack is shared by every editor of the process; only this editor's are ours.
    auto& modal = *juce::ModalComponentManager::getInstance();
    // Collected before any is ended, because ending a modal state can change the stack or delete
    // another component in the list; its safe pointer then reads null.
    juce::Array<juce::Component::SafePointer<juce::Component>> ours;
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* c = modal.getModalComponent(i); c == &owner || owner.isParentOf(c))
            ours.add(c);
    for (auto& c : ours)
        if (c != nullptr)
            c->exitModalState(0);
}

void PresetActionToolbar::updateEnabledStates()
{
    // No manager counts as no user preset: Save and Delete are both disabled.
    auto* manager = findManager ? findManager() : nullptr;
    const bool user = manager != nullptr && manager->isCurrentPresetUser();
    saveButton.setEnabled(user);
    deleteButton.setEnabled(user);
}

void PresetActionToolbar::paint(juce::Graphics& g)
{
    const auto background = findThemeColour(*this, 0);
    g.fillAll(background);
    const int line = juce::jmin(getHeight(), 1);
    g.setColour(background.contrasting(0.1f));
    g.fillRect(0, getHeight() - line, getWidth(), line);
}

void PresetActionToolbar::resized()
{
    // At the ideal 216 by 32, h is 32 and gap 8: the buttons start at x 4, 52, 92 and 140, and
    // Delete at 212 - 8 - 32 = 172, just where Open folder ends. In a narrower row, place cuts
    // widths at the right margin, down to zero.
    const int h = getHeight();
    const int gap = h / 4;
    const auto usable = getLocalBounds().reduced(4, 0);
    const auto place = [&](MainToolbarButton& button, int x) {
        button.setBounds(x, 0, juce::jlimit(0, h, usable.getRight() - x), h);
    };

    int x = usable.getX();
    place(resetButton, x);
    x += h + 2 * gap;
    place(saveButton, x);
    x += h + gap;
    place(saveAsButton, x);
    x += h + 2 * gap;
    place(openFolderButton, x);
    place(deleteButton, juce::jmax(usable.getX(), usable.getRight() - gap - h));

    updateEnabledStates();
}
}
