#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace obx::presets
{
// The plug-in's host parameters as a preset stores them, in the plug-in's order: the framework's
// four, then the product's fifty. Preset tables give plain values in the units a user sees;
// normalisedValue turns them into the 0..1 values a preset file holds.
enum class Kind
{
    number, // start..end, linear
    toggle, // 0 off, 1 on
    choice, // an index 0..choices-1
    level   // "in_level", "out_level": decibels, 0 dB at e^-0.3, +6 dB at 1
};

struct Parameter
{
    std::string_view id;
    Kind kind;
    double start = 0.0, end = 1.0; // number: the range; choice: 0 and the last index
    double defaultValue = 0.0;     // plain
};

const Parameter* parameters();
std::size_t parameterCount();
const Parameter* findParameter(std::string_view id);

// The value a preset file stores for a plain value: normalised, rounded to seven significant
// digits and held as a float, the form in which the plug-in's presets were first published.
// Empty when the value lies outside the parameter's range.
std::optional<float> normalisedValue(const Parameter& parameter, double plain);
}
