#pragma once

#include "editor/product/ObsidianoxEditor.h"
#include "editor/rack/RackCabControls.h"
#include "editor/rack/RackPanels.h"
#include "processor/ObsidianoxProcessor.h"
#include "support/MessagePump.h"
#include "support/WindowCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace obx::test
{
using Panel = cmn::RackEditor::RackCtrlPanel;

// The product's editor opened as a host opens it: the processor's createEditor (stored size,
// view built at the stored scale), optionally in a window of its own.
struct OpenRack
{
    // A negative show mode opens the view the processor holds.
    OpenRack(ObsidianoxProcessor& processor, int showMode = 0, float scale = 1.0f, bool onDesktop = false);
    ~OpenRack();

    // Closes the editor as a host does.
    void close();

    ObsidianoxEditor& operator*() const { return *rack; }
    ObsidianoxEditor* operator->() const { return rack; }
    Panel& panel() const;

    ObsidianoxProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    ObsidianoxEditor* rack = nullptr;
};

// Sets a parameter from its plain value, as a host does (listeners are told at once).
void setPlain(juce::AudioProcessor& processor, const juce::String& id, float plainValue);
juce::RangedAudioParameter& parameter(juce::AudioProcessor& processor, const juce::String& id);

// The control a view holds for a parameter, by the art's kind of control (knob, switch, lamp,
// choice, display, disabler); null when the view has none.
cmn::ParamControlBase* findControl(Panel& panel, const juce::String& parameterId, const juce::String& kind);
// The lamp slot of a section switch, or null.
Panel::SectionLamp* lampSlotOf(Panel& panel, const juce::String& parameterId);

// The resource id of the image a control's strip shows now (-1 without one).
int shownImageId(const cmn::ParamControlBase* control);
}
