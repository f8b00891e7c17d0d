/*
 * Lays out the toolbar's buttons and turns their clicks into calls on the editor and its
 * processor. The state of undo, presets and the A/B pair stays with its owners: updateButtonStates
 * reads it anew when the undo manager or the attached preset manager reports a change. In the
 * standalone app the bar also serves as a handle for moving the window, unless the native window
 * setting is on. The destructor leaves both broadcasters, so they have to be alive until then.
 */
#include "editor/framework/PluginToolbar.h"

#include "editor/framework/PluginEditor.h"
#include "editor/framework/PluginSidePanel.h"
#include "editor/framework/ThemeColour.h"
#include "look/IconGlyphs.h"
#include "processor/AppAdapter.h"
#include "processor/PluginProcessor.h"
#include "state/BinResManager.h"
#include "state/SettingsFile.h"
#include "state/presets/PluginPresetManager.h"

namespace cmn
{
namespace
{
constexpr int inputMutedIconId = 64019;

void setUpButton(juce::Component& owner, MainToolbarButton& button, const juce::String& glyph,
    const juce::String& tooltip, float iconScale, std::function<void()> onClick)
{
    button.setButtonText(glyph);
    if (tooltip.isNotEmpty())
        button.setTooltip(tooltip);
    button.iconScale = iconScale;
    button.onClick = std::move(onClick);
    owner.addAndMakeVisible(button);
}

// Darker multiplies each channel, brighter shrinks its distance to 255, so neither can leave the
// range. Pure red becomes (182, 0, 0) when darker and (255, 72, 72) when brighter. Alpha is kept.
juce::Colour scaled(juce::Colour c, bool brighter)
{
    const auto channel = [brighter](juce::uint8 v) {
        return static_cast<juce::uint8>(brighter ? static_cast<int>(255.0f - (255.0f - v) * 0.71428573f)
                                                 : static_cast<int>(v * 0.71428573f));
    };
    return juce::Colour(channel(c.getRed()), channel(c.getGreen()), channel(c.getBlue()), c.getAlpha());
}
}

void PluginToolbar::InputMutedButtonLF::drawDrawableButton(
    juce::Graphics& g, juce::DrawableButton& button, bool highlighted, bool down)
{
    auto red = juce::Colour(0xffff0000);
    if (down)
        red = scaled(red, false);
    else if (highlighted)
        red = scaled(red, true);
    const auto area = button.getLocalBounds().toFloat();
    juce::Path frame;
    frame.addRoundedRectangle(area.getX(), area.getY(), area.getWidth(), area.getHeight(),
        area.getWidth() * 0.125f, area.getHeight() * 0.125f, true, true, true, true);
    // Only the frame is painted here; the icon is a child component of the button and appears on
    // top.
    g.setColour(red);
    g.fillPath(frame);
}

PluginToolbar::PluginToolbar(PluginEditor& editorToUse) : editor(editorToUse)
{
    setOpaque(true);

    setUpButton(
        *this, menuButton, IconGlyphs::mainMenu, "Main menu", 1.5f, [this] { editor.getSidePanel().showOrHide(true); });

    undoButton.undo = true;
    redoButton.redo = true;
    setUpButton(*this, undoButton, IconGlyphs::undo, {}, 1.5f, [this] { undo(); });
    setUpButton(*this, redoButton, IconGlyphs::redo, {}, 1.5f, [this] { redo(); });

    setUpButton(*this, stateAButton, IconGlyphs::stateA, "Switch between two plug-in states", 1.5f,
        [this] { selectState(0); });
    setUpButton(*this, stateBButton, IconGlyphs::stateB, "Switch between two plug-in states", 1.5f,
        [this] { selectState(1); });

    // Both copy buttons run the same handler. Only the one for the active state is visible, and
    // syncABStates is given no direction.
    setUpButton(*this, copyAToBButton, IconGlyphs::syncFirst, "Sync settings between two plug-in states", 2.0f,
        [this] { copyState(); });
    setUpButton(*this, copyBToAButton, IconGlyphs::syncSecond, "Sync settings between two plug-in states", 2.0f,
        [this] { copyState(); });

    auto combo = std::make_unique<juce::ComboBox>("presetCombo");
    combo->getProperties().set("Style", "PresetSelector");
    presetCombo = std::move(combo);
    addAndMakeVisible(*presetCombo);

    setUpButton(*this, previousPresetButton, IconGlyphs::previous, "Previous preset", 1.5f,
        [this] { editor.selectPreviousPreset(); });
    setUpButton(*this, nextPresetButton, IconGlyphs::next, "Next preset", 1.5f, [this] { editor.selectNextPreset(); });

    inputMutedLook = std::make_unique<InputMutedButtonLF>();
    const juce::Colour white(0xffffffff);
    inputMutedButton = BinResManager::createIconButton(inputMutedIconId, white, white, white, white, white);
    inputMutedButton->setTooltip("Audio input is muted to avoid feedback loop...");
    // The button keeps a plain pointer to the look, so the destructor clears it before the look is
    // deleted.
    inputMutedButton->setLookAndFeel(inputMutedLook.get());
    inputMutedButton->onClick = [] { juce::MessageManager::callAsync([] {}); };
    addChildComponent(*inputMutedButton);

    editor.getPluginProcessor().getUndoManager().addChangeListener(this);
    updateButtonStates();
}

PluginToolbar::~PluginToolbar()
{
    editor.getPluginProcessor().getUndoManager().removeChangeListener(this);
    inputMutedButton->setLookAndFeel(nullptr);
    if (presetBroadcaster != nullptr)
        presetBroadcaster->removeChangeListener(this);
    inputMutedButton.reset();
    inputMutedLook.reset();
    presetCombo.reset();
}

// May be called again: the old manager is left first, so the toolbar listens to one at a time. The
// pointer is not owned and is used once more in the destructor.
void PluginToolbar::attachPresetManager(PluginPresetManager& manager)
{
    if (presetBroadcaster != nullptr)
        presetBroadcaster->removeChangeListener(this);
    presetBroadcaster = &manager;
    presetBroadcaster->addChangeListener(this);
    updateButtonStates();
}

void PluginToolbar::undo()
{
    // The undo runs after the click has been handled. The editor may be closed in between, and
    // then nothing happens; the toolbar itself is not captured.
    juce::Component::SafePointer<PluginEditor> safeEditor(&editor);
    juce::MessageManager::callAsync([safeEditor] {
        if (auto* e = safeEditor.getComponent())
        {
            juce::Logger::writeToLog("Undo started");
            e->getPluginProcessor().getUndoManager().undo();
        }
    });
}

void PluginToolbar::redo()
{
    juce::Component::SafePointer<PluginEditor> safeEditor(&editor);
    juce::MessageManager::callAsync([safeEditor] {
        if (auto* e = safeEditor.getComponent())
        {
            juce::Logger::writeToLog("Redo started");
            e->getPluginProcessor().getUndoManager().redo();
        }
    });
}

// Index 0 means A, any other B. A click on the state that is already on does nothing; the toggles
// are not set here but by updateButtonStates, from the processor's active index.
void PluginToolbar::selectState(int index)
{
    auto& button = index == 0 ? stateAButton : stateBButton;
    if (button.getToggleState())
        return;
    editor.getPluginProcessor().switchABStates(index == 0 ? "a_state" : "b_state");
}

void PluginToolbar::copyState()
{
    auto& processor = editor.getPluginProcessor();
    if (processor.areABStatesEqual())
        return;
    processor.syncABStates();
}

void PluginToolbar::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source != &editor.getPluginProcessor().getUndoManager() && source != presetBroadcaster)
        return;
    updateButtonStates();
}

void PluginToolbar::updateButtonStates()
{
    auto& processor = editor.getPluginProcessor();
    auto& undoManager = processor.getUndoManager();
    undoButton.setEnabled(undoManager.canUndo());
    redoButton.setEnabled(undoManager.canRedo());
    previousPresetButton.setEnabled(editor.canSelectPreviousPreset());
    nextPresetButton.setEnabled(editor.canSelectNextPreset());

    const auto active = processor.getActiveABIndex();
    // Without notification, as a toggle change that notifies would run the click handlers and so
    // call selectState from a mere refresh.
    stateAButton.setToggleState(active == 0, juce::dontSendNotification);
    stateBButton.setToggleState(active == 1, juce::dontSendNotification);
    copyAToBButton.setVisible(active == 0);
    copyBToAButton.setVisible(active == 1);
}

// Centres the five-slot group between the menu's slot and the preset area. Say w is 1000, h 35,
// slotPitch 45 and presetAreaWidth 280: g is 225, p is the larger of 360 and 355, and x becomes 45
// + (360 - 45 - 225) / 2 = 90. The group then ends at 315, with 45 free on either side.
void PluginToolbar::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto slot = h + 5;
    const auto gap = slotPitch - slot;

    int x = 0;
    menuButton.setBounds(0, 0, juce::jmin(w, slot), h);
    x = juce::jmin(w, x + slot + gap);

    // Undo, redo, A, B and the slot the two copy buttons share.
    const int g = 5 * slotPitch;

    const auto p = juce::jmax((w - presetAreaWidth) / 2, w / 2 - g + 80);
    x += (p - x - g) / 2;

    int remaining = g;
    auto place = [&](juce::Component& button) {
        const auto width = juce::jmin(remaining, slot);
        button.setBounds(x, 0, juce::jmax(0, width), h);
        const auto advance = juce::jmin(remaining, slotPitch);
        x += advance;
        remaining -= advance;
    };
    place(undoButton);
    place(redoButton);
    place(stateAButton);
    place(stateBButton);
    // Has to come before the next call, which uses the same x and remaining but then moves both
    // on; after it this button would land one slot further.
    copyBToAButton.setBounds(x, 0, juce::jmax(0, juce::jmin(remaining, slot)), h);
    place(copyAToBButton);

    if (presetCombo != nullptr)
    {
        // The arrows are squares cut from the two ends and the combo gets the middle: with the
        // numbers above, x 395 to 605 and a height of 31.
        auto area = juce::Rectangle<int>(p, 0, presetAreaWidth, h);
        previousPresetButton.setBounds(area.removeFromLeft(juce::jmin(h, presetAreaWidth)));
        nextPresetButton.setBounds(area.removeFromRight(juce::jmin(area.getWidth(), h)));
        presetCombo->setBounds(area.getX(), 2, juce::jmax(0, area.getWidth()), h < 5 ? 0 : h - 4);
    }
}

void PluginToolbar::paint(juce::Graphics& g)
{
    g.fillAll(findThemeColour(*this, 0));
    g.setColour(findThemeColour(*this, 5));
    g.fillRect(0, getHeight() - 1, getWidth(), 1);
}

// Null inside a host, and also while the toolbar is not within a document window, so callers have
// to test the result.
juce::Component* PluginToolbar::findStandaloneFrame()
{
    if (IAppAdapter::getInstance()->wrapperType.load() != IAppAdapter::standaloneWrapperType)
        return nullptr;
    return findParentComponentOfClass<juce::DocumentWindow>();
}

void PluginToolbar::mouseDown(const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    auto* frame = findStandaloneFrame();
    if (frame == nullptr)
        return;
    // Cleared before anything can start a new drag, so that a press which starts none does not let
    // mouseDrag carry on an earlier one.
    windowDragger.dragging = false;
    if (! SettingsFile::getSharedInstance()->getBool("native_window"))
        windowDragger.startWindowDrag(frame, e);
}

void PluginToolbar::mouseDrag(const juce::MouseEvent& e)
{
    // draggingDisabled holds the window still without ending the drag; the frame and the setting
    // are looked up again on each event.
    if (! windowDragger.dragging || draggingDisabled)
        return;
    auto* frame = findStandaloneFrame();
    if (frame != nullptr && ! SettingsFile::getSharedInstance()->getBool("native_window"))
        windowDragger.dragWindow(frame, e);
}

void PluginToolbar::mouseUp(const juce::MouseEvent&)
{
    windowDragger.dragging = false;
}
}
