#pragma once

#include <array>
#include <cstddef>

namespace nmdl
{
// One filter of a circuit type's post-equaliser, in the terms of EqFilter.
struct EqFilterSpec
{
    int type;         // EqFilter type code: 0 peak, 1 low shelf, 3 high shelf
    int slope;        // dB per octave
    double frequency; // Hz
    double q;
    double gain; // dB
};

// A circuit type's fixed output gain and post-equaliser.
struct ToneStackTypeInfo
{
    static constexpr int maxPostEqualiserFilters = 4;

    double outputGainDb;
    int numPostEqualiserFilters;
    std::array<EqFilterSpec, maxPostEqualiserFilters> postEqualiser;
};

// Components of the passive three-knob circuit: R1 treble pot, R2 bass pot, R3 middle pot, slope
// resistor R4 (ohms) and C1..C3 (farads).
struct ToneStackComponents
{
    double r1, r2, r3, r4, c1, c2, c3;
};

struct ToneStackTypeEntry
{
    ToneStackComponents components;
    ToneStackTypeInfo info;
};

constexpr int firstToneStackType = 1;
constexpr int lastToneStackType = 25;

// The circuit types 1 to 25, indexed by type - 1.
extern const std::array<ToneStackTypeEntry, lastToneStackType> toneStackTypeTable;

// The entry of a circuit type, or nullptr outside 1 to 25.
const ToneStackTypeEntry* findToneStackType(int type) noexcept;
} // namespace nmdl
