/*
 * Opens and closes the product's editor as a host would, and finds parameters, controls and lamps
 * by id for the tests. The view and scale go into the processor before the editor is created,
 * because the editor reads them while it is built. Lookups of a parameter or the panel throw when
 * there is none, while lookups of a control or lamp return null, since a view may lack one.
 */
#include "RackEditorSupport.h"

namespace obx::test
{
OpenRack::OpenRack(ObsidianoxProcessor& processorToUse, int showMode, float scale, bool onDesktop)
    : processor(processorToUse)
{
    if (showMode >= 0)
        processor.showMode.store(showMode);
    processor.setViewScale(scale);
    editor.reset(processor.createEditor());
    rack = dynamic_cast<ObsidianoxEditor*>(editor.get());
    // A constructor cannot use the ASSERT macros, which return from the function, so a wrong
    // editor type is only recorded here.
    EXPECT_NE(rack, nullptr);
    if (onDesktop && editor != nullptr)
    {
        // Installed before the window exists, so it already covers the errors that creating the
        // window may raise.
        installLenientXErrorHandler();
        editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible(true);
    }
    pumpMessages();
}

OpenRack::~OpenRack()
{
    close();
}

void OpenRack::close()
{
    // Makes a second call harmless: a test may close the editor itself and the destructor closes
    // it again.
    if (editor == nullptr)
        return;
    // The processor is told while the editor still exists. The raw pointer is cleared with the
    // editor it points into, and the final pump runs whatever the closed editor left queued.
    processor.editorBeingDeleted(editor.get());
    editor.reset();
    rack = nullptr;
    pumpMessages();
}

// The reference lasts only until the next view switch or close; fetch it again after either.
Panel& OpenRack::panel() const
{
    auto* panel = rack->getRackControlPanel();
    if (panel == nullptr)
        throw std::runtime_error("no rack control panel");
    return *panel;
}

juce::RangedAudioParameter& parameter(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
            ranged != nullptr && ranged->getParameterID() == id)
            return *ranged;
    throw std::runtime_error(("no parameter " + id).toStdString());
}

void setPlain(juce::AudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto& p = parameter(processor, id);
    // Takes units of the parameter's range: on a linear range of 0 to 10, a plain 5 is sent as
    // 0.5.
    p.setValueNotifyingHost(p.convertTo0to1(plainValue));
}

Panel::SectionLamp* lampSlotOf(Panel& panel, const juce::String& parameterId)
{
    // A slot without a parameter fails the cast and is passed over, so a lamp the view lacks ends
    // in null.
    for (auto* slot : { &panel.gateLamp, &panel.overdriveLamp, &panel.boosterLamp, &panel.ampLamp, &panel.cabLamp,
             &panel.cabStereoLamp, &panel.cabPhase1Lamp, &panel.cabPhase2Lamp, &panel.chorusLamp, &panel.reverbLamp })
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(slot->parameter);
            ranged != nullptr && ranged->getParameterID() == parameterId)
            return slot;
    return nullptr;
}

cmn::ParamControlBase* findControl(Panel& panel, const juce::String& parameterId, const juce::String& kind)
{
    // Lamps, the display and the disabler are found through the panel's own members, the last two
    // under "cab_on" alone.
    if (kind == "lamp")
    {
        auto* slot = lampSlotOf(panel, parameterId);
        return slot != nullptr ? slot->lamp : nullptr;
    }
    if (kind == "display")
        return parameterId == "cab_on" ? panel.cabDisplay : nullptr;
    if (kind == "disabler")
        return parameterId == "cab_on" ? panel.cabChannelDisabler : nullptr;

    for (int i = 0; i < panel.getNumControls(); ++i)
    {
        auto* control = panel.getControl(i);
        // Type and id must both match, because one parameter can have controls of several kinds.
        // An unknown kind matches nothing and ends in null.
        if (kind == "knob")
            if (auto* knob = dynamic_cast<cmn::ParamRotaryKnob*>(control);
                knob != nullptr && knob->getParamId() == parameterId)
                return knob;
        if (kind == "switch")
            if (auto* s = dynamic_cast<cmn::ParamSwitch*>(control); s != nullptr && s->getParamId() == parameterId)
                return s;
        if (kind == "choice")
            if (auto* c = dynamic_cast<cmn::ParamChoice*>(control); c != nullptr && c->getParamId() == parameterId)
                return c;
    }
    return nullptr;
}

int shownImageId(const cmn::ParamControlBase* control)
{
    if (control == nullptr || control->getStrip() == nullptr)
        return -1;
    const auto* strip = control->getStrip();
    const auto* image = strip->getImage(strip->getCurrentImage());
    return image != nullptr ? static_cast<int>(image->getId()) : -1;
}
}
