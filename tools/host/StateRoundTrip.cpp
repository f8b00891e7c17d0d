/*
 * Checks that a plug-in's state survives saving and loading. The state of the source goes into a
 * new instance, then the parameters of both are compared pairwise by index, and last the new
 * instance saves again for a byte comparison. The report is filled along the way, so an early
 * return still carries the state size and an error text if one was set.
 */
#include "tools/host/StateRoundTrip.h"

#include "tools/host/ParameterTools.h"

#include <cmath>

namespace obx::host
{
StateRoundTripReport roundTripState(PluginLoader& loader, const juce::PluginDescription& description,
    juce::AudioPluginInstance& source, double sampleRate, int blockSize, float tolerance)
{
    StateRoundTripReport report;
    juce::MemoryBlock saved;
    source.getStateInformation(saved);
    report.stateBytes = saved.getSize();

    auto fresh = loader.createInstance(description, sampleRate, blockSize, report.error);
    if (fresh == nullptr)
        return report;
    fresh->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));

    const auto& before = source.getParameters();
    const auto& after = fresh->getParameters();
    // Parameters are paired by index, so unequal counts leave nothing sensible to compare.
    if (before.size() != after.size())
    {
        report.error = "the fresh instance has " + juce::String(after.size()) + " parameters, the first "
                       + juce::String(before.size());
        return report;
    }
    for (int i = 0; i < before.size(); ++i)
    {
        // A discrete parameter compares by the step it stands on. A plug-in may also snap a value
        // to steps it does not publish (VST2 publishes none): the same value text then counts.
        const float expected = quantiseToSteps(*before[i], before[i]->getValue());
        const float actual = quantiseToSteps(*after[i], after[i]->getValue());
        const auto expectedText = before[i]->getCurrentValueAsText();
        // Two empty texts prove nothing, so they do not count as the same.
        const bool sameText = expectedText.isNotEmpty() && expectedText == after[i]->getCurrentValueAsText();
        ++report.parametersCompared;
        // With the default tolerance, 0.5 against 0.50005 passes. 0.5 against 0.503 passes only if
        // both show the same text, such as "50 %".
        if (std::abs(expected - actual) > tolerance && ! sameText)
            report.mismatches.push_back("#" + juce::String(i) + " " + before[i]->getName(64) + " (id "
                                        + parameterId(*before[i]) + "): saved " + juce::String(expected, 6)
                                        + ", restored " + juce::String(actual, 6));
    }

    juce::MemoryBlock savedAgain;
    fresh->getStateInformation(savedAgain);
    // Kept apart from the mismatches: different bytes alone do not make parametersMatch fail.
    report.identicalBytes = savedAgain == saved;
    return report;
}
}
