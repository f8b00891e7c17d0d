/*
 * Turns command-line texts into parameter changes and lists a plug-in's parameters. A text split
 * by parseParameterSetting goes to applyParameterSettings, which finds the parameter by its key
 * and sets a normalised value. parameterId serves both lookup and listing, so a printed id works
 * as a key unless it starts with '#'.
 */
#include "tools/host/ParameterTools.h"

#include <cmath>

namespace obx::host
{
bool parseParameterSetting(const juce::String& text, bool asText, ParameterSetting& result)
{
    // The first '=' splits, so "mode=a=b" has the value "a=b". The test below covers both a
    // missing '=' (-1) and an empty key (0).
    const int equals = text.indexOfChar('=');
    if (equals <= 0)
        return false;
    result.key = text.substring(0, equals).trim();
    result.value = text.substring(equals + 1);
    result.asText = asText;
    return result.key.isNotEmpty();
}

juce::String parameterId(const juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*>(&parameter))
        return hosted->getParameterID();
    return juce::String(parameter.getParameterIndex());
}

juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& processor, const juce::String& key)
{
    const auto& parameters = processor.getParameters();
    // A '#' key is an index and nothing else: it never falls through to ids or names. The array
    // gives null for an index past its end.
    if (key.startsWithChar('#'))
    {
        const auto indexText = key.substring(1);
        if (indexText.containsOnly("0123456789") && indexText.isNotEmpty())
            return parameters[indexText.getIntValue()];
        return nullptr;
    }
    // All ids are tried, case-sensitively, before any name, so an id wins over another parameter's
    // equal name. Among duplicates the first one counts.
    for (auto* p : parameters)
        if (parameterId(*p) == key)
            return p;
    for (auto* p : parameters)
        if (p->getName(1024).equalsIgnoreCase(key))
            return p;
    return nullptr;
}

// Settings before the failing one stay applied.
juce::String applyParameterSettings(juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings)
{
    for (const auto& s : settings)
    {
        auto* parameter = findParameter(processor, s.key);
        if (parameter == nullptr)
            return "no parameter \"" + s.key + "\"";

        float value = 0.0f;
        if (s.asText)
        {
            value = parameter->getValueForText(s.value);
        }
        else
        {
            const auto trimmed = s.value.trim();
            // getFloatValue turns words into 0, so they are refused first; "1e-1" passes as 0.1.
            if (trimmed.isEmpty() || ! trimmed.containsOnly("0123456789.-+eE"))
                return "not a normalised value: " + s.key + "=" + s.value;
            value = trimmed.getFloatValue();
        }
        // A parameter's text parser may return NaN, which both comparisons would let through;
        // isfinite stops it.
        if (! std::isfinite(value) || value < 0.0f || value > 1.0f)
            return "value out of 0..1 for " + s.key + ": " + s.value;
        parameter->setValueNotifyingHost(value);
    }
    return {};
}

float quantiseToSteps(const juce::AudioProcessorParameter& parameter, float value)
{
    const int steps = parameter.getNumSteps();
    if (! (parameter.isDiscrete() || parameter.isBoolean()) || steps < 2
        || steps == juce::AudioProcessor::getDefaultNumParameterSteps())
        return value;
    // 5 steps have 4 gaps: 0.6 * 4 = 2.4 rounds to 2 and gives 0.5. A single step would divide by
    // zero, hence the test above.
    const float last = static_cast<float>(steps - 1);
    return std::round(value * last) / last;
}

// Draws follow the parameter order and skipped parameters use none, so a generator in the same
// state repeats the values on the same plug-in.
void randomiseParameters(juce::AudioProcessor& processor, juce::Random& random)
{
    for (auto* p : processor.getParameters())
        if (p->isAutomatable())
            p->setValueNotifyingHost(quantiseToSteps(*p, random.nextFloat()));
}

namespace
{
juce::String quoted(const juce::String& s)
{
    return "\"" + s + "\"";
}
}

void printParameters(juce::AudioProcessor& processor, std::ostream& out)
{
    const auto& parameters = processor.getParameters();
    out << parameters.size() << " parameters\n";
    for (auto* p : parameters)
    {
        const int steps = p->getNumSteps();
        const bool discrete = p->isDiscrete() || p->isBoolean();
        juce::String line;
        line << juce::String(p->getParameterIndex()).paddedLeft(' ', 3) << "  id=" << parameterId(*p)
             << "  name=" << quoted(p->getName(1024));
        if (p->getLabel().isNotEmpty())
            line << "  label=" << quoted(p->getLabel());
        line << "  steps="
             << (steps == juce::AudioProcessor::getDefaultNumParameterSteps() ? juce::String("continuous")
                                                                              : juce::String(steps))
             << (p->isBoolean() ? "  boolean" : "") << (p->isAutomatable() ? "" : "  not-automatable")
             << "\n       default=" << juce::String(p->getDefaultValue(), 6) << " "
             << quoted(p->getText(p->getDefaultValue(), 1024)) << "  value=" << juce::String(p->getValue(), 6) << " "
             << quoted(p->getCurrentValueAsText()) << "\n       texts:";

        // 3 steps print at 0, 0.5 and 1. More than 32 steps get five points at the quarters, like
        // a continuous range. Having at least 2 points keeps the divisor below above zero.
        const int points = discrete && steps >= 2 && steps <= 32 ? steps : 5;
        for (int i = 0; i < points; ++i)
        {
            const float v = static_cast<float>(i) / static_cast<float>(points - 1);
            line << " " << juce::String(v, 3) << "=" << quoted(p->getText(v, 1024));
        }
        out << line << "\n";
    }
}
}
