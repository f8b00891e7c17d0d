#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace obx::presets
{
// One factory preset: where it goes and what differs from the plug-in's defaults, in plain units
// (knobs 0..10, microphone positions, distances, levels and pans 0..100, cuts in Hz, delays in
// ms, levels in dB, choices by index, switches 0 or 1). Every parameter not named keeps its
// default.
struct FactoryPreset
{
    int resourceId;
    std::string_view fileName; // without extension; also the file name in the "Factory" folder
    std::string_view name;     // "preset_name", as the preset list shows it
    std::string_view uid;
    std::vector<std::pair<std::string_view, double>> settings;
};

const std::vector<FactoryPreset>& factoryPresets();
}
