// AVX2 kernels of WindowedSincResampler, chosen at run time. Built with -mavx2 and without fused
// multiply-adds; every output keeps the baseline's operations and their order, so the bits are
// the same: vectors only hold independent outputs side by side.
#include "dsp/InternalRateResampler.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>

namespace
{
// 4×4 transposes within each 128-bit half, then the four columns added in order: lane by lane,
// sum += r0[k] + … in k order, where rk holds tap products k of four outputs per half.
[[gnu::always_inline]] inline __m256 addColumns(__m256 sum, __m256 r0, __m256 r1, __m256 r2, __m256 r3) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1); // r0[0] r1[0] r0[1] r1[1]
    const __m256 t1 = _mm256_unpackhi_ps(r0, r1); // r0[2] r1[2] r0[3] r1[3]
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    sum = _mm256_add_ps(sum, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)));
    sum = _mm256_add_ps(sum, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)));
    sum = _mm256_add_ps(sum, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)));
    return _mm256_add_ps(sum, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)));
}

[[gnu::always_inline]] inline __m256 pairOfHalves(const float* low, const float* high) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}

// Pair products c_j·x[j − 12] + c_(j+12)·x[j] for j = g … g + 3 of two outputs, one per half.
[[gnu::always_inline]] inline __m256 pairProducts(__m256 early, __m256 late, __m256 xEarly, __m256 xLate) noexcept
{
    return _mm256_add_ps(_mm256_mul_ps(early, xEarly), _mm256_mul_ps(late, xLate));
}
// Eight outputs of one phase in each channel, in lanes: output m reads x[m·Down + o] for tap
// offsets o = −12 … 11, and all share the coefficients c. Per lane the baseline's sum, in its order.
template <int Channels, int Down>
[[gnu::always_inline]] inline void onePhaseSums(
    const float* c, const float* x0, const float* x1, __m256& sum0, __m256& sum1) noexcept
{
    sum0 = _mm256_setzero_ps();
    sum1 = _mm256_setzero_ps();
    // Taps o and o + 1 for every second frame from two loads: the lanes come out in the order
    // 0 1 4 5 2 3 6 7 (the same for every tap) and are put back in order at the end.
    auto strided = [](const float* x, __m256& even, __m256& odd) {
        const __m256 low = _mm256_loadu_ps(x), high = _mm256_loadu_ps(x + 8);
        even = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        odd = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    };
    auto accumulate = [](__m256 sum, __m256 early, __m256 late, __m256 xEarly, __m256 xLate) {
        return _mm256_add_ps(sum, _mm256_add_ps(_mm256_mul_ps(early, xEarly), _mm256_mul_ps(late, xLate)));
    };
    for (int j = 0; j < 12; j += 2)
    {
        const __m256 early0 = _mm256_broadcast_ss(c + j), late0 = _mm256_broadcast_ss(c + j + 12);
        const __m256 early1 = _mm256_broadcast_ss(c + j + 1), late1 = _mm256_broadcast_ss(c + j + 13);
        for (int ch = 0; ch < Channels; ++ch)
        {
            const float* x = ch == 0 ? x0 : x1;
            __m256& sum = ch == 0 ? sum0 : sum1;
            if constexpr (Down == 1)
            {
                sum = accumulate(sum, early0, late0, _mm256_loadu_ps(x + j - 12), _mm256_loadu_ps(x + j));
                sum = accumulate(sum, early1, late1, _mm256_loadu_ps(x + j - 11), _mm256_loadu_ps(x + j + 1));
            }
            else
            {
                __m256 xEarly0, xEarly1, xLate0, xLate1;
                strided(x + j - 12, xEarly0, xEarly1);
                strided(x + j, xLate0, xLate1);
                sum = accumulate(sum, early0, late0, xEarly0, xLate0);
                sum = accumulate(sum, early1, late1, xEarly1, xLate1);
            }
        }
    }
    if constexpr (Down == 2)
    {
        sum0 = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(sum0), _MM_SHUFFLE(3, 1, 2, 0)));
        sum1 = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(sum1), _MM_SHUFFLE(3, 1, 2, 0)));
    }
}

// Eight outputs of each of two phases, interleaved: phase p, lane m is output 2m + p.
[[gnu::always_inline]] inline void storeTwoPhases(float* out, __m256 first, __m256 second) noexcept
{
    const __m256 low = _mm256_unpacklo_ps(first, second);  // A0 B0 A1 B1 | A4 B4 A5 B5
    const __m256 high = _mm256_unpackhi_ps(first, second); // A2 B2 A3 B3 | A6 B6 A7 B7
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(low, high, 0x31));
}
} // namespace

template <int Channels>
int WindowedSincResampler::popFramesWide(float* const* channels, int maxFrames) noexcept
{
    // Stereo: four frames, channel 0 in the low half and channel 1 in the high half of each
    // vector. Mono: eight frames, 0 to 3 low and 4 to 7 high.
    constexpr int frames = Channels == 2 ? 4 : 8;
    const std::int32_t leadNeeded = 13 * upFactor;
    const bool upIsPowerOfTwo = std::has_single_bit(unsigned(upFactor));
    const __m256d reciprocalUp = _mm256_set1_pd(1.0 / double(upFactor));
    const __m256d upLanes = _mm256_set1_pd(double(upFactor));
    const __m256d ringWrite = _mm256_set1_pd(double(writeIndex));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d steps = _mm256_set1_pd(double(tableSteps));
    const float* ring0 = ring.get();
    const float* ring1 = Channels == 2 ? ring0 + 2 * ringFrames : ring0;
    float* out0 = channels[0];
    float* out1 = Channels == 2 ? channels[1] : nullptr;
    std::int32_t outPosition = outputPosition;
    std::int32_t framePhase = phase;

    int produced = 0;

    // One or two phases whose positions are exact in binary: the outputs of one phase then share
    // their coefficients bit for bit and step through the input by downFactor frames, so eight of
    // them go in one vector without any transposing.
    auto onePhaseGroups = [&]<int Up, int Down>() {
        constexpr int groupFrames = 8 * Up;
        constexpr double reciprocal = 1.0 / double(Up);
        while (produced + groupFrames <= maxFrames)
        {
            const std::int32_t lead = std::int32_t(std::uint32_t(inputPosition) - std::uint32_t(outPosition));
            if (lead <= leadNeeded || std::int64_t(lead) - std::int64_t(groupFrames - 1) * Down <= leadNeeded)
                break;

            std::int32_t thisPhase = framePhase;
            __m256 sums[Up][2];
            for (int p = 0; p < Up; ++p)
            {
                // locate() of the baseline for the phase's first output.
                const double pos = double(writeIndex) - double(lead - p * Down) * reciprocal;
                const double whole = std::floor(pos);
                const double v = (1.0 - (pos - whole)) * double(tableSteps);
                const int row = int(v);
                const double fraction = v - double(row);
                const int index = int(whole) & ringMask;
                const int t = index <= halfTaps ? index + ringFrames : index;

                CoefficientSet& set = coefficientCache[size_t(thisPhase & phaseMask)];
                if (set.row != row || set.fraction != fraction)
                {
                    computeCoefficients(set.c, row, fraction);
                    set.row = row;
                    set.fraction = fraction;
                }
                onePhaseSums<Channels, Down>(set.c, ring0 + t, ring1 + t, sums[p][0], sums[p][1]);
                thisPhase -= phaseStep;
                if (thisPhase < 0)
                    thisPhase += upFactor;
            }
            for (int ch = 0; ch < Channels; ++ch)
            {
                float* out = (ch == 0 ? out0 : out1) + produced;
                if constexpr (Up == 1)
                    _mm256_storeu_ps(out, sums[0][ch]);
                else
                    storeTwoPhases(out, sums[0][ch], sums[1][ch]);
            }
            // A whole number of phase cycles: framePhase is where it was.
            outPosition = std::int32_t(std::uint32_t(outPosition) + std::uint32_t(groupFrames * Down));
            produced += groupFrames;
        }
    };
    // One or two phases, whose positions are exact in binary: the outputs of one phase then share
    // their coefficients bit for bit and step through the input by downFactor frames, so eight of
    // them fill a vector without any transposing.
    if (upFactor == 1 && downFactor == 1)
        onePhaseGroups.template operator()<1, 1>();
    else if (upFactor == 1 && downFactor == 2)
        onePhaseGroups.template operator()<1, 2>();
    else if (upFactor == 2 && downFactor == 1)
        onePhaseGroups.template operator()<2, 1>();

    while (produced + frames <= maxFrames)
    {
        const std::int32_t lead = std::int32_t(std::uint32_t(inputPosition) - std::uint32_t(outPosition));
        // Leads fall by downFactor per frame; all of the group's must exceed leadNeeded.
        if (lead <= leadNeeded || std::int64_t(lead) - std::int64_t(frames - 1) * downFactor <= leadNeeded)
            break;

        // The output time of each frame as a fractional ring index, then ring index, kernel row
        // and fraction, with the baseline's double operations (floor and truncation are exact).
        alignas(32) std::int32_t whole[frames];
        alignas(32) std::int32_t rows[frames];
        alignas(32) double fractions[frames];
        for (int q = 0; q < frames; q += 4)
        {
            const __m128i leadInts = _mm_sub_epi32(_mm_set1_epi32(lead),
                _mm_mullo_epi32(_mm_setr_epi32(q, q + 1, q + 2, q + 3), _mm_set1_epi32(downFactor)));
            const __m256d leads = _mm256_cvtepi32_pd(leadInts);
            const __m256d pos = _mm256_sub_pd(
                ringWrite, upIsPowerOfTwo ? _mm256_mul_pd(leads, reciprocalUp) : _mm256_div_pd(leads, upLanes));
            const __m256d floorPos = _mm256_floor_pd(pos);
            const __m256d v = _mm256_mul_pd(_mm256_sub_pd(one, _mm256_sub_pd(pos, floorPos)), steps);
            const __m256d rowLanes = _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            _mm_store_si128(reinterpret_cast<__m128i*>(whole + q), _mm256_cvttpd_epi32(floorPos));
            _mm_store_si128(reinterpret_cast<__m128i*>(rows + q), _mm256_cvttpd_epi32(rowLanes));
            _mm256_store_pd(fractions + q, _mm256_sub_pd(v, rowLanes));
        }

        // Coefficients per frame. A frame may need a cache slot that an earlier frame of the
        // group still reads with other values: that frame then keeps a copy.
        const float* c[frames];
        alignas(16) float copies[frames][taps];
        int t[frames];
        for (int i = 0; i < frames; ++i)
        {
            const int index = whole[i] & ringMask;
            t[i] = index <= halfTaps ? index + ringFrames : index;
            CoefficientSet& set = phaseMask >= 0 ? coefficientCache[size_t(framePhase & phaseMask)] : scratchSet;
            if (set.row != rows[i] || set.fraction != fractions[i])
            {
                for (int earlier = 0; earlier < i; ++earlier)
                    if (c[earlier] == set.c)
                    {
                        std::memcpy(copies[earlier], set.c, sizeof(set.c));
                        c[earlier] = copies[earlier];
                    }
                computeCoefficients(set.c, rows[i], fractions[i]);
                set.row = rows[i];
                set.fraction = fractions[i];
            }
            c[i] = set.c;
            framePhase -= phaseStep;
            if (framePhase < 0)
                framePhase += upFactor;
        }

        __m256 sum = _mm256_setzero_ps();
        for (int g = 0; g < halfTaps; g += 4)
        {
            __m256 r[4];
            for (int m = 0; m < 4; ++m)
            {
                if constexpr (Channels == 2)
                {
                    const float* x0 = ring0 + t[m] + g;
                    const float* x1 = ring1 + t[m] + g;
                    r[m] = pairProducts(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(c[m] + g)),
                        _mm256_broadcast_ps(reinterpret_cast<const __m128*>(c[m] + g + halfTaps)),
                        pairOfHalves(x0 - halfTaps, x1 - halfTaps), pairOfHalves(x0, x1));
                }
                else
                {
                    const float* xa = ring0 + t[m] + g;
                    const float* xb = ring0 + t[m + 4] + g;
                    r[m] = pairProducts(pairOfHalves(c[m] + g, c[m + 4] + g),
                        pairOfHalves(c[m] + g + halfTaps, c[m + 4] + g + halfTaps),
                        pairOfHalves(xa - halfTaps, xb - halfTaps), pairOfHalves(xa, xb));
                }
            }
            sum = addColumns(sum, r[0], r[1], r[2], r[3]);
        }

        if constexpr (Channels == 2)
        {
            _mm_storeu_ps(out0 + produced, _mm256_castps256_ps128(sum));
            _mm_storeu_ps(out1 + produced, _mm256_extractf128_ps(sum, 1));
        }
        else
        {
            _mm256_storeu_ps(out0 + produced, sum);
        }
        outPosition = std::int32_t(std::uint32_t(outPosition) + std::uint32_t(frames) * std::uint32_t(downFactor));
        produced += frames;
    }

    outputPosition = outPosition;
    phase = framePhase;
    return produced;
}

#else

// Built without AVX2: never chosen, since wideKernelsAvailable() is false there.
template <int Channels>
int WindowedSincResampler::popFramesWide(float* const*, int) noexcept
{
    return 0;
}

#endif

template int WindowedSincResampler::popFramesWide<1>(float* const*, int) noexcept;
template int WindowedSincResampler::popFramesWide<2>(float* const*, int) noexcept;
