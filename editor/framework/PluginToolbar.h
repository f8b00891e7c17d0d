#pragma once

#include "editor/framework/WindowDragger.h"
#include "look/BvLook.h"
#include "look/FrameworkButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
class PluginEditor;
class PluginPresetManager;

// The bar across the top of the editor: the main-menu button, a centred group with undo, redo,
// the A and B state buttons and the A/B copy button, and the preset area with previous preset,
// the preset combo and next preset. The buttons' states follow every change of the processor's
// undo manager and of the preset selection. In the stand-alone host the bar also drags the
// frameless window. Message thread.
class PluginToolbar
    : public juce::Component
    , public juce::ChangeListener
{
public:
    static constexpr int presetAreaWidth = 460;
    static constexpr int slotPitch = 46;

    // The red frame of the input-muted indicator.
    class InputMutedButtonLF : public LookWithCurrentTheme
    {
    public:
        void drawDrawableButton(
            juce::Graphics& g, juce::DrawableButton& button, bool highlighted, bool down) override;
    };

    explicit PluginToolbar(PluginEditor& editor);
    ~PluginToolbar() override;

    // The preset manager exists after the toolbar; from then on its selection changes reach the
    // toolbar too.
    void attachPresetManager(PluginPresetManager& manager);
    // Brings every button's state up to date (done after each change the toolbar hears of).
    void updateButtonStates();

    MainToolbarButton& getMenuButton() noexcept { return menuButton; }
    MainToolbarButton& getUndoButton() noexcept { return undoButton; }
    MainToolbarButton& getRedoButton() noexcept { return redoButton; }
    MainToolbarButton& getStateAButton() noexcept { return stateAButton; }
    MainToolbarButton& getStateBButton() noexcept { return stateBButton; }
    MainToolbarButton& getCopyAToBButton() noexcept { return copyAToBButton; }
    MainToolbarButton& getCopyBToAButton() noexcept { return copyBToAButton; }
    MainToolbarButton& getPreviousPresetButton() noexcept { return previousPresetButton; }
    MainToolbarButton& getNextPresetButton() noexcept { return nextPresetButton; }
    juce::Component* getPresetCombo() const noexcept { return presetCombo.get(); }
    juce::DrawableButton& getInputMutedButton() noexcept { return *inputMutedButton; }

    // juce::ChangeListener: the processor's undo manager and the preset selection.
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // juce::Component
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void undo();
    void redo();
    void selectState(int index);
    void copyState();
    juce::Component* findStandaloneFrame();

    PluginEditor& editor;
    MainToolbarButton menuButton, undoButton, redoButton, stateAButton, stateBButton, copyAToBButton, copyBToAButton;
    // Slot of the preset combo (cmn::PluginPresetCombo, built with the preset UI): a plain combo
    // box holds its place, its size and its position until then.
    std::unique_ptr<juce::Component> presetCombo;
    MainToolbarButton previousPresetButton, nextPresetButton;
    std::unique_ptr<InputMutedButtonLF> inputMutedLook;
    std::unique_ptr<juce::DrawableButton> inputMutedButton;
    WindowDragger windowDragger;
    bool draggingDisabled = false;
    juce::ChangeBroadcaster* presetBroadcaster = nullptr;

    JUCE_DECLARE_NON_COPYABLE(PluginToolbar)
};
}
