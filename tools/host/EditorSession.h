#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <mutex>
#include <vector>

namespace obx::host
{
// One attribute of an element of a plug-in's XML state ("ELEMENT.ATTRIBUTE=VALUE"), as a host
// that restores a saved session hands it back.
struct StateAttribute
{
    juce::String element;
    juce::String attribute;
    juce::String value;
};

bool parseStateAttribute(const juce::String& text, bool withValue, StateAttribute& result);

// Sets the attributes in the instance's own state (JUCE's binary XML inside the host blob) and
// restores the instance from it; an error text when the state is no such XML or lacks an element.
juce::String setStateAttributes(juce::AudioPluginInstance& plugin, const std::vector<StateAttribute>& attributes);

// The attribute's value in the instance's state now; empty when it has none.
juce::String getStateAttribute(juce::AudioPluginInstance& plugin, const StateAttribute& attribute);

// A pointer action at editor pixels: a click (left or right) or a left-button drag.
struct PointerAction
{
    enum class Kind
    {
        click,
        rightClick,
        drag
    };
    Kind kind = Kind::click;
    juce::Point<int> from, to;
};

// "X,Y" for clicks, "X1,Y1,X2,Y2" for drags.
bool parsePointerAction(const juce::String& text, PointerAction::Kind kind, PointerAction& result);

// Sends the action to the X server as real input (XTest) at the editor's place on the screen,
// letting the message loop run between the events; false when XTest is unavailable.
bool sendPointerAction(juce::Component& editor, const PointerAction& action);

// What the host hears from the parameters while the editor is open: gesture begins and ends and
// the last value of each parameter that moved. Calls may come on any thread.
class ParameterLog : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterLog(juce::AudioProcessor& processor);
    ~ParameterLog() override;

    // One line per parameter that moved: "parameter ID (NAME) = VALUE (TEXT), gestures B begun, E ended".
    void print(std::ostream& out) const;

    struct GestureTotals
    {
        int begun = 0, ended = 0;
    };
    GestureTotals totals() const;

    // Lets the message loop run until a gesture begun after `before` was seen and every begun
    // gesture has ended, or until the time-out; false on time-out. A drag reaches the plug-in only
    // when its message thread gets to it, which on a loaded machine can take any time.
    bool waitForGesturesAfter(GestureTotals before, int timeoutMs) const;

private:
    struct Entry
    {
        float value = 0.0f;
        bool moved = false;
        int begun = 0, ended = 0;
    };

    void parameterValueChanged(int index, float value) override;
    void parameterGestureChanged(int index, bool starting) override;

    juce::AudioProcessor& processor;
    mutable std::mutex lock;
    std::map<int, Entry> entries;
};
}
