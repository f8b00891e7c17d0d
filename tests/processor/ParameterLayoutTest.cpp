/*
 * Pins what a host sees of the parameters: their order, identifiers, names, defaults and flags,
 * and the texts shown for their values. Saved automation and sessions depend on these, so a
 * failure here usually means a compatibility break rather than a cosmetic change. The tests build
 * a new processor and read it without changing it, so current values equal the defaults. The last
 * test calls the number formatter directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "processor/ObsidianoxProcessor.h"
#include "processor/ProductParameters.h"

namespace
{
juce::RangedAudioParameter& parameterAt(ObsidianoxProcessor& processor, int index)
{
    // The index must be valid and the parameter a RangedAudioParameter, because the cast result is
    // dereferenced without a check.
    return *dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
}
}

TEST(ParameterLayout, HostSeesFiftyFourParametersInAutomationOrder)
{
    ObsidianoxProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), 54);

    struct Row
    {
        int index;
        const char* id;
        const char* name;
        const char* label;
        // In the parameter's own units, not normalised: 12000 for a high cut, or the step number
        // for a choice.
        float plainDefault;
        juce::AudioProcessorParameter::Category category;
        bool automatable;
    };
    const auto generic = juce::AudioProcessorParameter::genericParameter;
    // A selection of the 54 parameters. The first four have an empty label; the listed ones from
    // index 4 on repeat their name as the label. Among these rows only the two microphone choices
    // are closed to automation.
    const Row rows[] = {
        { 0, "in_level", "Input", "", std::exp(-0.3f), juce::AudioProcessorParameter::inputGain, true },
        { 1, "bypass", "Bypass", "", 0.0f, generic, true },
        { 2, "out_level", "Output", "", std::exp(-0.3f), juce::AudioProcessorParameter::outputGain, true },
        { 3, "in_mode", "InputMode", "", 3.0f, generic, true },
        { 4, "ngate_on", "NoiseGate On/Off", "NoiseGate On/Off", 0.0f, generic, true },
        { 12, "amp_red", "Amp Red Channel", "Amp Red Channel", 0.0f, generic, true },
        { 13, "amp_on", "Amp On/Off", "Amp On/Off", 1.0f, generic, true },
        { 19, "amp_master", "Power amp gain", "Power amp gain", 5.0f, generic, true },
        { 20, "amp_level", "Amp Level (dB)", "Amp Level (dB)", 0.0f, generic, true },
        { 22, "cab_stereo", "Cab Stereo", "Cab Stereo", 1.0f, generic, true },
        { 23, "cab_mic1", "Cab Left Mic", "Cab Left Mic", 0.0f, generic, false },
        { 25, "cab_mic1_distance", "Left Speaker Mic Distance", "Left Speaker Mic Distance", 15.0f, generic, true },
        { 29, "cab_hicut1", "Left Speaker HiCut", "Left Speaker HiCut", 12000.0f, generic, true },
        { 32, "cab_mic2", "Cab Right Mic", "Cab Right Mic", 1.0f, generic, false },
        { 34, "cab_distance2", "Right Speaker Mic Distance", "Right Speaker Mic Distance", 21.0f, generic, true },
        { 43, "chorus_speed", "Chorus Speed", "Chorus Speed", 1.8f, generic, true },
        { 50, "reverb_low_damp", "Reverb Low Damping", "Reverb Low Damping", 4.6f, generic, true },
        { 53, "reverb_drywet", "Reverb DryWet", "Reverb DryWet", 5.5f, generic, true },
    };

    for (const auto& row : rows)
    {
        auto& parameter = parameterAt(processor, row.index);
        EXPECT_EQ(parameter.getParameterID(), row.id) << row.index;
        EXPECT_EQ(parameter.getName(100), row.name) << row.id;
        EXPECT_EQ(parameter.getLabel(), row.label) << row.id;
        // getDefaultValue() returns a position from 0 to 1, so it is converted before comparing
        // with the plain default.
        EXPECT_FLOAT_EQ(parameter.convertFrom0to1(parameter.getDefaultValue()), row.plainDefault) << row.id;
        EXPECT_EQ(parameter.getCategory(), row.category) << row.id;
        EXPECT_EQ(parameter.isAutomatable(), row.automatable) << row.id;
        EXPECT_FALSE(parameter.isMetaParameter());
        EXPECT_EQ(parameter.getVersionHint(), 1);
    }

    // The host must be handed this very object, not another parameter with the same meaning.
    EXPECT_EQ(processor.getBypassParameter(), &parameterAt(processor, 1));
    // The product's own list starts after the four common parameters: index 4 matches entry 0 and
    // index 53 matches entry 49.
    for (int index = 4; index < 54; ++index)
        EXPECT_EQ(parameterAt(processor, index).getParameterID(), productParameterIds()[index - 4]);
}

TEST(ParameterLayout, ValueTextsFollowEachKind)
{
    ObsidianoxProcessor processor;
    auto& bypass = parameterAt(processor, 1);
    EXPECT_EQ(bypass.getText(1.0f, 10), "On");
    EXPECT_EQ(bypass.getText(0.0f, 10), "Off");
    // Only the spellings "on" and "On" are shown to switch it on. "ON" gives 0, so the comparison
    // does not simply ignore case, and unknown text counts as off.
    EXPECT_EQ(bypass.getValueForText("on"), 1.0f);
    EXPECT_EQ(bypass.getValueForText("On"), 1.0f);
    EXPECT_EQ(bypass.getValueForText("ON"), 0.0f);
    EXPECT_EQ(bypass.getValueForText("yes"), 0.0f);

    auto& mode = parameterAt(processor, 3);
    // The default step 3 is the last of the four input modes.
    EXPECT_EQ(mode.getCurrentValueAsText(), "Mono");
    EXPECT_EQ(parameterAt(processor, 32).getCurrentValueAsText(), "Cond C414");
    EXPECT_EQ(parameterAt(processor, 23).getCurrentValueAsText(), "Dynamic SM57");
    EXPECT_EQ(parameterAt(processor, 6).getCurrentValueAsText(), "Off");

    // A position between steps shows the snapped value.
    auto& sensitivity = parameterAt(processor, 5);
    EXPECT_EQ(sensitivity.getText(sensitivity.convertTo0to1(5.58f), 10), "5.6");
    // Exact zero has no decimal point, while other whole numbers keep theirs, as in "50." below.
    EXPECT_EQ(sensitivity.getText(0.0f, 10), "0");
    EXPECT_EQ(parameterAt(processor, 26).getText(0.5f, 10), "50.");
    auto& ampLevel = parameterAt(processor, 20);
    EXPECT_EQ(ampLevel.getText(ampLevel.convertTo0to1(-17.5f), 10), "-17.5");
    EXPECT_EQ(parameterAt(processor, 29).getCurrentValueAsText(), "12000.");
}

TEST(ParameterFormatter, FiveDecimalsWithoutTrailingZeros)
{
    // Rounding comes before trimming: 0.123456 becomes "0.12346", and 5.0 loses its zeros but
    // keeps the point. Negative zero drops its sign. 1e-7 rounds away to "0." with a point, unlike
    // exact zero and the smallest denormal, which give "0". The literal 99.999999f is already 100
    // as a float.
    const std::pair<float, const char*> cases[] = {
        { 5.5f, "5.5" },
        { 5.0f, "5." },
        { 0.0f, "0" },
        { -0.0f, "0" },
        { 12000.0f, "12000." },
        { -18.0f, "-18." },
        { 0.1f, "0.1" },
        { 0.123456f, "0.12346" },
        { 4.6f, "4.6" },
        { 1e-7f, "0." },
        { std::numeric_limits<float>::denorm_min(), "0" },
        { -17.5f, "-17.5" },
        { 99.999999f, "100." },
    };
    // The second argument of 2 shortens none of these texts: "12000." comes out with all six
    // characters.
    for (const auto& [value, text] : cases)
        EXPECT_EQ(formatParameterValue(value, 2), text) << value;
}
