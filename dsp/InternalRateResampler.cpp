/*
 * Runs an audio callback at a fixed internal sample rate while the host runs at another. Host
 * samples go through one windowed-sinc converter to the internal rate, then the callback, then a
 * second converter back to the host rate. Each converter stores its input in a ring and counts
 * time in whole units of 1/upFactor input frame, so the gap between its input and output positions
 * tells how many outputs can be computed. A successful prepare sizes the buffers and primes both
 * converters with silence; until then no conversion takes place. Long blocks are cut into slices
 * that fit the ring and the 32-bit positions.
 */
#include "dsp/InternalRateResampler.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double piSquared = 9.869604401089358;

// Lanczos kernel sinc(x)·sinc(x/12) sampled at 8192 steps per input frame, with the step to the
// next row kept beside each row for linear interpolation. Row 8192 stands for a fraction of 1.0.
// Value and delta of one row share their cache lines.
struct KernelTable
{
    static constexpr int taps = WindowedSincResampler::taps;
    static constexpr int steps = WindowedSincResampler::tableSteps;

    // With 24 taps each array takes 96 bytes, so delta, like value, starts on a multiple of 16
    // bytes. The aligned SSE loads in computeCoefficients depend on that.
    struct alignas(64) Row
    {
        float value[taps];
        float delta[taps];
    };

    std::vector<Row> rows;

    KernelTable() : rows(steps + 1)
    {
        for (int r = 0; r <= steps; ++r)
            for (int k = 0; k < taps; ++k)
            {
                // Row 0 has its peak (x = 0) at tap 12 and row 8192 has it at tap 11, since 11 + 1
                // - 12 = 0. The last row is therefore row 0 moved by one tap, which makes the
                // table continuous from one input frame to the next.
                const double x = double(k) + double(r) * (1.0 / double(steps)) - 12.0;
                rows[size_t(r)].value[k]
                    = std::abs(x) < 1e-7
                          ? 1.0f
                          : float(std::sin(pi * x / 12.0) * (std::sin(pi * x) * 12.0) / (x * piSquared * x));
            }
        // This needs a second pass because the delta of a row depends on the finished values of
        // the row after it.
        for (int r = 0; r < steps; ++r)
            for (int k = 0; k < taps; ++k)
                rows[size_t(r)].delta[k] = rows[size_t(r) + 1].value[k] - rows[size_t(r)].value[k];
        // The last row has no successor. It is looked up with v = 8192 exactly, so its delta is
        // multiplied by a fraction of 0 and just has to be a finite number.
        std::copy(std::begin(rows[0].delta), std::end(rows[0].delta), std::begin(rows[size_t(steps)].delta));
    }
};

// Built on first use; C++ guarantees one construction even when two plug-in instances prepare at
// the same time on different threads, and the table is read-only afterwards.
const KernelTable& kernelTable()
{
    static const KernelTable table;
    return table;
}

// Process-wide switch that each converter reads once, in its constructor.
std::atomic<bool> wideKernelsAllowed { true };

// Turns a rate into a whole number of Hz, or 0 when it can't be used: below 1, above the 32-bit
// range, or NaN. A rate of 44100.5 is reported on stderr and becomes 44100.
std::int32_t truncatedRate(float rate)
{
    const double value = double(rate);
    if (value != std::trunc(value))
        std::cerr << "Expected long-like sample rate; got " << value << " instead! Truncating..." << std::endl;
    // Written as a negated comparison so that NaN, for which every ordered comparison is false, is
    // also rejected before the cast.
    if (! (value >= 1.0) || value > double(std::numeric_limits<std::int32_t>::max()))
        return 0;
    return std::int32_t(value);
}

// Positions wrap like the 32-bit integers they are; unsigned arithmetic keeps that defined.
std::int32_t wrappingAdd(std::int32_t a, std::int64_t b)
{
    // Only the low 32 bits of b matter, so negative steps work as well: 5 plus -7 adds 4294967289
    // and comes out as -2.
    return std::int32_t(std::uint32_t(a) + std::uint32_t(std::uint64_t(b)));
}
} // namespace

//==============================================================================================
WindowedSincResampler::WindowedSincResampler(float inputRateToUse, float outputRateToUse, int numChannelsToUse)
    : inputRate(inputRateToUse), outputRate(outputRateToUse), numChannels(std::clamp(numChannelsToUse, 1, maxChannels))
{
    const std::int32_t in = truncatedRate(inputRate);
    const std::int32_t out = truncatedRate(outputRate);
    if (in > 0 && out > 0)
    {
        // Reducing the ratio gives the smallest whole steps. For 44100 to 48000 the divisor is
        // 300, so upFactor is 160 and downFactor 147: an input frame moves the input position by
        // 160 and an output frame moves the output position by 147.
        const std::int32_t g = std::gcd(in, out);
        upFactor = out / g;
        downFactor = in / g;
        phaseStep = downFactor % upFactor;
        if (upFactor <= maxCachedPhases)
        {
            // Rounding up to a power of two lets a mask pick the slot. Phases run from 0 to
            // upFactor - 1, so no two of them share one: 160 phases would get 256 slots and a mask
            // of 255.
            const int slots = int(std::bit_ceil(unsigned(upFactor)));
            coefficientCache = std::make_unique<CoefficientSet[]>(size_t(slots));
            phaseMask = slots - 1;
        }
    }
    // Each channel takes two ring lengths, because every frame is stored twice. make_unique zeroes
    // the floats, so the history starts as silence.
    ring = std::make_unique<float[]>(size_t(numChannels) * 2 * ringFrames);
    // Builds the shared table now, so that the first popFrames does not have to allocate and fill
    // it.
    kernelTable();
    wideKernels = wideKernelsAllowed.load(std::memory_order_relaxed) && wideKernelsAvailable();
}

// Copies the frames into every channel's ring and moves the input position on. Nothing checks for
// outputs still waiting to be computed, so the caller must pop often enough that frames still
// needed as history are not overwritten.
void WindowedSincResampler::pushFrames(const float* const* channels, int numFrames) noexcept
{
    int done = 0;
    while (done < numFrames)
    {
        // A run stops at the end of the ring; the loop then carries on from index 0.
        const int run = std::min(numFrames - done, ringFrames - writeIndex);
        for (int c = 0; c < numChannels; ++c)
        {
            float* copyA = ring.get() + size_t(c) * 2 * ringFrames + writeIndex;
            std::memcpy(copyA, channels[c] + done, size_t(run) * sizeof(float));
            // The second copy lies one ring length further on, so a kernel window that crosses the
            // end of the ring can be read as one contiguous stretch.
            std::memcpy(copyA + ringFrames, channels[c] + done, size_t(run) * sizeof(float));
        }
        writeIndex = (writeIndex + run) & ringMask;
        done += run;
    }
    inputPosition = wrappingAdd(inputPosition, std::int64_t(numFrames) * upFactor);
}

// Produces up to maxFrames outputs and returns how many the stored input allowed. The wide version
// goes first where enabled, and popFramesFor continues from the position it left, writing behind
// what is already there.
int WindowedSincResampler::popFrames(float* const* channels, int maxFrames) noexcept
{
    if (! isValid())
        return 0;
    int produced = 0;
    if (wideKernels)
        produced = numChannels == 2 ? popFramesWide<2>(channels, maxFrames) : popFramesWide<1>(channels, maxFrames);
    float* rest[maxChannels] = { channels[0] + produced, numChannels == 2 ? channels[1] + produced : nullptr };
    return produced
           + (numChannels == 2 ? popFramesFor<2>(rest, maxFrames - produced)
                               : popFramesFor<1>(rest, maxFrames - produced));
}

void WindowedSincResampler::allowWideKernels(bool allowed) noexcept
{
    wideKernelsAllowed.store(allowed, std::memory_order_relaxed);
}

bool WindowedSincResampler::wideKernelsAvailable() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    // The processor is asked once and the answer kept for later calls.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}

// Interpolates one set of coefficients between two table rows. The product is formed in double,
// narrowed to float and then added in float, in the same order in both branches. The SSE2 branch
// stores with alignment, so c must lie on a 16-byte boundary.
[[gnu::noinline]] void WindowedSincResampler::computeCoefficients(float* c, int rowIndex, double fraction) noexcept
{
    const KernelTable::Row& row = kernelTable().rows[size_t(rowIndex)];
#if defined(__SSE2__)
    const __m128d f = _mm_set1_pd(fraction);
    for (int k = 0; k < KernelTable::taps; k += 4)
    {
        const __m128 delta = _mm_load_ps(row.delta + k);
        const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(delta), f));
        const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(delta, delta)), f));
        _mm_store_ps(c + k, _mm_add_ps(_mm_load_ps(row.value + k), _mm_movelh_ps(low, high)));
    }
#else
    for (int k = 0; k < KernelTable::taps; ++k)
        c[k] = row.value[k] + float(double(row.delta[k]) * fraction);
#endif
}

// Returns the coefficients for a table position, recomputing them when the slot holds another one.
// The pointer stays good only until the same slot is filled again, which matters when two frames
// are prepared together.
inline const float* WindowedSincResampler::coefficientsFor(
    int rowIndex, double fraction, std::int32_t framePhase) noexcept
{
    CoefficientSet& set = phaseMask >= 0 ? coefficientCache[size_t(framePhase & phaseMask)] : scratchSet;
    // The phase picks the slot, but the exact row and fraction decide whether it can be reused:
    // rounding in the position may give one phase slightly different fractions as writeIndex
    // moves.
    if (set.row != rowIndex || set.fraction != fraction)
    {
        computeCoefficients(set.c, rowIndex, fraction);
        set.row = rowIndex;
        set.fraction = fraction;
    }
    return set.c;
}

inline bool WindowedSincResampler::sharesCoefficientSlot(std::int32_t phaseA, std::int32_t phaseB) const noexcept
{
    // Without a cache every phase uses scratchSet, so any two phases collide.
    return phaseMask < 0 || (phaseA & phaseMask) == (phaseB & phaseMask);
}

namespace
{
// Σ over j = 0 … 11 of (c_j·x[j − 12] + c_(j+12)·x[j]), summed in float in that order. The SSE2
// forms keep that order per output: vectors only put independent outputs (channels, frames)
// side by side.
#if defined(__SSE2__)
// Four of the pair products c_j·x[j − 12] + c_(j+12)·x[j], from j = 0 at c and x.
[[gnu::always_inline]] inline __m128 pairProducts(const float* c, const float* x) noexcept
{
    // The coefficients must be 16-byte aligned; the samples need not be, since the ring index can
    // be anything.
    return _mm_add_ps(
        _mm_mul_ps(_mm_load_ps(c), _mm_loadu_ps(x - 12)), _mm_mul_ps(_mm_load_ps(c + 12), _mm_loadu_ps(x)));
}

// Adds four products of a and of b, lane by lane in order, to lanes 0 and 1 of sum.
[[gnu::always_inline]] inline __m128 addTwo(__m128 sum, __m128 a, __m128 b) noexcept
{
    const __m128 low = _mm_unpacklo_ps(a, b);  // a0 b0 a1 b1
    const __m128 high = _mm_unpackhi_ps(a, b); // a2 b2 a3 b3
    sum = _mm_add_ps(sum, low);
    // Moves a1 and b1 down to lanes 0 and 1. Adding one product at a time keeps the rounding of
    // the scalar loop in convolve, so paired and single outputs agree. Lanes 2 and 3 hold
    // leftovers that callers ignore.
    sum = _mm_add_ps(sum, _mm_movehl_ps(low, low));
    sum = _mm_add_ps(sum, high);
    return _mm_add_ps(sum, _mm_movehl_ps(high, high));
}

// Adds four products of a, b, c and d, lane by lane in order, to lanes 0 to 3 of sum.
[[gnu::always_inline]] inline __m128 addFour(__m128 sum, __m128 a, __m128 b, __m128 c, __m128 d) noexcept
{
    const __m128 abLow = _mm_unpacklo_ps(a, b);  // a0 b0 a1 b1
    const __m128 cdLow = _mm_unpacklo_ps(c, d);  // c0 d0 c1 d1
    const __m128 abHigh = _mm_unpackhi_ps(a, b); // a2 b2 a3 b3
    const __m128 cdHigh = _mm_unpackhi_ps(c, d); // c2 d2 c3 d3
    sum = _mm_add_ps(sum, _mm_movelh_ps(abLow, cdLow));
    // Gathers a1 b1 c1 d1: movehl puts the upper half of its second argument into the lower lanes,
    // which is why cdLow comes first.
    sum = _mm_add_ps(sum, _mm_movehl_ps(cdLow, abLow));
    sum = _mm_add_ps(sum, _mm_movelh_ps(abHigh, cdHigh));
    return _mm_add_ps(sum, _mm_movehl_ps(cdHigh, abHigh));
}

// Lanes 0 and 1: the sums of one channel for the frames at xa (coefficients ca) and xb (cb).
[[gnu::always_inline]] inline __m128 sumTwoFrames(
    const float* ca, const float* xa, const float* cb, const float* xb) noexcept
{
    __m128 sum = _mm_setzero_ps();
#pragma GCC unroll 3
    for (int g = 0; g < 12; g += 4)
        sum = addTwo(sum, pairProducts(ca + g, xa + g), pairProducts(cb + g, xb + g));
    return sum;
}

// Lanes 0 to 3: the sums of both channels (x0, x1) for the frames at ta (coefficients ca) and tb (cb).
[[gnu::always_inline]] inline __m128 sumTwoStereoFrames(
    const float* ca, const float* cb, const float* x0, const float* x1, int ta, int tb) noexcept
{
    __m128 sum = _mm_setzero_ps();
#pragma GCC unroll 3
    for (int g = 0; g < 12; g += 4)
        sum = addFour(sum, pairProducts(ca + g, x0 + ta + g), pairProducts(ca + g, x1 + ta + g),
            pairProducts(cb + g, x0 + tb + g), pairProducts(cb + g, x1 + tb + g));
    return sum;
}

template <int index>
[[gnu::always_inline]] inline float lane(__m128 v) noexcept
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(index, index, index, index)));
}

// Four outputs of one phase in each channel, in lanes: output m reads x[m·Down + o] for tap
// offsets o = −12 … 11, and all share the coefficients c. Per lane the sum in its order.
template <int Channels, int Down>
[[gnu::always_inline]] inline void onePhaseSums(
    const float* c, const float* x0, const float* x1, __m128& sum0, __m128& sum1) noexcept
{
    sum0 = _mm_setzero_ps();
    sum1 = _mm_setzero_ps();
    auto taps = [](const float* x) {
        if constexpr (Down == 1)
            return _mm_loadu_ps(x);
        else
            return _mm_shuffle_ps(_mm_loadu_ps(x), _mm_loadu_ps(x + 4), _MM_SHUFFLE(2, 0, 2, 0));
    };
    for (int j = 0; j < 12; ++j)
    {
        const __m128 early = _mm_set1_ps(c[j]), late = _mm_set1_ps(c[j + 12]);
        for (int ch = 0; ch < Channels; ++ch)
        {
            const float* x = ch == 0 ? x0 : x1;
            __m128& sum = ch == 0 ? sum0 : sum1;
            sum = _mm_add_ps(sum, _mm_add_ps(_mm_mul_ps(early, taps(x + j - 12)), _mm_mul_ps(late, taps(x + j))));
        }
    }
}
#endif

// Reads x[-12] to x[11], so x must point at least 12 samples into the ring storage.
inline float convolve(const float* c, const float* x) noexcept
{
    float sum = 0.0f;
    for (int j = 0; j < 12; ++j)
        sum += c[j] * x[j - 12] + c[j + 12] * x[j];
    return sum;
}
} // namespace

// Computes outputs until maxFrames is reached or the input runs out. Positions and phase are held
// in locals and written back at the end. Exact simple ratios go four outputs per phase at a time,
// others in pairs, and what remains one by one.
template <int Channels>
int WindowedSincResampler::popFramesFor(float* const* channels, int maxFrames) noexcept
{
    // An output needs a lead of more than 13 input frames. Its ring position is then below
    // writeIndex - 13, so the newest sample read, t + 11, is at least three frames behind the
    // write point.
    const std::int32_t leadNeeded = 13 * upFactor; // the 12 frames after the point must be in
    const double up = double(upFactor);
    // Dividing by a power of two is exactly multiplying by its reciprocal, and much cheaper.
    const bool upIsPowerOfTwo = std::has_single_bit(unsigned(upFactor));
    const double reciprocalUp = 1.0 / up;
    const double ringWrite = double(writeIndex);
    const float* ring0 = ring.get();
    const float* ring1 = ring0 + 2 * ringFrames;
    float* out0 = channels[0];
    float* out1 = Channels == 2 ? channels[1] : nullptr;
    std::int32_t outPosition = outputPosition;
    std::int32_t framePhase = phase;
#if defined(__SSE2__)
    const __m128d upLanes = _mm_set1_pd(up);
#endif

    auto nextPhase = [this](std::int32_t p) {
        // Each output uses up downFactor units, so the phase falls by downFactor modulo upFactor.
        // With 160 and 147 it runs 0, 13, 26 and so on to 156, then 9. As phaseStep is below
        // upFactor, one correction is enough.
        p -= phaseStep;
        return p < 0 ? p + upFactor : p;
    };
    // Ring index t and coefficients of the output frame with the given lead.
    auto locate = [&](std::int32_t lead, std::int32_t thisPhase, const float*& c) {
        // The output time as a fractional ring index.
        const double pos = ringWrite - (upIsPowerOfTwo ? double(lead) * reciprocalUp : double(lead) / up);
        int whole = int(pos);
        // The cast rounds toward zero, which is wrong for negative positions just after the ring
        // has wrapped. With writeIndex 5 and the same lead, pos is -8.75: the cast gives -8, this
        // makes it -9, and the mask turns it into ringFrames - 9.
        if (double(whole) > pos)
            --whole; // floor
        int t = whole & ringMask;
        if (t <= halfTaps)
            t += ringFrames; // read from the mirror so that t - 12 stays inside the ring
        // A whole position gives v = 8192, which is why the table has one row more than it has
        // steps.
        const double v = (1.0 - (pos - double(whole))) * double(tableSteps);
        const int rowIndex = int(v);
        c = coefficientsFor(rowIndex, v - double(rowIndex), thisPhase);
        return t;
    };

    int produced = 0;

#if defined(__SSE2__)
    // One or two phases, whose positions are exact in binary: the outputs of one phase then share
    // their coefficients bit for bit and step through the input by downFactor frames, so four of
    // them fill a vector without any transposing.
    auto onePhaseGroups = [&]<int Up, int Down>() {
        constexpr int groupFrames = 4 * Up;
        while (produced + groupFrames <= maxFrames)
        {
            const std::int32_t lead = wrappingAdd(inputPosition, -std::int64_t(outPosition));
            // The last output of the group has the smallest lead, so testing it covers all the
            // others. If the group does not fit, the loops below take what is left.
            if (lead <= leadNeeded || std::int64_t(lead) - std::int64_t(groupFrames - 1) * Down <= leadNeeded)
                break;

            __m128 sums[Up][2];
            for (int p = 0; p < Up; ++p)
            {
                const float* c = nullptr;
                // Only the first output of phase p is located. The other three lanes read on by
                // Down frames each, running into the mirrored copy when t is near the end of the
                // ring.
                const int t = locate(lead - p * Down, framePhase, c);
                onePhaseSums<Channels, Down>(c, ring0 + t, ring1 + t, sums[p][0], sums[p][1]);
                framePhase = nextPhase(framePhase);
            }
            for (int ch = 0; ch < Channels; ++ch)
            {
                float* out = (ch == 0 ? out0 : out1) + produced;
                if constexpr (Up == 1)
                {
                    _mm_storeu_ps(out, sums[0][ch]);
                }
                else
                {
                    // The sums are grouped by phase: sums[0] holds outputs 0, 2, 4, 6 and sums[1]
                    // holds 1, 3, 5, 7. Interleaving puts them back into time order.
                    _mm_storeu_ps(out, _mm_unpacklo_ps(sums[0][ch], sums[1][ch]));
                    _mm_storeu_ps(out + 4, _mm_unpackhi_ps(sums[0][ch], sums[1][ch]));
                }
            }
            // framePhase has gone round its whole cycle of Up phases.
            outPosition = wrappingAdd(outPosition, std::int64_t(groupFrames) * Down);
            produced += groupFrames;
        }
    };
    if (upFactor == 1 && downFactor == 1)
        onePhaseGroups.template operator()<1, 1>();
    else if (upFactor == 1 && downFactor == 2)
        onePhaseGroups.template operator()<1, 2>();
    else if (upFactor == 2 && downFactor == 1)
        onePhaseGroups.template operator()<2, 1>();
#endif

    while (produced < maxFrames)
    {
        // The wrapped difference is right even when one of the positions has passed the 32-bit
        // limit, as long as the true distance fits.
        const std::int32_t lead = wrappingAdd(inputPosition, -std::int64_t(outPosition));
        if (lead <= leadNeeded)
            break;

#if defined(__SSE2__)
        // Two output frames side by side, so their sums run in parallel.
        const std::int32_t nextLead = wrappingAdd(lead, -std::int64_t(downFactor));
        // The second frame has the smaller lead, so when it is ready both are. Otherwise the
        // single-frame code below decides.
        if (produced + 1 < maxFrames && nextLead > leadNeeded)
        {
            // locate() for both frames, lane by lane.
            const __m128d leads = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, nextLead, lead));
            const __m128d pos = _mm_sub_pd(_mm_set1_pd(ringWrite),
                upIsPowerOfTwo ? _mm_mul_pd(leads, _mm_set1_pd(reciprocalUp)) : _mm_div_pd(leads, upLanes));
            __m128i whole = _mm_cvttpd_epi32(pos);
            __m128d wholeLanes = _mm_cvtepi32_pd(whole);
            const __m128d above = _mm_cmpgt_pd(wholeLanes, pos); // floor
            // The comparison leaves all ones, which is -1 as an integer, in lanes that were
            // rounded up. One 32-bit half of each 64-bit mask is picked and added, which subtracts
            // 1 where needed.
            whole = _mm_add_epi32(whole, _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(2, 0, 2, 0)));
            wholeLanes = _mm_sub_pd(wholeLanes, _mm_and_pd(above, _mm_set1_pd(1.0)));
            const __m128d v = _mm_mul_pd(
                _mm_sub_pd(_mm_set1_pd(1.0), _mm_sub_pd(pos, wholeLanes)), _mm_set1_pd(double(tableSteps)));
            const __m128i rows = _mm_cvttpd_epi32(v);
            const __m128d fractions = _mm_sub_pd(v, _mm_cvtepi32_pd(rows));

            auto ringIndex = [](int w) {
                const int t = w & ringMask;
                return t <= halfTaps ? t + ringFrames : t;
            };
            const int ta = ringIndex(_mm_cvtsi128_si32(whole));
            const int tb = ringIndex(_mm_cvtsi128_si32(_mm_shuffle_epi32(whole, _MM_SHUFFLE(1, 1, 1, 1))));
            const std::int32_t secondPhase = nextPhase(framePhase);
            const int rowA = _mm_cvtsi128_si32(rows);
            const int rowB = _mm_cvtsi128_si32(_mm_shuffle_epi32(rows, _MM_SHUFFLE(1, 1, 1, 1)));
            const double fractionA = _mm_cvtsd_f64(fractions);
            const double fractionB = _mm_cvtsd_f64(_mm_unpackhi_pd(fractions, fractions));
            const float* ca = coefficientsFor(rowA, fractionA, framePhase);
            const float* cb = ca;
            // Aligned because pairProducts loads coefficients with aligned loads.
            alignas(16) float firstCopy[taps];
            // Different slots can be held at the same time, so both pointers stay good.
            if (! sharesCoefficientSlot(framePhase, secondPhase))
            {
                cb = coefficientsFor(rowB, fractionB, secondPhase);
            }
            else if (rowB != rowA || fractionB != fractionA)
            {
                // Both frames want the same slot with different contents. Fetching the second set
                // overwrites the first, so the first is copied out before that. When the contents
                // are equal, cb simply stays at ca.
                std::memcpy(firstCopy, ca, sizeof(firstCopy));
                ca = firstCopy;
                cb = coefficientsFor(rowB, fractionB, secondPhase);
            }

            if constexpr (Channels == 2)
            {
                const __m128 sums = sumTwoStereoFrames(ca, cb, ring0, ring1, ta, tb);
                // Lanes 0 and 1 are the two channels of the first frame, lanes 2 and 3 those of
                // the second.
                out0[produced] = _mm_cvtss_f32(sums);
                out1[produced] = lane<1>(sums);
                out0[produced + 1] = lane<2>(sums);
                out1[produced + 1] = lane<3>(sums);
            }
            else
            {
                const __m128 sums = sumTwoFrames(ca, ring0 + ta, cb, ring0 + tb);
                out0[produced] = _mm_cvtss_f32(sums);
                out0[produced + 1] = lane<1>(sums);
            }

            outPosition = wrappingAdd(outPosition, 2 * std::int64_t(downFactor));
            framePhase = nextPhase(secondPhase);
            produced += 2;
            continue;
        }
#endif

        // Handles a last odd frame, and every frame in builds without SSE2.
        const float* c = nullptr;
        const int t = locate(lead, framePhase, c);
        out0[produced] = convolve(c, ring0 + t);
        if constexpr (Channels == 2)
            out1[produced] = convolve(c, ring1 + t);

        outPosition = wrappingAdd(outPosition, downFactor);
        framePhase = nextPhase(framePhase);
        ++produced;
    }

    outputPosition = outPosition;
    phase = framePhase;
    return produced;
}

// Tells how many more input frames must be pushed before numOutputFrames can be popped; 0 means
// they are ready. It counts one output step more than popFrames needs, so popFrames may still
// yield a frame when this returns 1.
unsigned WindowedSincResampler::getRequiredInputFrames(int numOutputFrames) const noexcept
{
    if (! isValid())
        return 0;
    const std::int32_t ahead = wrappingAdd(
        wrappingAdd(inputPosition, -std::int64_t(numOutputFrames) * downFactor), -std::int64_t(outputPosition));
    // The cast drops the fraction. With equal positions, 160/147 and one output, ahead is -147 and
    // x is 14.92, giving 14 frames: a lead of 2240, above the 2080 that popFramesFor demands.
    const double x = 13.0 - double(ahead) / double(upFactor) + 1.0;
    return x > 0.0 ? unsigned(x) : 0u;
}

// Silences the stored history but leaves positions, phase and write index alone, so the amount of
// primed input, and with it the delay, does not change.
void WindowedSincResampler::clearRing() noexcept
{
    std::fill_n(ring.get(), size_t(numChannels) * 2 * ringFrames, 0.0f);
}

// Shifts both positions by the same amount, which keeps their difference while the numbers stay
// small. Without regular calls they would grow with the length of the stream.
void WindowedSincResampler::rebasePositions() noexcept
{
    inputPosition = wrappingAdd(inputPosition, -std::int64_t(outputPosition));
    outputPosition = 0;
}

//==============================================================================================
InternalRateResampler::InternalRateResampler(double internalSampleRateToUse, int numChannelsToUse)
    : internalSampleRate(internalSampleRateToUse)
    , numChannels(std::clamp(numChannelsToUse, 1, WindowedSincResampler::maxChannels))
{}

InternalRateResampler::~InternalRateResampler() = default;

bool InternalRateResampler::runsDirect() const noexcept
{
    // Rates that round to the same whole number count as equal, so 48000.2 and 48000 need no
    // conversion.
    return std::nearbyint(internalSampleRate) == std::nearbyint(hostSampleRate);
}

// Sets everything up for a host rate and block size. It can allocate, and every early return
// leaves prepared false. Calling it again with the same settings clears the audio but keeps
// buffers, priming and latency.
void InternalRateResampler::prepare(double newHostSampleRate, int newMaxHostBlock)
{
    if (prepared && newHostSampleRate == hostSampleRate && newMaxHostBlock == maxHostBlock)
    {
        reset();
        return;
    }

    // Cleared first and set again as the very last step, so that no half-built state is ever used
    // for processing.
    prepared = false;
    hostSampleRate = newHostSampleRate;
    maxHostBlock = newMaxHostBlock;
    latencySamples = 0;
    upsampler.reset();
    downsampler.reset();

    if (! (hostSampleRate > 0.0) || ! std::isfinite(hostSampleRate) || ! (internalSampleRate > 0.0)
        || ! std::isfinite(internalSampleRate) || maxHostBlock < 1)
        return; // stays unprepared: blocks pass through

    hostToInternalRatio = hostSampleRate / internalSampleRate;
    std::unique_ptr<WindowedSincResampler> up, down;
    try
    {
        up = std::make_unique<WindowedSincResampler>(float(hostSampleRate), float(internalSampleRate), numChannels);
        down = std::make_unique<WindowedSincResampler>(float(internalSampleRate), float(hostSampleRate), numChannels);
    }
    catch (const std::bad_alloc&)
    {
        return; // out of memory: stay unprepared rather than take the host down
    }
    if (! up->isValid() || ! down->isValid())
        return;

    // A slice must fit the rings (with the kernel's history) and keep the positions inside 32 bits.
    const double internalFramesPerHostFrame = std::max(1.0, 1.0 / hostToInternalRatio);
    const double largestUpFactor = double(std::max(up->getUpFactor(), down->getUpFactor()));
    if (internalFramesPerHostFrame > WindowedSincResampler::ringFrames / 2)
        return; // one host frame would not fit the ring: no audio rate pair comes near this
    // Keeps 256 ring frames free for the kernel's history and for input left over from the
    // previous slice.
    const double ringLimit = (WindowedSincResampler::ringFrames - 256) / internalFramesPerHostFrame;
    const double positionLimit
        = (double(std::numeric_limits<std::int32_t>::max()) / largestUpFactor - 256.0) / internalFramesPerHostFrame;
    // Longer host blocks are still accepted later; the processing loops cut them into slices of
    // this length.
    maxSliceFrames = std::int32_t(std::max(1.0, std::min({ double(maxHostBlock), ringLimit, positionLimit })));
    // Rounded up because a slice rarely converts to a whole number of frames: 512 host frames at
    // 44100 give 557.3 frames at 48000, so room for 558 is needed.
    maxInternalBlock = std::int32_t(std::ceil(maxSliceFrames / hostToInternalRatio));

    const unsigned downPriming = down->getRequiredInputFrames(1);
    const unsigned upPriming = up->getRequiredInputFrames(int(downPriming));
    // Priming uses the same buffers and may need more frames than a small slice does, so the
    // larger count is taken for each.
    if (! allocateBuffers(
            std::max(maxSliceFrames, std::int32_t(upPriming)), std::max(maxInternalBlock, std::int32_t(downPriming))))
        return;

    upsampler = std::move(up);
    downsampler = std::move(down);
    // Must come before prime: newly allocated memory is not cleared, and prime pushes these
    // buffers as silence.
    reset();
    prime();
    prepared = true;
}

// Sizes the four sample blocks and rebuilds their channel pointers. Each block holds its channels
// one after another, so with 558 frames channel 1 starts at float 558. It returns false as soon as
// an allocation fails.
bool InternalRateResampler::allocateBuffers(int hostFrames, int internalFrames)
{
    struct Plan
    {
        GrowableBuffer<float>& samples;
        GrowableBuffer<float*>& channels;
        int frames;
    };
    const Plan plans[] = { { hostScratch, hostScratchChannels, hostFrames },
        { internalIn, internalInChannels, internalFrames }, { internalOut, internalOutChannels, internalFrames },
        { workBuffer, workBufferChannels, maxSliceFrames } };

    for (const auto& plan : plans)
    {
        float* samples = plan.samples.setNumElements(numChannels * plan.frames, true);
        // Resizing may have moved the samples, so the old pointers are dropped and the list is
        // built afresh.
        plan.channels.setSize(0, true);
        if (samples == nullptr)
            return false;
        for (int c = 0; c < numChannels; ++c)
            if (! plan.channels.append(samples + size_t(c) * size_t(plan.frames)))
                return false;
    }
    return true;
}

// Silences all buffered audio without changing how far the converters are filled, so no new
// priming is needed. The null checks matter before a successful prepare.
void InternalRateResampler::reset() noexcept
{
    hostScratch.zero();
    internalIn.zero();
    internalOut.zero();
    workBuffer.zero();
    if (upsampler != nullptr)
        upsampler->clearRing();
    if (downsampler != nullptr)
        downsampler->clearRing();
}

// Fills both converters with silence so that the first block already yields a full block.
void InternalRateResampler::prime()
{
    // Works backwards from the host output: first the internal frames the second converter needs
    // for one output, then the host frames the first needs to make them. From 44100 to 48000,
    // starting with equal positions, that is 15 and then 27, so the latency is 27 host samples.
    const unsigned downPriming = downsampler->getRequiredInputFrames(1);
    const unsigned upPriming = upsampler->getRequiredInputFrames(int(downPriming));
    latencySamples = std::int32_t(upPriming);

    upsampler->pushFrames(hostScratchChannels.getData(), int(upPriming));
    const int primed = upsampler->popFrames(internalInChannels.getData(), int(downPriming));
    internalOut.zero();
    // The callback is not run for priming; the second converter simply gets as many silent frames
    // as the first one produced.
    downsampler->pushFrames(internalOutChannels.getData(), primed);
}

// Copies input to output unchanged. A missing input channel takes channel 0; if that is missing
// too, the output is left as it was. Buffers may overlap, hence memmove.
void InternalRateResampler::passThrough(const float* const* input, float* const* output, int numSamples) const noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        const float* source = input[c] != nullptr ? input[c] : input[0];
        if (source != nullptr && output[c] != nullptr && source != output[c])
            std::memmove(output[c], source, size_t(numSamples) * sizeof(float));
    }
}

template <typename RunCallback>
void InternalRateResampler::runResampled(
    const float* const* input, float* const* output, int numSamples, RunCallback&& run)
{
    if (numSamples <= 0 || input == nullptr || output == nullptr)
        return;
    if (! prepared)
    {
        passThrough(input, output, numSamples);
        return;
    }

    // A missing input channel is fed from the other; a missing output channel goes to scratch.
    const float* firstInput = input[0];
    if (firstInput == nullptr && numChannels > 1)
        firstInput = input[1];
    if (firstInput == nullptr)
        return;

    // Input and output may be the same buffers: each slice is copied into the ring before its
    // output is written, and later slices lie further on.
    for (int offset = 0; offset < numSamples; offset += maxSliceFrames)
    {
        const int sliceLength = std::min(int(maxSliceFrames), numSamples - offset);
        const float* sliceIn[WindowedSincResampler::maxChannels] {};
        float* sliceOut[WindowedSincResampler::maxChannels] {};
        for (int c = 0; c < numChannels; ++c)
        {
            sliceIn[c] = (input[c] != nullptr ? input[c] : firstInput) + offset;
            // The scratch channel is not offset, because every slice fits into it from the start.
            sliceOut[c] = output[c] != nullptr ? output[c] + offset : hostScratchChannels[c];
        }
        runResampledSlice(sliceIn, sliceOut, sliceLength, run);
    }
}

// Takes one slice through both converters. The length must not exceed maxSliceFrames, or chunk
// could outgrow the internal buffers.
template <typename RunCallback>
void InternalRateResampler::runResampledSlice(
    const float* const* input, float* const* output, int numSamples, RunCallback& run)
{
    upsampler->pushFrames(input, numSamples);

    const int chunk = int(std::ceil(numSamples / hostToInternalRatio));
    // One pass may not use up everything, since frames left from the previous slice can make more
    // than chunk available. The callback may therefore run several times per slice, with varying
    // lengths.
    while (upsampler->getRequiredInputFrames(1) == 0)
    {
        const int produced = upsampler->popFrames(internalInChannels.getData(), chunk);
        if (produced == 0)
            break;
        // The callback reads internalIn and fills internalOut, so it has to finish before
        // internalOut is pushed on.
        run(produced);
        downsampler->pushFrames(internalOutChannels.getData(), produced);
    }

    const int got = downsampler->popFrames(output, numSamples);
    // Should the output fall short, the last sample is held to the end of the slice instead of
    // dropping to zero. With no sample at all the slice is silent.
    if (got < numSamples)
        for (int c = 0; c < numChannels; ++c)
            std::fill(output[c] + got, output[c] + numSamples, got > 0 ? output[c][got - 1] : 0.0f);

    // Done after every slice, because the slice limit worked out in prepare assumes that positions
    // start small.
    upsampler->rebasePositions();
    downsampler->rebasePositions();
}

void InternalRateResampler::processResampled(
    const float* const* input, float* const* output, int numSamples, const Callback& callback)
{
    runResampled(input, output, numSamples,
        [&](int frames) { callback(internalInChannels.getData(), internalOutChannels.getData(), frames); });
}

void InternalRateResampler::processResampled(const float* const* input, float* const* output, int numSamples,
    const MidiCallback& callback, juce::MidiBuffer& midi)
{
    runResampled(input, output, numSamples,
        [&](int frames) { callback(internalInChannels.getData(), internalOutChannels.getData(), frames, midi); });
}

// Processes the host channels in place. Results go to workBuffer first and are copied back
// afterwards, so the callback never writes over the input it is reading, even when channel 0 also
// stands in for a missing channel.
void InternalRateResampler::process(
    float* const* channels, int numSamples, juce::MidiBuffer& midi, const MidiCallback& callback)
{
    if (! prepared || numSamples <= 0 || channels == nullptr || channels[0] == nullptr)
        return; // unprepared: the block passes unchanged

    // With equal rates the callback gets the host samples directly and the converters are not
    // touched.
    const bool direct = runsDirect();
    auto run = [&](int frames) { callback(internalInChannels.getData(), internalOutChannels.getData(), frames, midi); };

    for (int offset = 0; offset < numSamples; offset += maxSliceFrames)
    {
        const int sliceLength = std::min(int(maxSliceFrames), numSamples - offset);
        float* host[WindowedSincResampler::maxChannels] {};
        const float* sliceIn[WindowedSincResampler::maxChannels] {};
        for (int c = 0; c < numChannels; ++c)
        {
            host[c] = channels[c] != nullptr ? channels[c] + offset : nullptr;
            sliceIn[c] = host[c] != nullptr ? host[c] : channels[0] + offset;
        }

        float* const* work = workBufferChannels.getData();
        if (direct)
            callback(sliceIn, work, sliceLength, midi);
        else
            runResampledSlice(sliceIn, work, sliceLength, run);

        for (int c = 0; c < numChannels; ++c)
            if (host[c] != nullptr)
                std::memcpy(host[c], work[c], size_t(sliceLength) * sizeof(float));
    }
}
