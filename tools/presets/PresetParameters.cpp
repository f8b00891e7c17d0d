/*
 * Holds the parameter table and turns plain values into the numbers a preset file stores. The
 * preset writer looks up each setting's id here first, then walks the table by index and passes
 * every parameter's plain value, set or default, through the range check, the scaling and the
 * rounding. The table is constant, so pointers into it stay valid for the whole run.
 */
#include "tools/presets/PresetParameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace obx::presets
{
namespace
{
// Row order is the attribute order in the written file. Each default must pass its own range
// check, or every preset that leaves it unset fails. A number or choice needs end different from
// start, since the scaling divides by their difference.
constexpr Parameter table[] = {
    { "in_level", Kind::level, -100.0, 6.0, 0.0 },
    { "bypass", Kind::toggle, 0, 1, 0 },
    { "out_level", Kind::level, -100.0, 6.0, 0.0 },
    { "in_mode", Kind::choice, 0, 3, 3 }, // Stereo, Left, Right, Mono
    { "ngate_on", Kind::toggle, 0, 1, 0 },
    { "ngate_sens", Kind::number, 0, 10, 5 },
    { "odrv_on", Kind::toggle, 0, 1, 0 },
    { "odrv_drive", Kind::number, 0, 10, 5 },
    { "odrv_tone", Kind::number, 0, 10, 3.5 },
    { "odrv_level", Kind::number, 0, 10, 5 },
    { "boost_on", Kind::toggle, 0, 1, 0 },
    { "boost_level", Kind::number, 0, 10, 5 },
    { "amp_red", Kind::toggle, 0, 1, 0 },
    { "amp_on", Kind::toggle, 0, 1, 1 },
    { "amp_gain", Kind::number, 0, 10, 5 },
    { "amp_bass", Kind::number, 0, 10, 5 },
    { "amp_middle", Kind::number, 0, 10, 5 },
    { "amp_treble", Kind::number, 0, 10, 5 },
    { "amp_presence", Kind::number, 0, 10, 5 },
    { "amp_master", Kind::number, 0, 10, 5 },
    { "amp_level", Kind::number, -18, 18, 0 },
    { "cab_on", Kind::toggle, 0, 1, 1 },
    { "cab_stereo", Kind::toggle, 0, 1, 1 },
    { "cab_mic1", Kind::choice, 0, 3, 0 }, // Dynamic SM57, Cond C414, Ribbon M160, Dynamic M421
    { "cab_position1", Kind::number, 0, 100, 48 },
    { "cab_mic1_distance", Kind::number, 0, 100, 15 },
    { "cab_level1", Kind::number, 0, 100, 50 },
    { "cab_pan1", Kind::number, 0, 100, 25 },
    { "cab_lowcut1", Kind::number, 20, 500, 80 },
    { "cab_hicut1", Kind::number, 500, 20000, 12000 },
    { "cab_phase1", Kind::toggle, 0, 1, 0 },
    { "cab_delay1", Kind::number, 0, 100, 0 },
    { "cab_mic2", Kind::choice, 0, 3, 1 },
    { "cab_position2", Kind::number, 0, 100, 47 },
    { "cab_distance2", Kind::number, 0, 100, 21 },
    { "cab_level2", Kind::number, 0, 100, 50 },
    { "cab_pan2", Kind::number, 0, 100, 75 },
    { "cab_lowcut2", Kind::number, 20, 500, 80 },
    { "cab_hicut2", Kind::number, 500, 20000, 12000 },
    { "cab_phase2", Kind::toggle, 0, 1, 0 },
    { "cab_delay2", Kind::number, 0, 100, 0 },
    { "cab_makeup", Kind::number, -18, 18, 0 },
    { "chorus_on", Kind::toggle, 0, 1, 0 },
    { "chorus_speed", Kind::number, 0, 10, 1.8 },
    { "chorus_depth", Kind::number, 0, 10, 3.1 },
    { "chorus_center", Kind::number, 0, 10, 3.4 },
    { "chorus_drywet", Kind::number, 0, 10, 5 },
    { "reverb_on", Kind::toggle, 0, 1, 0 },
    { "reverb_hall", Kind::toggle, 0, 1, 0 },
    { "reverb_time", Kind::number, 0, 10, 4 },
    { "reverb_low_damp", Kind::number, 0, 10, 4.6 },
    { "reverb_hi_damp", Kind::number, 0, 10, 2.5 },
    { "reverb_pre_delay", Kind::number, 0, 10, 0 },
    { "reverb_drywet", Kind::number, 0, 10, 5.5 },
};

double unrounded(const Parameter& p, double plain)
{
    switch (p.kind)
    {
        case Kind::toggle: return plain;
        // Natural logarithm, not base 10: 0 dB gives e^-0.3, about 0.741, and the -100 dB floor
        // gives about 0.005, not 0.
        case Kind::level: return std::exp((plain - 6.0) / 20.0); // 20 ln(v) + 6 = dB
        case Kind::number:
        // A low cut of 80 in 20..500 gives 60 / 480 = 0.125. Choice 1 of 0..3 gives 1/3, so
        // changing the last index shifts the stored values of existing choices.
        case Kind::choice: return (plain - p.start) / (p.end - p.start);
    }
    return plain;
}
}

const Parameter* parameters()
{
    return table;
}
std::size_t parameterCount()
{
    return std::size(table);
}

const Parameter* findParameter(std::string_view id)
{
    for (const auto& p : table)
        if (p.id == id)
            return &p;
    return nullptr;
}

std::optional<float> normalisedValue(const Parameter& p, double plain)
{
    const bool whole = p.kind == Kind::toggle || p.kind == Kind::choice;
    // Both ends are allowed. Negating the whole range test also rejects NaN, for which every
    // comparison is false. Switches and choices must be whole numbers.
    if (! (plain >= p.start && plain <= p.end) || (whole && plain != std::floor(plain)))
        return std::nullopt;
    char text[32];
    // Rounding goes through decimal text: 12000 in 500..20000 is 0.589743589..., printed as
    // 0.5897436 and read back as the nearest float.
    std::snprintf(text, sizeof(text), "%.7g", unrounded(p, plain));
    return std::strtof(text, nullptr);
}
}
