/*
 * Acts on a plug-in and its open editor from the host's side: it edits XML state, sends X11
 * pointer input and records what the parameters report. The state functions take the plug-in's
 * layer out of the host blob as XML, and a change goes back through the same blob. Sending input
 * and waiting for gestures both run the JUCE message loop, so they belong on the message thread.
 * ParameterLog's counts tell a caller when input has taken effect: take totals before the action,
 * then wait for gestures after them.
 */
#include "tools/host/EditorSession.h"

#include "tools/host/HostStateChunk.h"
#include "tools/host/ParameterTools.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <memory>
#include <ostream>

namespace obx::host
{
namespace
{
// hostBlob is an output too, since setStateAttributes needs the whole blob to put the layer back.
// The result is null when the layer cannot be extracted or is not JUCE's binary XML.
std::unique_ptr<juce::XmlElement> pluginStateXml(juce::AudioPluginInstance& plugin, juce::MemoryBlock& hostBlob)
{
    plugin.getStateInformation(hostBlob);
    juce::MemoryBlock part;
    if (! HostStateChunk::extract(hostBlob, HostStateChunk::Layer::plugin, part))
        return {};
    return juce::AudioProcessor::getXmlFromBinary(part.getData(), static_cast<int>(part.getSize()));
}

// Looks at the root and its direct children, not deeper; among children of the same name the first
// one wins.
juce::XmlElement* findElement(juce::XmlElement& root, const juce::String& name)
{
    if (root.hasTagName(name))
        return &root;
    return root.getChildByName(name);
}

void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}
}

// Splits at the first "=" and at the first "." before it, so the value may contain both:
// "A.b=x=1.5" gives element A, attribute b and value "x=1.5". The value is not trimmed and may be
// empty.
bool parseStateAttribute(const juce::String& text, bool withValue, StateAttribute& result)
{
    const auto path = withValue ? text.upToFirstOccurrenceOf("=", false, false) : text;
    if (withValue && ! text.containsChar('='))
        return false;
    result.element = path.upToFirstOccurrenceOf(".", false, false).trim();
    result.attribute = path.fromFirstOccurrenceOf(".", false, false).trim();
    result.value = withValue ? text.fromFirstOccurrenceOf("=", false, false) : juce::String();
    return result.element.isNotEmpty() && result.attribute.isNotEmpty()
           && juce::XmlElement::isValidXmlName(result.element) && juce::XmlElement::isValidXmlName(result.attribute);
}

juce::String setStateAttributes(juce::AudioPluginInstance& plugin, const std::vector<StateAttribute>& attributes)
{
    if (attributes.empty())
        return {};
    juce::MemoryBlock hostBlob;
    auto xml = pluginStateXml(plugin, hostBlob);
    if (xml == nullptr)
        return "the plug-in's state is no XML state the host can edit";
    // The edits go into a parsed copy, so a missing element returns before the plug-in has
    // received any of them.
    for (const auto& a : attributes)
    {
        auto* element = findElement(*xml, a.element);
        if (element == nullptr)
            return "the plug-in's state has no element " + a.element;
        element->setAttribute(a.attribute, a.value);
    }
    juce::MemoryBlock part;
    juce::AudioProcessor::copyXmlToBinary(*xml, part);
    const auto blob = HostStateChunk::replace(hostBlob, HostStateChunk::Layer::plugin, part);
    plugin.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    return {};
}

juce::String getStateAttribute(juce::AudioPluginInstance& plugin, const StateAttribute& attribute)
{
    juce::MemoryBlock hostBlob;
    auto xml = pluginStateXml(plugin, hostBlob);
    if (xml == nullptr)
        return {};
    auto* element = findElement(*xml, attribute.element);
    return element != nullptr ? element->getStringAttribute(attribute.attribute) : juce::String();
}

bool parsePointerAction(const juce::String& text, PointerAction::Kind kind, PointerAction& result)
{
    const auto items = juce::StringArray::fromTokens(text, ",", "");
    const auto wanted = kind == PointerAction::Kind::drag ? 4 : 2;
    if (items.size() != wanted)
        return false;
    int values[4] {};
    for (int i = 0; i < wanted; ++i)
    {
        const auto item = items[i].trim();
        // Digits only, so signs and decimals are refused, and at most five of them, so the value
        // fits an int. Spaces around a number are fine: "10, 20" parses.
        if (item.isEmpty() || ! item.containsOnly("0123456789") || item.length() > 5)
            return false;
        values[i] = item.getIntValue();
    }
    // Written only after every number has passed, so a failed parse leaves result alone.
    result.kind = kind;
    result.from = { values[0], values[1] };
    result.to = kind == PointerAction::Kind::drag ? juce::Point<int>(values[2], values[3]) : result.from;
    return true;
}

bool sendPointerAction(juce::Component& editor, const PointerAction& action)
{
    // A connection of its own, apart from the one JUCE uses, closed on every return.
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    int event = 0, error = 0, major = 0, minor = 0;
    if (display == nullptr || ! XTestQueryExtension(display.get(), &event, &error, &major, &minor))
        return false;

    const auto screen = DefaultScreen(display.get());
    const auto moveTo = [&](juce::Point<int> local) {
        // Converted anew for each move, so an editor window that shifts during a drag is still
        // followed.
        const auto p = editor.localPointToGlobal(local);
        XTestFakeMotionEvent(display.get(), screen, p.x, p.y, CurrentTime);
        // Without the sync the request could sit in Xlib's buffer while the message loop runs with
        // nothing to handle.
        XSync(display.get(), False);
        pump(30);
    };
    const auto button = [&](unsigned int which, bool down) {
        XTestFakeButtonEvent(display.get(), which, down ? True : False, CurrentTime);
        XSync(display.get(), False);
        pump(60);
    };

    // X numbers the left button 1 and the right button 3.
    const unsigned int which = action.kind == PointerAction::Kind::rightClick ? 3u : 1u;
    moveTo(action.from);
    button(which, true);
    if (action.kind == PointerAction::Kind::drag)
    {
        // In steps, as a hand moves: controls follow the motion, not a jump.
        constexpr int steps = 12;
        // Multiplying before dividing keeps short drags moving in whole pixels: 6 pixels divided
        // by 12 first would be 0. The last step lands exactly on the end point.
        for (int i = 1; i <= steps; ++i)
            moveTo(action.from + (action.to - action.from) * i / steps);
    }
    button(which, false);
    pump(200);
    return true;
}

// The processor must outlive the log, whose destructor goes through the parameters again to
// unregister.
ParameterLog::ParameterLog(juce::AudioProcessor& p) : processor(p)
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener(this);
}

ParameterLog::~ParameterLog()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener(this);
}

void ParameterLog::parameterValueChanged(int index, float value)
{
    const std::lock_guard<std::mutex> guard(lock);
    auto& entry = entries[index];
    entry.value = value;
    entry.moved = true;
}

// A gesture without a value change also creates an entry, which print then marks as unmoved.
void ParameterLog::parameterGestureChanged(int index, bool starting)
{
    const std::lock_guard<std::mutex> guard(lock);
    auto& entry = entries[index];
    ++(starting ? entry.begun : entry.ended);
}

ParameterLog::GestureTotals ParameterLog::totals() const
{
    const std::lock_guard<std::mutex> guard(lock);
    GestureTotals result;
    for (const auto& [index, entry] : entries)
    {
        result.begun += entry.begun;
        result.ended += entry.ended;
    }
    return result;
}

// Compares sums over all parameters: after 3 begun and 3 ended, 4 and 3 keeps waiting while 4 and
// 4 returns true.
bool ParameterLog::waitForGesturesAfter(GestureTotals before, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    for (;;)
    {
        // totals releases the lock before pump runs; holding it there would deadlock when a
        // dispatched message changes a parameter on this thread.
        const auto now = totals();
        if (now.begun > before.begun && now.ended >= now.begun)
            return true;
        // Tested after the counts, so even a time-out of 0 looks once.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        pump(20);
    }
}

void ParameterLog::print(std::ostream& out) const
{
    const std::lock_guard<std::mutex> guard(lock);
    const auto& parameters = processor.getParameters();
    for (const auto& [index, entry] : entries)
    {
        // JUCE's Array returns null for an index out of range, which the check below skips.
        auto* parameter = parameters[index];
        if (parameter == nullptr)
            continue;
        // Value and text are read from the parameter at print time, not from the logged entry.
        out << "parameter " << parameterId(*parameter) << " (" << parameter->getName(1024)
            << ") = " << juce::String(parameter->getValue(), 4) << " (" << parameter->getCurrentValueAsText() << ")"
            << (entry.moved ? "" : " unmoved") << ", gestures " << entry.begun << " begun, " << entry.ended
            << " ended\n";
    }
}
}
