/*
 * Fills a rack view with its controls and keeps the section lamps in step with the parameters
 * behind them. controlBuilder has to be set before initialise, which runs it, hooks up the knobs,
 * lights the lamps and only then starts listening. Parameter changes set a flag and request an
 * async update, which recomputes the lamps; knob changes repaint the panel directly.
 */
#include "editor/rack/RackPanels.h"

#include "editor/framework/ParamRotaryKnob.h"
#include "processor/PluginProcessor.h"

namespace cmn
{
RackEditor::RackCtrlPanel::RackCtrlPanel(RackEditor& editorToUse, int mode, int backgroundResourceId, float scale)
    : PluginControlPanel(&editorToUse, backgroundResourceId, scale)
    , FlaggedAsyncUpdater(editorToUse.getPluginProcessor().getMailbox())
    , rackEditor(editorToUse)
    , viewMode(mode)
{}

RackEditor::RackCtrlPanel::~RackCtrlPanel()
{
    // The parameters and sliders outlive the panel's registrations.
    for (auto* parameter : watchedParameters)
        parameter->removeListener(this);
    watchedParameters.clear();
    for (auto* slider : watchedSliders)
        slider->removeListener(this);
    watchedSliders.clear();
    // Cancelled only after the listeners are gone, since a parameter callback could otherwise
    // request a new update behind it.
    cancelPendingUpdate();
    controlBuilder = nullptr;
}

void RackEditor::RackCtrlPanel::paint(juce::Graphics& g)
{
    PluginControlPanel::paint(g);
    if (auto* decoration = getSeasonalDecoration())
        decoration->drawWithin(g,
            juce::Rectangle<int>(getWidth() - decorationSize - 2, 2, decorationSize, decorationSize).toFloat(),
            juce::RectanglePlacement::stretchToFit, 1.0f);
}

void RackEditor::RackCtrlPanel::initialise()
{
    // A call without a builder changes nothing, so initialise can be called again once one is set.
    if (! controlBuilder || listening)
        return;
    controlBuilder(*this);

    for (int i = 0; i < getNumControls(); ++i)
        if (auto* knob = dynamic_cast<ParamRotaryKnob*>(getControl(i)))
        {
            auto* slider = &knob->getSlider();
            if (! watchedSliders.contains(slider))
            {
                slider->addListener(this);
                watchedSliders.add(slider);
            }
        }

    rackEditor.updateControlStates(*this);
    resized();

    if (auto* bypass = dynamic_cast<juce::RangedAudioParameter*>(getProcessor().getBypassParameter()))
        watchParameter(bypass);
    // Parameters the builder passed to watchParameter were only collected, because listening was
    // still false; this loop registers each of them once, bypass included.
    for (auto* parameter : watchedParameters)
        parameter->addListener(this);
    listening = true;
}

void RackEditor::RackCtrlPanel::watchParameter(juce::AudioProcessorParameter* parameter)
{
    if (parameter == nullptr || watchedParameters.contains(parameter))
        return;
    watchedParameters.add(parameter);
    // Once the panel listens, a parameter added later is listened to at once.
    if (listening)
        parameter->addListener(this);
}

void RackEditor::RackCtrlPanel::onContextRequest()
{
    RackEditor::showWindowScaleMenu(&rackEditor, nullptr);
}

void RackEditor::RackCtrlPanel::sliderValueChanged(juce::Slider*)
{
    ++knobNotices;
    repaint();
}

void RackEditor::RackCtrlPanel::parameterValueChanged(int, float)
{
    parameterNotices.fetch_add(1);
    updatePending.store(true);
    requestAsyncUpdate();
}

void RackEditor::RackCtrlPanel::handleAsyncUpdate()
{
    // The flag is cleared before the lamps are computed, so a change arriving meanwhile sets it
    // again and gets its own pass.
    if (! updatePending.exchange(false))
        return;
    rackEditor.updateControlStates(*this);
}
}
