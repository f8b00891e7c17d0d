/*
 * Runs the rack's view buttons and window scale menu, chooses which sections the control panel
 * builds and keeps the lamps in step with the parameters. A click on a view button goes through
 * setShowMode, which stores the mode in the processor; createControlPanel reads it back and gives
 * the panel a builder for that view. The builders fill the panel's lamp slots, from which
 * updateControlStates works. The editor owns the buttons and lends them to each new main panel.
 */
#include "editor/rack/RackEditor.h"

#include "dsp/ApproximatelyEqual.h"
#include "editor/framework/ParamControls.h"
#include "editor/framework/ThemeColour.h"
#include "editor/rack/RackCabControls.h"
#include "editor/rack/RackPanels.h"
#include "processor/RackProcessor.h"


namespace cmn
{
namespace
{
// Theme colour of the toolbar's active text.
constexpr int activeTextColourId = 2;
constexpr float windowScaleIconScale = 1.75f;

// An unknown ID reads as 0, so a missing bypass counts as not bypassed and a missing cab_stereo as
// not stereo.
float rawValue(PluginProcessor& processor, const char* parameterId)
{
    if (auto* value = processor.getParameterTree().getRawParameterValue(parameterId))
        return value->load();
    return 0.0f;
}
}

const char* const RackEditor::viewNames[numViewModes] = { "Full rack", "Amp", "Cab", "Stomps" };

RackEditor::RackEditor(PluginProcessor& processor)
    : PluginEditor(processor), rackProcessor(dynamic_cast<RackProcessor*>(&processor))
{
    const auto textOn = findThemeColour(*this, activeTextColourId);
    for (int mode = 0; mode < numViewModes; ++mode)
    {
        auto* button = viewButtons.add(new juce::TextButton(viewNames[mode]));
        // Neighbouring buttons join into one bar: the first of the four is connected on the right
        // only, the middle two on both sides, the last on the left only.
        int edges = 0;
        if (mode > 0)
            edges |= juce::Button::ConnectedOnLeft;
        if (mode < numViewModes - 1)
            edges |= juce::Button::ConnectedOnRight;
        button->setConnectedEdges(edges);
        // Taken once: a later theme change leaves the buttons' lit text as it was.
        button->setColour(juce::TextButton::textColourOnId, textOn);
        button->onClick = [this, mode] { setShowMode(mode); };
    }

    windowScaleButton = std::make_unique<MainToolbarButton>();
    windowScaleButton->setTooltip("Window Scale");
    windowScaleButton->setButtonText("e");
    windowScaleButton->iconScale = windowScaleIconScale;
    windowScaleButton->onClick = [this] {
        juce::Component::SafePointer<juce::Component> safeEditor(this);
        juce::Component::SafePointer<juce::Component> safeButton(windowScaleButton.get());
        // The menu opens after the click has been handled. By then the editor or the button may be
        // gone, so both are held by safe pointers and checked.
        juce::MessageManager::callAsync([safeEditor, safeButton] {
            if (safeEditor != nullptr && safeButton != nullptr)
                showWindowScaleMenu(safeEditor.getComponent(), safeButton.getComponent());
        });
    };
}

RackEditor::~RackEditor()
{
    // The buttons are children of the main panel but belong to the editor; deleting a component
    // also takes it out of its parent.
    windowScaleButton.reset();
    while (! viewButtons.isEmpty())
        viewButtons.removeLast();
}

juce::Point<int> RackEditor::getDefaultSize()
{
    return { defaultWidth, defaultHeight };
}

std::unique_ptr<PluginPanel> RackEditor::createDefaultMainPanel()
{
    return {};
}

std::unique_ptr<PluginControlPanel> RackEditor::createDefaultControlPanel()
{
    return {};
}

std::unique_ptr<PluginPanel> RackEditor::createMainPanel()
{
    auto panel = std::make_unique<RackMainPanel>(this);
    // The buttons move from the previous main panel, which is about to go.
    for (auto* button : viewButtons)
        panel->addAndMakeVisible(button);
    panel->onResized = [this](PluginPanel& p, juce::Rectangle<int> bounds) { layoutViewStrip(p, bounds); };
    panel->addAndMakeVisible(*windowScaleButton);
    updateViewButtons();
    return panel;
}

std::unique_ptr<PluginControlPanel> RackEditor::createControlPanel()
{
    auto mode = rackProcessor != nullptr ? rackProcessor->showMode.load() : 0;
    // Without a rack processor, or with a stored mode outside 0 to 3, the full rack is shown. This
    // has to come before mode is used as an index into backgroundIds.
    if (mode < 1 || mode >= numViewModes)
        mode = 0;

    auto panel = std::make_unique<RackCtrlPanel>(*this, mode, backgroundIds[mode], photographScale);
    // The mode is captured by value, so the panel keeps building the view it was made for even if
    // showMode changes later.
    panel->controlBuilder = [this, mode](RackCtrlPanel& p) {
        switch (mode)
        {
            case 1: buildAmpPanel(p); break;
            case 2: buildCabPanel(p); break;
            case 3: buildStompsPanel(p); break;
            default: buildFullRackPanel(p); break;
        }
    };
    return panel;
}

RackEditor::RackCtrlPanel* RackEditor::getRackControlPanel() const
{
    return dynamic_cast<RackCtrlPanel*>(getControlPanel());
}

void RackEditor::layoutViewStrip(PluginPanel&, juce::Rectangle<int> bounds)
{
    int widest = 0;
    for (auto* button : viewButtons)
        widest = juce::jmax(widest, button->getBestWidthForHeight(viewButtonHeight));

    auto* panel = getControlPanel();
    // The strip is as high as the panel's extra height but never higher than the bounds; without a
    // control panel the button height stands in.
    const auto strip = juce::jmin(panel != nullptr ? panel->getExtraHeight() : viewButtonHeight, bounds.getHeight());
    const auto total = widest * viewButtons.size();
    // All buttons get the width of the widest and are centred as a block. With four buttons of 80
    // in bounds 1000 wide from x = 0, total is 320, so they run from 340 to 660.
    auto x = bounds.getX() + (bounds.getWidth() - total) / 2;
    const auto y = bounds.getY() + (strip - viewButtonHeight) / 2;

    auto rest = total;
    for (auto* button : viewButtons)
    {
        const auto width = juce::jmin(widest, rest);
        button->setBounds(x, y, width, viewButtonHeight);
        rest -= width;
        x += width;
    }

    // The scale button is centred in a cell at the right end, three times as wide as the strip is
    // high. A strip of 40 in bounds 1000 wide gives a cell from 880 to 1000, with the button
    // centred on 940.
    const auto cell = juce::jmin(3 * strip, bounds.getWidth());
    windowScaleButton->setBounds(bounds.getX() + bounds.getWidth() - cell + (cell - windowScaleButtonWidth) / 2, y,
        windowScaleButtonWidth, viewButtonHeight);
}

void RackEditor::setShowMode(int mode)
{
    // Stored before the view is initialised again, because createControlPanel takes its mode from
    // here. Values outside the range are limited, so 7 becomes 3.
    if (rackProcessor != nullptr)
        rackProcessor->showMode.store(juce::jlimit(0, numViewModes - 1, mode));
    updateViewButtons();
    getPluginProcessor().setViewMode(1);
    initialiseView();
}

void RackEditor::updateViewButtons()
{
    if (rackProcessor == nullptr)
        return;
    const auto mode = rackProcessor->showMode.load();
    // No notification is sent, since that would act as a click and call setShowMode again.
    for (int i = 0; i < viewButtons.size(); ++i)
        viewButtons[i]->setToggleState(i == mode, juce::dontSendNotification);
}

void RackEditor::updateControlStates(RackCtrlPanel& panel)
{
    ++controlStateUpdates;
    auto& processor = getPluginProcessor();
    const bool masterOn = obx::dsp::approximatelyEqual(rawValue(processor, "bypass"), 0.0f);
    const bool cabStereo = obx::dsp::approximatelyEqual(rawValue(processor, "cab_stereo"), 1.0f);

    if (auto* disabler = panel.cabChannelDisabler)
    {
        // Controls added after the cover would lie above it and take their own clicks, so it is
        // raised on every update; false leaves the keyboard focus alone.
        disabler->toFront(false);
        disabler->setVisible(! cabStereo);
    }

    // Both are null in a view without the cabinet section. updateSectionLamp accepts that, and
    // returns early for lamps the view does not have.
    auto* cab = panel.cabLamp.parameter;
    auto* stereo = panel.cabStereoLamp.parameter;
    updateSectionLamp(panel, masterOn, panel.gateLamp.parameter, panel.gateLamp.lamp, {});
    updateSectionLamp(panel, masterOn, panel.overdriveLamp.parameter, panel.overdriveLamp.lamp, {});
    updateSectionLamp(panel, masterOn, panel.boosterLamp.parameter, panel.boosterLamp.lamp, {});
    updateSectionLamp(panel, masterOn, panel.ampLamp.parameter, panel.ampLamp.lamp, {});
    updateSectionLamp(panel, masterOn, panel.cabLamp.parameter, panel.cabLamp.lamp, {});
    updateSectionLamp(panel, masterOn, panel.cabStereoLamp.parameter, panel.cabStereoLamp.lamp, { cab });
    updateSectionLamp(panel, masterOn, panel.cabPhase1Lamp.parameter, panel.cabPhase1Lamp.lamp, { cab });
    // The right phase lamp depends on two others: with phase and cabinet on but stereo off, it
    // stays dark.
    updateSectionLamp(panel, masterOn, panel.cabPhase2Lamp.parameter, panel.cabPhase2Lamp.lamp, { cab, stereo });
    updateSectionLamp(panel, masterOn, panel.chorusLamp.parameter, panel.chorusLamp.lamp, {});
    updateSectionLamp(panel, masterOn, panel.reverbLamp.parameter, panel.reverbLamp.lamp, {});
}

void RackEditor::updateSectionLamp(RackCtrlPanel& panel, bool masterOn, juce::AudioProcessorParameter* parameter,
    ParamControlBase* lamp, std::vector<juce::AudioProcessorParameter*> requiredOn)
{
    bool on = masterOn && parameter != nullptr && parameter->getValue() > 0.5f;
    if (lamp == nullptr)
        return;
    // A null entry sets no condition; any other must be at 0.5 or above, or the lamp goes off.
    for (auto* required : requiredOn)
        if (required != nullptr && required->getValue() < 0.5f)
            on = false;

    const auto frame = on ? 1 : 0;
    // Called before frameIndex is changed, so the hook still finds the old frame in the lamp.
    if (lamp->frameIndex != frame)
        sectionLampChanged(panel, lamp, on);
    auto* strip = lamp->getStrip();
    // Limits the frame to what the strip has: with two frames a lit lamp gets 1, with one frame it
    // stays at 0.
    lamp->frameIndex = juce::jmin(frame, (strip != nullptr ? strip->getNumFrames() : 0) - 1);
    lamp->repaint();
}

juce::PopupMenu RackEditor::createWindowScaleMenu(juce::Component* editor)
{
    juce::PopupMenu menu;
    for (const auto& choice : windowScales)
    {
        juce::Component::SafePointer<juce::Component> safeEditor(editor);
        const auto scale = choice.scale;
        // The item may be chosen long after this function returns, so it holds its own copy of the
        // scale and a safe pointer to the editor.
        menu.addItem(choice.name, [safeEditor, scale] {
            if (auto* e = safeEditor.getComponent())
                PluginEditor::setViewScaleAsync(e, scale);
        });
    }
    return menu;
}

void RackEditor::showWindowScaleMenu(juce::Component* editor, juce::Component* anchor)
{
    auto menu = createWindowScaleMenu(editor);
    auto options = juce::PopupMenu::Options();
    if (anchor != nullptr)
        options = options.withTargetComponent(anchor);
    else
        options = options.withTargetScreenArea(juce::Rectangle<int>().withPosition(juce::Desktop::getMousePosition()));
    menu.showMenuAsync(options);
}

void RackEditor::setControlImageIndex(ParamControlBase* control, int index)
{
    if (control == nullptr)
        return;
    auto* strip = control->getStrip();
    if (strip == nullptr)
        return;
    const auto before = strip->getCurrentImage();
    // The inner maximum keeps the upper limit at 0 when there are no images. Index 2 selects the
    // third image of an amplifier knob but becomes 1 on a two-image knob.
    strip->setCurrentImage(juce::jlimit(0, juce::jmax(0, strip->getImageCount() - 1), index));
    if (strip->getCurrentImage() != before)
        control->repaint();
}
}
