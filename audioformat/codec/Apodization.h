#pragma once

// The encoder's analysis windows: their text form ("tukey(5e-1);partial_tukey(2)" and
// the like) and the shape of each window over a block.

#include <cstdint>

inline constexpr uint32_t kBvacMaxApodizations = 32;

enum BvacApodizationType
{
    BVAC_APODIZATION_BARTLETT = 0,
    BVAC_APODIZATION_BARTLETT_HANN = 1,
    BVAC_APODIZATION_BLACKMAN = 2,
    BVAC_APODIZATION_BLACKMAN_HARRIS_4TERM_92DB_SIDELOBE = 3,
    BVAC_APODIZATION_CONNES = 4,
    BVAC_APODIZATION_FLATTOP = 5,
    BVAC_APODIZATION_GAUSS = 6,
    BVAC_APODIZATION_HAMMING = 7,
    BVAC_APODIZATION_HANN = 8,
    BVAC_APODIZATION_KAISER_BESSEL = 9,
    BVAC_APODIZATION_NUTTALL = 10,
    BVAC_APODIZATION_RECTANGLE = 11,
    BVAC_APODIZATION_TRIANGLE = 12,
    BVAC_APODIZATION_TUKEY = 13,
    BVAC_APODIZATION_PARTIAL_TUKEY = 14,
    BVAC_APODIZATION_PUNCHOUT_TUKEY = 15,
    BVAC_APODIZATION_SUBDIVIDE_TUKEY = 16,
    BVAC_APODIZATION_WELCH = 17
};

struct BvacApodizationSpec
{
    BvacApodizationType type;
    float p;      // Tukey parameter (subdivided: already divided by the parts)
    float stddev; // Gauss
    float start;  // partial and punch-out Tukey, fractions of the block
    float end;
    uint32_t parts; // subdivided Tukey
};

// Parses a ';'-separated list of entries, skipping unrecognised ones; an empty result becomes
// one Tukey window of parameter 0.5. Returns the number of windows stored (1 to 32).
uint32_t bvacParseApodization(const char* windows, BvacApodizationSpec out[kBvacMaxApodizations]);

// The window's values for a block of blockSize samples.
void bvacComputeWindow(const BvacApodizationSpec& spec, float window[], uint32_t blockSize);

// The analysis steps of a subdivided Tukey window: depth 1 is the whole block; at depth b an
// even part 2c is the c-th of b sub-blocks and an odd part the whole block without the part
// before it (depth 2 has parts 0 and 2 only). Steps whose sub-blocks are 32 samples or shorter
// give nothing, and neither does any deeper one.
struct BvacSubdivisionStep
{
    uint32_t depth;
    uint32_t part;
};

// Moves to the next step that gives an autocorrelation; false when the window has no more.
bool bvacSubdivisionNext(uint32_t parts, uint32_t blockSize, BvacSubdivisionStep* step);

// Single windows, also used by the parametrised ones.
void bvacWindowTukey(float window[], int32_t length, float p);
void bvacWindowPartialTukey(float window[], int32_t length, float p, float start, float end);
void bvacWindowPunchoutTukey(float window[], int32_t length, float p, float start, float end);
