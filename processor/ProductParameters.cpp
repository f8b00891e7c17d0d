/*
 * Describes the product's parameters in one table and builds the JUCE parameter objects from it.
 * Each row gives an id, a name, a kind, a range and a default in plain units; makeParameter turns
 * it into a bool, choice or float parameter, and addProductParameters appends them to the layout
 * in table order. The id list is derived from the same table, so ids and layout cannot drift
 * apart. The float parameters get their display text from formatParameterValue.
 */
#include "processor/ProductParameters.h"

#include <cmath>
#include <charconv>
#include <iterator>
#include <limits>

namespace
{
// Process-wide constants, built when the library loads.
const juce::NormalisableRange<float> knobRange { 0.0f, 10.0f, 0.1f };
// Symmetric about zero, so a default of 0 sits at the normalised middle: (0 + 18) / 36 = 0.5.
const juce::NormalisableRange<float> decibelRange { -18.0f, 18.0f, 0.1f };
const juce::NormalisableRange<float> percentRange { 0.0f, 100.0f, 1.0f };
// This range ends at 500, where the high cut's begins, so a low cut can meet the high cut but
// never pass it.
const juce::NormalisableRange<float> lowCutRange { 20.0f, 500.0f, 1.0f };
const juce::NormalisableRange<float> highCutRange { 500.0f, 20000.0f, 1.0f };
// A name's position is the choice parameter's value, and the rack processor uses the same number
// to index its micKeys. Both lists must keep the same order and length.
const juce::StringArray microphoneNames { "Dynamic SM57", "Cond C414", "Ribbon M160", "Dynamic M421" };

enum class Kind
{
    boolean,
    number,
    choice
};

struct ParameterRow
{
    // The rack processor matches this text exactly when it routes a change, so an id altered here
    // alone would stop reaching its stage. The spelling is not uniform: "cab_mic1_distance" has
    // "cab_distance2" as its counterpart.
    const char* id;
    const char* name;
    Kind kind;
    // Needed for Kind::number, where makeParameter dereferences it; null for the other kinds. It
    // points at the constants above, which live as long as the process.
    const juce::NormalisableRange<float>* range;
    float defaultValue; // plain units; for bools 0/1, for choices the index
};

// The row order is the order of the layout and of productParameterIds, so moving a row moves its
// parameter in both.
const ParameterRow rows[] = {
    { "ngate_on", "NoiseGate On/Off", Kind::boolean, nullptr, 0.0f },
    { "ngate_sens", "NoiseGate Sensitivity", Kind::number, &knobRange, 5.0f },
    { "odrv_on", "Overdrive On/Off", Kind::boolean, nullptr, 0.0f },
    { "odrv_drive", "Overdrive Drive", Kind::number, &knobRange, 5.0f },
    { "odrv_tone", "Overdrive Tone", Kind::number, &knobRange, 3.5f },
    { "odrv_level", "Overdrive Level", Kind::number, &knobRange, 5.0f },
    { "boost_on", "Booster On/Off", Kind::boolean, nullptr, 0.0f },
    { "boost_level", "Booster Level", Kind::number, &knobRange, 5.0f },
    { "amp_red", "Amp Red Channel", Kind::boolean, nullptr, 0.0f },
    { "amp_on", "Amp On/Off", Kind::boolean, nullptr, 1.0f },
    { "amp_gain", "Amp Gain", Kind::number, &knobRange, 5.0f },
    { "amp_bass", "Amp Bass", Kind::number, &knobRange, 5.0f },
    { "amp_middle", "Amp Middle", Kind::number, &knobRange, 5.0f },
    { "amp_treble", "Amp Treble", Kind::number, &knobRange, 5.0f },
    { "amp_presence", "Amp Presence", Kind::number, &knobRange, 5.0f },
    { "amp_master", "Power amp gain", Kind::number, &knobRange, 5.0f },
    { "amp_level", "Amp Level (dB)", Kind::number, &decibelRange, 0.0f },
    { "cab_on", "Cab On/Off", Kind::boolean, nullptr, 1.0f },
    { "cab_stereo", "Cab Stereo", Kind::boolean, nullptr, 1.0f },
    { "cab_mic1", "Cab Left Mic", Kind::choice, nullptr, 0.0f },
    { "cab_position1", "Left Speaker Mic Position", Kind::number, &percentRange, 48.0f },
    { "cab_mic1_distance", "Left Speaker Mic Distance", Kind::number, &percentRange, 15.0f },
    { "cab_level1", "Left Speaker Level", Kind::number, &percentRange, 50.0f },
    { "cab_pan1", "Left Speaker Pan", Kind::number, &percentRange, 25.0f },
    { "cab_lowcut1", "Left Speaker LoCut", Kind::number, &lowCutRange, 80.0f },
    { "cab_hicut1", "Left Speaker HiCut", Kind::number, &highCutRange, 12000.0f },
    { "cab_phase1", "Left Speaker InvPhase", Kind::boolean, nullptr, 0.0f },
    { "cab_delay1", "Left Speaker Delay", Kind::number, &percentRange, 0.0f },
    { "cab_mic2", "Cab Right Mic", Kind::choice, nullptr, 1.0f },
    { "cab_position2", "Right Speaker Mic Position", Kind::number, &percentRange, 47.0f },
    { "cab_distance2", "Right Speaker Mic Distance", Kind::number, &percentRange, 21.0f },
    { "cab_level2", "Right Speaker Level", Kind::number, &percentRange, 50.0f },
    { "cab_pan2", "Right Speaker Pan", Kind::number, &percentRange, 75.0f },
    { "cab_lowcut2", "Right Speaker LoCut", Kind::number, &lowCutRange, 80.0f },
    { "cab_hicut2", "Right Speaker HiCut", Kind::number, &highCutRange, 12000.0f },
    { "cab_phase2", "Right Speaker InvPhase", Kind::boolean, nullptr, 0.0f },
    { "cab_delay2", "Right Speaker Delay", Kind::number, &percentRange, 0.0f },
    { "cab_makeup", "Cab Level MakeUp", Kind::number, &decibelRange, 0.0f },
    { "chorus_on", "Chorus On/Off", Kind::boolean, nullptr, 0.0f },
    { "chorus_speed", "Chorus Speed", Kind::number, &knobRange, 1.8f },
    { "chorus_depth", "Chorus Depth", Kind::number, &knobRange, 3.1f },
    { "chorus_center", "Chorus Center", Kind::number, &knobRange, 3.4f },
    { "chorus_drywet", "Chorus Dry/Wet", Kind::number, &knobRange, 5.0f },
    { "reverb_on", "Reverb On/Off", Kind::boolean, nullptr, 0.0f },
    { "reverb_hall", "Reverb HallMode On/Off", Kind::boolean, nullptr, 0.0f },
    { "reverb_time", "Reverb Time", Kind::number, &knobRange, 4.0f },
    { "reverb_low_damp", "Reverb Low Damping", Kind::number, &knobRange, 4.6f },
    { "reverb_hi_damp", "Reverb High Damping", Kind::number, &knobRange, 2.5f },
    { "reverb_pre_delay", "Reverb PreDelay", Kind::number, &knobRange, 0.0f },
    { "reverb_drywet", "Reverb DryWet", Kind::number, &knobRange, 5.5f },
};

// Has to stand below the table it reads. Both the table and this list are built once, in this
// order, when the library loads.
const juce::StringArray parameterIds = [] {
    juce::StringArray ids;
    for (const auto& row : rows)
        ids.add(row.id);
    return ids;
}();

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParameterRow& row)
{
    // The second value is JUCE's parameter version hint, the same for every row.
    const juce::ParameterID id { row.id, 1 };

    // There is no default case, so a compiler can warn when a new Kind is left out. A number
    // leaves the switch and is built below it.
    switch (row.kind)
    {
        case Kind::boolean:
            // Defaults are floats in the table; the 0.5 threshold turns 0 into off and 1 into on.
            return std::make_unique<juce::AudioParameterBool>(
                id, row.name, row.defaultValue > 0.5f, juce::AudioParameterBoolAttributes().withLabel(row.name));

        case Kind::choice:
            // The microphone choices are stored with the state but hosts may not automate them.
            return std::make_unique<juce::AudioParameterChoice>(id, row.name, microphoneNames,
                static_cast<int>(row.defaultValue),
                juce::AudioParameterChoiceAttributes().withLabel(row.name).withAutomatable(false));

        case Kind::number: break;
    }

    return std::make_unique<juce::AudioParameterFloat>(id, row.name, *row.range, row.defaultValue,
        juce::AudioParameterFloatAttributes().withLabel(row.name).withStringFromValueFunction(formatParameterValue));
}
}

void addProductParameters(juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    for (const auto& row : rows)
        layout.add(makeParameter(row));
}

// The signature is the one JUCE expects of a value-to-text function; the length limit is ignored.
// As an example, the float nearest 3.1 is slightly below it, is written as "3.10000" with five
// decimals, and ends up as "3.1".
juce::String formatParameterValue(float value, int /*maximumStringLength*/)
{
    // The limit is the smallest positive normal float, so this catches zero, negative zero and
    // denormals. Zero would otherwise come out as "0." once its decimals are trimmed.
    if (std::abs(value) <= std::numeric_limits<float>::min())
        return "0";

    // std::to_chars rounds correctly and ignores the process locale, which the host may have set.
    char text[400];
    // The buffer cannot run out: the largest float has 39 digits before the point, which with a
    // sign, the point and five decimals makes 46 characters.
    const auto written
        = std::to_chars(std::begin(text), std::end(text), static_cast<double>(value), std::chars_format::fixed, 5);
    // std::to_chars writes no terminating zero, so the length has to come from the returned end
    // pointer.
    juce::String result(text, static_cast<size_t>(written.ptr - text));
    // Trailing zeros may go only when they are decimals. Text without a point, such as "inf",
    // stays as it is.
    if (result.containsChar('.'))
        result = result.trimCharactersAtEnd("0");
    return result;
}

// The reference is to a constant that lives as long as the library is loaded, so callers may keep
// it. The same holds for productParameterIds.
const juce::StringArray& micNames()
{
    return microphoneNames;
}

const juce::StringArray& productParameterIds()
{
    return parameterIds;
}
