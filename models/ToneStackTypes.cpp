/*
 * Holds the constant data of the tone-stack circuits and looks up an entry by its type number.
 * Rows are written in convenient units, which the constants below scale to the ohms and farads
 * that the filter equations take. The entry() overloads pack a row's two, three or four equaliser
 * bands into one fixed-size record with a matching count. ToneStackFilter gets its row through
 * findToneStackType(), copies the components into its circuit and builds one EqFilter per counted
 * band. The table is constant, so threads can read it without a lock.
 */
#include "models/ToneStackTypes.h"

namespace nmdl
{
namespace
{
// Factors that turn a row's figures into ohms: 250 * kOhm is 250000. A resistance entered without
// its factor still compiles but moves the filter's response by orders of magnitude.
constexpr double kOhm = 1.0e3;
constexpr double MOhm = 1.0e6;
// Factors for farads: 470 * pF is 4.7e-10. Ohms times farads gives seconds, as the coefficients
// need: 10 kOhm with 22 nF is 2.2e-4 s.
constexpr double pF = 1.0e-12;
constexpr double nF = 1.0e-9;

// These codes reach the EqFilter constructor unchanged through EqFilterSpec::type, so they must
// agree with its numbering. The values are not contiguous: no row uses 2.
constexpr int peak = 0;
constexpr int lowShelf = 1;
constexpr int highShelf = 3;

// The number of bands in a row picks the overload, so a row with one band or five does not
// compile. The bands run in the order written, a before b.
constexpr ToneStackTypeEntry entry(ToneStackComponents components, double gainDb, EqFilterSpec a, EqFilterSpec b)
{
    // The two empty slots are all zeros, and a zero type equals the code for peak, so only the
    // count tells a real band from an unused slot. Loops over the bands must stop at the count.
    return { components, { gainDb, 2, { a, b, {}, {} } } };
}

constexpr ToneStackTypeEntry entry(
    ToneStackComponents components, double gainDb, EqFilterSpec a, EqFilterSpec b, EqFilterSpec c)
{
    // The count has to match the bands filled in: with 2 here, the third band would be dropped
    // without an error.
    return { components, { gainDb, 3, { a, b, c, {} } } };
}

// Type 8 is the row that uses this form. It fills every slot, so a fifth band would need a larger
// maxPostEqualiserFilters as well as another overload.
constexpr ToneStackTypeEntry entry(
    ToneStackComponents components, double gainDb, EqFilterSpec a, EqFilterSpec b, EqFilterSpec c, EqFilterSpec d)
{
    return { components, { gainDb, 4, { a, b, c, d } } };
}
} // namespace

// clang-format off
const std::array<ToneStackTypeEntry, lastToneStackType> toneStackTypeTable {{
    // 1
    entry ({ 1 * MOhm, 1 * MOhm, 10 * kOhm, 100 * kOhm, 50 * pF, 22 * nF, 22 * nF }, 5.95,
           { lowShelf, 12, 20.716, 1.0, 4.0 },
           { peak, 12, 658.49, 0.802, 15.4 }),
    // 2
    entry ({ 250 * kOhm, 1 * MOhm, 25 * kOhm, 32 * kOhm, 470 * pF, 22 * nF, 22 * nF }, 3.85,
           { lowShelf, 12, 18.997, 1.0, 4.08 },
           { peak, 24, 77.398, 0.964, -1.8 },
           { peak, 24, 704.46, 0.811, 3.95 }),
    // 3
    entry ({ 250 * kOhm, 250 * kOhm, 10 * kOhm, 100 * kOhm, 100 * pF, 100 * nF, 47 * nF }, 7.4,
           { peak, 12, 11.233, 0.549, 5.99 },
           { peak, 12, 557.01, 0.388, 17.24 },
           { highShelf, 12, 5303.3, 1.0, -1.57 }),
    // 4
    entry ({ 250 * kOhm, 1 * MOhm, 25 * kOhm, 56 * kOhm, 250 * pF, 20 * nF, 20 * nF }, 4.7,
           { lowShelf, 12, 19.838, 1.0, 4.23 },
           { peak, 36, 63.589, 1.051, -1.2 },
           { peak, 24, 786.13, 0.625, 6.55 }),
    // 5
    entry ({ 250 * kOhm, 1 * MOhm, 33 * kOhm, 51 * kOhm, 220 * pF, 15 * nF, 47 * nF }, 4.1,
           { lowShelf, 12, 22.591, 1.0, 5.19 },
           { peak, 12, 532.17, 0.442, 6.73 }),
    // 6
    entry ({ 220 * kOhm, 220 * kOhm, 10 * kOhm, 100 * kOhm, 220 * pF, 47 * nF, 47 * nF }, 5.9,
           { peak, 36, 49.8, 0.625, -2.54 },
           { peak, 24, 463.04, 1.25, 5.08 },
           { lowShelf, 12, 2135.2, 1.0, 10.0 }),
    // 7
    entry ({ 250 * kOhm, 1 * MOhm, 20 * kOhm, 100 * kOhm, 600 * pF, 47 * nF, 47 * nF }, 5.1,
           { lowShelf, 12, 18.997, 1.0, 1.83 },
           { peak, 12, 249.06, 0.639, 11.17 }),
    // 8
    entry ({ 250 * kOhm, 250 * kOhm, 25 * kOhm, 100 * kOhm, 250 * pF, 22 * nF, 22 * nF }, 5.1,
           { lowShelf, 12, 17.42, 1.0, 2.88 },
           { peak, 12, 19.949, 0.025, 8.2 },
           { peak, 24, 86.538, 0.776, -2.87 },
           { peak, 24, 881.1, 0.846, 2.99 }),
    // 9
    entry ({ 250 * kOhm, 250 * kOhm, 10 * kOhm, 100 * kOhm, 250 * pF, 100 * nF, 47 * nF }, 5.6,
           { lowShelf, 12, 33.363, 1.0, 6.1 },
           { peak, 12, 342.09, 0.423, 15.19 }),
    // 10
    entry ({ 250 * kOhm, 250 * kOhm, 25 * kOhm, 130 * kOhm, 250 * pF, 100 * nF, 22 * nF }, 5.3,
           { peak, 24, 487.98, 0.985, 5.43 },
           { lowShelf, 12, 2431.6, 1.0, 5.85 }),
    // 11
    entry ({ 500 * kOhm, 500 * kOhm, 47 * kOhm, 135 * kOhm, 50 * pF, 120 * nF, 40 * nF }, 6.05,
           { lowShelf, 12, 20.716, 1.0, 1.81 },
           { peak, 12, 534.25, 0.293, 10.57 },
           { peak, 24, 17582.0, 0.743, -1.25 }),
    // 12
    entry ({ 220 * kOhm, 1 * MOhm, 22 * kOhm, 68 * kOhm, 470 * pF, 22 * nF, 22 * nF }, 4.8,
           { lowShelf, 12, 18.997, 1.0, 3.65 },
           { peak, 12, 547.59, 0.865, 7.93 }),
    // 13
    entry ({ 250 * kOhm, 250 * kOhm, 10 * kOhm, 100 * kOhm, 270 * pF, 100 * nF, 40 * nF }, 5.6,
           { lowShelf, 12, 31.948, 1.0, 6.08 },
           { peak, 12, 333.92, 0.405, 14.14 }),
    // 14
    entry ({ 220 * kOhm, 1 * MOhm, 22 * kOhm, 33 * kOhm, 470 * pF, 22 * nF, 22 * nF }, 4.1,
           { lowShelf, 12, 19.838, 1.0, 4.29 },
           { peak, 36, 72.555, 0.884, -1.87 },
           { peak, 24, 776.9, 0.776, 4.56 }),
    // 15
    entry ({ 250 * kOhm, 1 * MOhm, 25 * kOhm, 56 * kOhm, 500 * pF, 22 * nF, 22 * nF }, 4.5,
           { lowShelf, 12, 18.997, 1.0, 3.73 },
           { peak, 36, 63.072, 1.487, -1.15 },
           { peak, 24, 540.08, 0.682, 5.47 }),
    // 16
    entry ({ 250 * kOhm, 1 * MOhm, 25 * kOhm, 33 * kOhm, 270 * pF, 22 * nF, 22 * nF }, 4.0,
           { lowShelf, 12, 18.59, 1.0, 4.0 },
           { peak, 24, 74.265, 0.884, -2.11 },
           { peak, 24, 904.42, 0.653, 4.62 }),
    // 17
    entry ({ 250 * kOhm, 250 * kOhm, 25 * kOhm, 56 * kOhm, 250 * pF, 47 * nF, 47 * nF }, 4.6,
           { peak, 36, 50.337, 0.625, -2.89 },
           { peak, 36, 538.27, 1.051, 2.5 },
           { lowShelf, 12, 2431.6, 1.0, 5.47 }),
    // 18
    entry ({ 250 * kOhm, 250 * kOhm, 25 * kOhm, 100 * kOhm, 250 * pF, 100 * nF, 47 * nF }, 5.5,
           { peak, 24, 11.275, 0.884, 5.01 },
           { peak, 12, 293.48, 0.287, 10.49 },
           { peak, 24, 6911.6, 0.313, -0.57 }),
    // 19
    entry ({ 250 * kOhm, 1 * MOhm, 25 * kOhm, 33 * kOhm, 500 * pF, 22 * nF, 22 * nF }, 3.9,
           { lowShelf, 12, 19.838, 1.0, 4.08 },
           { peak, 36, 78.521, 0.884, -1.67 },
           { peak, 24, 679.47, 0.811, 3.99 }),
    // 20
    entry ({ 250 * kOhm, 250 * kOhm, 20 * kOhm, 68 * kOhm, 270 * pF, 22 * nF, 22 * nF }, 5.0,
           { peak, 12, 19.949, 0.025, 7.04 },
           { peak, 24, 110.63, 0.811, -3.43 },
           { peak, 24, 998.53, 0.884, 3.11 }),
    // 21
    entry ({ 250 * kOhm, 250 * kOhm, 4.8 * kOhm, 100 * kOhm, 250 * pF, 100 * nF, 47 * nF }, 6.5,
           { lowShelf, 12, 37.179, 1.0, 6.44 },
           { peak, 12, 357.45, 0.503, 17.75 },
           { peak, 48, 4519.7, 0.263, -0.78 }),
    // 22
    entry ({ 250 * kOhm, 250 * kOhm, 10 * kOhm, 41 * kOhm, 240 * pF, 33 * nF, 82 * nF }, 5.35,
           { peak, 24, 61.848, 0.599, -4.81 },
           { peak, 36, 502.46, 1.621, 1.73 },
           { lowShelf, 12, 1875.0, 1.0, 9.07 }),
    // 23
    entry ({ 250 * kOhm, 1 * MOhm, 25 * kOhm, 47 * kOhm, 470 * pF, 20 * nF, 20 * nF }, 4.3,
           { lowShelf, 12, 20.272, 1.0, 4.56 },
           { peak, 36, 70.695, 1.051, -1.47 },
           { peak, 24, 653.39, 0.712, 4.59 }),
    // 24
    entry ({ 500 * kOhm, 1 * MOhm, 10 * kOhm, 47 * kOhm, 470 * pF, 22 * nF, 22 * nF }, 5.2,
           { lowShelf, 24, 18.997, 1.0, 3.57 },
           { peak, 48, 66.836, 0.743, -1.27 },
           { peak, 24, 506.906, 0.985, 4.65 }),
    // 25
    entry ({ 250 * kOhm, 250 * kOhm, 10 * kOhm, 100 * kOhm, 120 * pF, 100 * nF, 47 * nF }, 6.95,
           { lowShelf, 12, 33.36, 1.0, 6.33 },
           { peak, 12, 527.23, 0.405, 16.72 },
           { highShelf, 12, 5303.3, 1.0, -1.16 }),
}};
// clang-format on

const ToneStackTypeEntry* findToneStackType(int type) noexcept
{
    // Type 0, which ToneControls serves with its equaliser sections, gets nullptr here, as does
    // 26. The test has to precede the subtraction: type 0 would give -1, which the cast to size_t
    // turns into a huge index.
    if (type < firstToneStackType || type > lastToneStackType)
        return nullptr;
    // Type 1 is at index 0 and type 25 at index 24, so a row inserted before the end renumbers
    // those after it. The array's length comes from lastToneStackType: too many rows fail to
    // compile, but too few leave zeroed entries that this lookup would still return. The pointer
    // refers to the static table, so callers must not delete it.
    return &toneStackTypeTable[(std::size_t)(type - firstToneStackType)];
}
} // namespace nmdl
