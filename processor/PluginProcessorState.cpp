/*
 * Turns the processor's live settings into XML and back, in two layouts. A host session is a
 * "state" element with four children in a fixed order: the parameters in plain units, the editor
 * and other settings, then slot A and slot B. The slots use the second layout, one attribute per
 * parameter id holding the normalised value, plus a uid. Slot access goes through slotLock, while
 * clearing the undo history and reading view settings belong to the message thread, so a restore
 * on another thread posts that work with runOnMessageThread.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

#include "dsp/ApproximatelyEqual.h"
#include "state/SettingsFile.h"

namespace cmn
{
namespace
{
// Shared by the slot comparison and the session restore, so both agree on what counts as an
// unchanged value.
bool sameNormalisedValue(float a, float b)
{
    return obx::dsp::approximatelyEqual(a, b);
}

// A normalised value from a parameter attribute: nothing for a missing or non-finite one,
// otherwise clamped to 0..1.
std::optional<float> normalisedAttribute(const juce::XmlElement& element, const juce::String& name)
{
    // JUCE reads a missing attribute as 0.0, so without this test an absent parameter would look
    // like one set to its minimum.
    if (! element.hasAttribute(name))
        return std::nullopt;
    const auto value = static_cast<float>(element.getDoubleAttribute(name));
    // This comes before the clamp because jlimit lets NaN through, its comparisons being false,
    // and would turn an infinity into a plausible 0 or 1.
    if (! std::isfinite(value))
        return std::nullopt;
    return juce::jlimit(0.0f, 1.0f, value);
}
}

void PluginProcessor::flushParameterState()
{
    parameters.copyState();
}

void PluginProcessor::writeParametersToXml(juce::XmlElement& element)
{
    for (auto* parameter : parametersInOrder)
        element.setAttribute(parameter->getParameterID(), static_cast<double>(parameter->getValue()));
    element.setAttribute("uid", getCurrentPresetUid());
}

void PluginProcessor::readParametersFromXml(const juce::XmlElement& element)
{
    for (auto* parameter : parametersInOrder)
    {
        // A missing or non-finite attribute falls back to the parameter's current value, which is
        // then sent to the host all the same.
        const auto value = normalisedAttribute(element, parameter->getParameterID()).value_or(parameter->getValue());
        parameter->setValueNotifyingHost(value);
    }

    const auto uid = element.getStringAttribute("uid");
    // Content without a uid leaves the current preset uid in place.
    if (uid.isNotEmpty())
        setCurrentPresetUid(uid);
}

// Compares parameter values only, not the uid. A single missing attribute already counts as a
// difference.
bool PluginProcessor::parametersMatchXml(const juce::XmlElement& element)
{
    for (auto* parameter : parametersInOrder)
    {
        const auto& id = parameter->getParameterID();
        if (! element.hasAttribute(id))
            return false;

        const auto stored = static_cast<float>(element.getDoubleAttribute(id));
        const auto current = parameter->getValue();
        // The tolerance applies to finite numbers only. Otherwise the comparison is exact: equal
        // infinities match, and NaN matches nothing, not even NaN.
        const bool equal = std::isfinite(stored) && std::isfinite(current) ? sameNormalisedValue(stored, current)
                                                                           : stored == current;
        if (! equal)
            return false;
    }
    return true;
}

const juce::XmlElement* PluginProcessor::getDefaultStateXml()
{
    return &defaultState;
}

std::unique_ptr<juce::XmlElement> PluginProcessor::createParameterStateXml() const
{
    // Written from the parameters themselves rather than by flushing the tree: the flush records
    // into the undo history, which belongs to the message thread, and hosts save from others.
    auto params = std::make_unique<juce::XmlElement>("params");
    for (const auto& [id, value] : parameterTreeOrder)
    {
        auto* child = params->createNewChildElement("PARAM");
        child->setAttribute("id", id);
        // Plain units, which restoreParameterState converts back with the parameter's own range.
        child->setAttribute("value", static_cast<double>(value->load()));
    }
    return params;
}

// Children with an unknown id or no value are skipped, and a parameter that no child names keeps
// its setting.
void PluginProcessor::restoreParameterState(const juce::XmlElement& params)
{
    for (const auto* child : params.getChildIterator())
    {
        auto* parameter = parameters.getParameter(child->getStringAttribute("id"));
        if (parameter == nullptr || ! child->hasAttribute("value"))
            continue;

        // Host data: a value that is no number is skipped, others end up within the range.
        const auto plain = static_cast<float>(child->getDoubleAttribute("value"));
        if (! std::isfinite(plain))
            continue;
        // For a parameter running from -18 to 18, a stored 9 becomes (9 + 18) / 36 = 0.75.
        const auto normalised = juce::jlimit(0.0f, 1.0f, parameter->convertTo0to1(plain));
        // A value the parameter already has is not sent, so the host hears only of real changes.
        if (! std::isfinite(normalised) || sameNormalisedValue(normalised, parameter->getValue()))
            continue;
        parameter->setValueNotifyingHost(normalised);
    }
}

void PluginProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // setStateInformation finds the children by position, not by tag name, so the order in which
    // they are added below is part of the format.
    juce::XmlElement root("state");
    root.addChildElement(createParameterStateXml().release());

    // An invalid tree yields no XML. An empty element then takes its place, so that the slots keep
    // positions 2 and 3.
    auto other = otherState.copyState().createXml();
    if (other == nullptr)
        other = std::make_unique<juce::XmlElement>("otherState");
    other->setAttribute("preset_uid", getCurrentPresetUid());
    other->setAttribute("wnd.x", editorWidth.load());
    other->setAttribute("wnd.y", editorHeight.load());
    other->setAttribute("ctrl.x", static_cast<double>(controlPanelX.load()));
    other->setAttribute("ctrl.y", static_cast<double>(controlPanelY.load()));
    other->setAttribute("view_mode", viewMode.load());
    other->setAttribute("view_scale", static_cast<double>(viewScale.load()));
    other->setAttribute("b_state", static_cast<int>(activeStateIndex.load()));
    // The hook runs after the common attributes are written, so it can add its own or replace one
    // of them.
    if (saveStateHook)
        saveStateHook(*other);
    root.addChildElement(other.release());

    {
        // One lock spans both copies, so no slot write can fall between them.
        const juce::ScopedLock scopedLock(slotLock);
        root.addChildElement(new juce::XmlElement(stateA));
        root.addChildElement(new juce::XmlElement(stateB));
    }

    copyXmlToBinary(root, destData);
}

void PluginProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary(data, sizeInBytes);
    // Data that does not decode to a "state" element is dropped before anything has been changed.
    if (xml == nullptr || xml->getTagName() != "state")
        return;

    // The undo history belongs to the message thread; from another thread it is cleared there.
    const bool messageThread = onMessageThread();
    if (messageThread)
        undoManager.clearUndoHistory();

    if (const auto* params = xml->getChildElement(0))
        restoreParameterState(*params);
    if (auto* other = xml->getChildElement(1))
        restoreOtherState(*other);
    // The slots come after the parameters, so the stored contents replace whatever was written to
    // a slot while the parameters were being restored.
    if (const auto* slot = xml->getChildElement(2))
        setSlot(0, *slot);
    if (const auto* slot = xml->getChildElement(3))
        setSlot(1, *slot);

    if (messageThread)
    {
        // The flush records into the undo history, so the history has to be cleared once more
        // after it, or the restore itself could be undone.
        flushParameterState();
        undoManager.clearUndoHistory();
    }
    else
    {
        runOnMessageThread(undoClearPending);
    }
}

void PluginProcessor::restoreOtherState(juce::XmlElement& other)
{
    // Unlike readParametersFromXml, this passes on an empty uid when the attribute is missing.
    setCurrentPresetUid(other.getStringAttribute("preset_uid"));

    // The stored editor size is used only as a usable pair; host data outside what the editor
    // can show is clamped.
    auto width = other.getIntAttribute("wnd.x", -1);
    auto height = other.getIntAttribute("wnd.y", -1);
    // With a width of 800 and no height, both become -1, which the rack's createEditor takes as a
    // request for its default size.
    if (width <= 0 || height <= 0)
        width = height = -1;
    else
    {
        width = juce::jlimit(minEditorSize, maxEditorSize, width);
        height = juce::jlimit(minEditorSize, maxEditorSize, height);
    }
    setEditorSize(width, height);

    const auto panelX = static_cast<float>(other.getDoubleAttribute("ctrl.x", controlPanelX.load()));
    const auto panelY = static_cast<float>(other.getDoubleAttribute("ctrl.y", controlPanelY.load()));
    setControlPanelPosition(
        std::isfinite(panelX) ? panelX : controlPanelX.load(), std::isfinite(panelY) ? panelY : controlPanelY.load());

    // Host data: a view the editor cannot show is clamped to the nearest one it can.
    const bool messageThread = onMessageThread();
    if (other.hasAttribute("view_mode"))
        setViewMode(juce::jlimit(minViewMode, maxViewMode, other.getIntAttribute("view_mode")));
    else if (messageThread)
        setViewMode(viewModeFromSettings());
    else
        runOnMessageThread(viewModeFromSettingsPending);

    const auto scale = static_cast<float>(other.getDoubleAttribute("view_scale", -1.0));
    // A missing scale reads as -1, so it takes the same path as zero, negative and non-finite
    // ones: the scale comes from the settings.
    if (std::isfinite(scale) && scale > 0.0f)
        setViewScale(juce::jlimit(minViewScale, maxViewScale, scale));
    else if (messageThread)
        setViewScale(viewScaleFromSettings());
    else
        runOnMessageThread(viewScaleFromSettingsPending);

    activeStateIndex.store(other.getBoolAttribute("b_state") ? 1 : 0);

    if (loadStateHook)
        loadStateHook(other);
}

// Replaces the slot's whole content with a copy. An index other than 1 means slot A, here and in
// copySlot.
void PluginProcessor::setSlot(int index, const juce::XmlElement& content)
{
    const juce::ScopedLock scopedLock(slotLock);
    (index == 1 ? stateB : stateA) = content;
}

// The caller gets its own copy, made under the lock, and can read it afterwards without holding
// slotLock.
std::unique_ptr<juce::XmlElement> PluginProcessor::copySlot(int index) const
{
    const juce::ScopedLock scopedLock(slotLock);
    return std::make_unique<juce::XmlElement>(index == 1 ? stateB : stateA);
}

void PluginProcessor::writeParameterToActiveSlot(
    const juce::String& parameterId, const juce::RangedAudioParameter& parameter)
{
    const juce::ScopedLock scopedLock(slotLock);
    // The parameter's own value, also between a switch's steps (a host may hand one 0.73): the
    // slot then matches the live setting, which the preset manager compares it with.
    (activeStateIndex.load() == 1 ? stateB : stateA)
        .setAttribute(parameterId, static_cast<double>(parameter.getValue()));
}

void PluginProcessor::storeParametersInActiveSlot()
{
    // The values are gathered in a temporary element before the lock is taken, which keeps the
    // parameter and uid reads outside it. The attributes are then merged, so others already in the
    // slot survive.
    juce::XmlElement live("ab_state");
    writeParametersToXml(live);

    const juce::ScopedLock scopedLock(slotLock);
    auto& slot = activeStateIndex.load() == 1 ? stateB : stateA;
    for (int i = 0; i < live.getNumAttributes(); ++i)
        slot.setAttribute(live.getAttributeName(i), live.getAttributeValue(i));
}
}
