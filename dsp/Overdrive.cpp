/*
 * Runs a drive filter, a table-based clipper and a tone filter over blocks of one or two channels.
 * process() picks the route for each block: a plain copy, a direct call of processInternal(), or
 * the resampler, whose callback leads back into processInternal(). That method reads the
 * parameters once per block, combines them with the constants from prepare() into coefficients,
 * and carries filter memories and level glide from block to block in state. The SSE2 loop and the
 * scalar loop do the same arithmetic on the same state, so a change to one belongs in the other
 * too.
 */
#include "dsp/Overdrive.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double pi = 3.141592653589793;

// Circuit values: 4.7 kΩ and 47 nF in the pole, 55.7 kΩ plus the 500 kΩ drive pot in the zero.
constexpr double poleConstant = 2.0 * 4700.0 * 4.7e-8;
// Twice the 47 nF alone: the resistance moves with the drive, so processInternal() multiplies it
// in per block. The 2 in both constants is that of the bilinear transform, 2 * rate * RC.
constexpr double zeroConstant = 9.4e-8;

// Soft-clipping curve over u = |d| / (|d| + 3): point k belongs to u = k / 101.97, and its
// magnitude is the clipped size of the difference d.
struct ClipCurve
{
    static constexpr double offset = 0.0;
    // Larger than the last index, so the table ends before u reaches 1: index 99 is u = 0.9709,
    // which is d = 100. Bigger differences all clip to 0.5013.
    static constexpr double indexScale = 101.97;
    static constexpr int numPoints = 100;
    // The values are negative, but only their size matters, because the stage gives the result its
    // sign afterwards.
    static constexpr double points[numPoints] = {
        0.0,
        -0.0296990148227,
        -0.0599780676992,
        -0.0908231643281,
        -0.122163239629,
        -0.15376009788,
        -0.184938007182,
        -0.214177260107,
        -0.239335434213,
        -0.259232575019,
        -0.274433909887,
        -0.286183308354,
        -0.29553854444,
        -0.303222323477,
        -0.309706249977,
        -0.315301338712,
        -0.320218440785,
        -0.324604982281,
        -0.328567120703,
        -0.332183356975,
        -0.335513124719,
        -0.33860236542,
        -0.34148724693,
        -0.344196707008,
        -0.346754233717,
        -0.34917913798,
        -0.351487480543,
        -0.35369275887,
        -0.355806424152,
        -0.357838275995,
        -0.359796767655,
        -0.361689244919,
        -0.363522135105,
        -0.365301098113,
        -0.367031148289,
        -0.368716753588,
        -0.370361916943,
        -0.371970243537,
        -0.373544996828,
        -0.375089145544,
        -0.376605403346,
        -0.378096262548,
        -0.379564022938,
        -0.381010816596,
        -0.382438629377,
        -0.383849319643,
        -0.385244634694,
        -0.386626225283,
        -0.387995658543,
        -0.389354429565,
        -0.39070397188,
        -0.392045667012,
        -0.393380853288,
        -0.39471083403,
        -0.396036885269,
        -0.397360263098,
        -0.398682210753,
        -0.400003965547,
        -0.401326765733,
        -0.402651857394,
        -0.403980501471,
        -0.405313980999,
        -0.406653608692,
        -0.40800073496,
        -0.409356756504,
        -0.410723125631,
        -0.412101360439,
        -0.413493056085,
        -0.414899897347,
        -0.416323672745,
        -0.417766290556,
        -0.419229797097,
        -0.420716397759,
        -0.422228481377,
        -0.423768648654,
        -0.425339745558,
        -0.426944902828,
        -0.428587583057,
        -0.430271637224,
        -0.432001373102,
        -0.433781638746,
        -0.435617925286,
        -0.437516494692,
        -0.439484540257,
        -0.441530390423,
        -0.443663770898,
        -0.445896146322,
        -0.448241172434,
        -0.450715304661,
        -0.453338632988,
        -0.45613605235,
        -0.45913894467,
        -0.46238766699,
        -0.465935359011,
        -0.469854010456,
        -0.474244617411,
        -0.479255257451,
        -0.48511588606,
        -0.492212726244,
        -0.501272723631,
    };

#if defined(__SSE2__)
    // lookup() on two lanes at once, for the u = |d| / (|d| + 3) the stage feeds it (0 to 1, or
    // NaN), giving the same result per lane. Clamping pos to 0 … 99 gives the end points exactly:
    // at 99 the index is 98 with a fraction of 1, and a NaN becomes 0.
    static __m128d lookupPair(__m128d u) noexcept
    {
        // The vector version leaves the subtraction out, so a nonzero offset has to stop the build
        // here rather than make the two lookups differ.
        static_assert(offset == 0.0, "u - offset is u itself");
        // The operand order matters: _mm_max_pd returns its second operand when either is NaN, so
        // the zero has to come second.
        const __m128d pos = _mm_min_pd(
            _mm_max_pd(_mm_mul_pd(u, _mm_set1_pd(indexScale)), _mm_setzero_pd()), _mm_set1_pd(double(numPoints - 1)));
        // The index stops at 98 so that points[m + 1] stays inside the table.
        const __m128i m = _mm_cvttpd_epi32(_mm_min_pd(pos, _mm_set1_pd(double(numPoints - 2))));
        const int m0 = _mm_cvtsi128_si32(m);
        const int m1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(m, _MM_SHUFFLE(1, 1, 1, 1)));
        const __m128d frac = _mm_sub_pd(pos, _mm_cvtepi32_pd(m));
        const __m128d upper = _mm_set_pd(points[m1 + 1], points[m0 + 1]);
        const __m128d lower = _mm_set_pd(points[m1], points[m0]);
        return _mm_add_pd(_mm_mul_pd(frac, upper), _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(1.0), frac), lower));
    }
#endif

    static double lookup(double u) noexcept
    {
        const double pos = (u - offset) * indexScale;
        if (pos >= double(numPoints - 1))
            return points[numPoints - 1];
        // A position between -1 and 0 passes this test, but int() truncates it to 0, so the index
        // below cannot be negative.
        if (! (pos > -1.0)) // also catches NaN
            return points[0];
        // Linear interpolation between neighbours. For d = 1, u is 0.25 and pos 25.4925, so points
        // 25 and 26 are mixed with a fraction of 0.4925, giving about -0.3503.
        const int m = int(pos);
        const double frac = pos - double(m);
        return frac * points[m + 1] + (1.0 - frac) * points[m];
    }
};
} // namespace

// The callback captures this and is built once, so process() can hand it over without building one
// per block. It ties the object to its address.
Overdrive::Overdrive()
    : callback([this](const float* const* input, float* const* output, int numSamples) {
        processInternal(input, output, numSamples);
    })
{}

void Overdrive::prepare(double newHostSampleRate, int maxBlockSize)
{
    hostSampleRate = newHostSampleRate;
    resampler.prepare(hostSampleRate, maxBlockSize);

    // At 96 kHz zeroFactor is 0.009024 per ohm. The pole term is 42.4128, which gives a feedback
    // of -41.4128 and a scale of 1 / 43.4128.
    zeroFactor = internalSampleRate * zeroConstant;
    poleFeedback = 1.0 - internalSampleRate * poleConstant;
    poleScale = 1.0 / (1.0 + internalSampleRate * poleConstant);
    toneScale = pi / internalSampleRate;
    // The level gain starts from 0 as well, so the output fades in after a prepare.
    state = {};
    prepared = true;
}

// A channel with a null pointer on either side is left alone, as is one that is already in place.
// memmove allows the buffers to overlap.
void Overdrive::copyThrough(const float* const* input, float* const* output, int numSamples) const noexcept
{
    for (int c = 0; c < 2; ++c)
        if (input[c] != nullptr && output[c] != nullptr && input[c] != output[c])
            std::memmove(output[c], input[c], size_t(numSamples) * sizeof(float));
}

void Overdrive::process(const float* const* input, float* const* output, int numSamples) noexcept
{
    if (input == nullptr || output == nullptr || numSamples <= 0)
        return;
    // Before prepare() the filter constants are 0 and the tone coefficient would divide by tan(0).
    // While disabled, the filter memories and the glide stand still and carry on from there later.
    if (! enabled.load(std::memory_order_relaxed) || ! prepared)
    {
        copyThrough(input, output, numSamples);
        return;
    }
    // Rounded, so a host rate such as 95999.8 also takes the direct route.
    if (std::nearbyint(hostSampleRate) == double(internalSampleRate))
    {
        processInternal(input, output, numSamples);
        return;
    }
    // The resampler takes the whole block in before it writes, so in place is safe.
    resampler.processResampled(input, output, numSamples, callback);
}

void Overdrive::processInternal(const float* const* input, float* const* output, int numSamples) noexcept
{
    // The 0.001 is the input share of the one-pole glide below, which keeps 0.999 of the old gain.
    // The gain therefore settles on 10^(dB / 20), covering about 63 % of a change in 1000 samples,
    // or 10 ms. At -16 dB the target is 0.158.
    const double levelStep = 0.001 * std::pow(10.0, double(levelDb.load(std::memory_order_relaxed)) * 0.05);
    const double e = double(drive.load(std::memory_order_relaxed) * 500000.0f + 55700.0f) * zeroFactor;
    // With these two, the drive filter has a gain of 1 at DC whatever the drive, and of e /
    // 42.4128 at the top of the band. Drive 0.5 means 305700 ohms and e = 2758.6, a treble gain of
    // about 65; drive 0 gives about 11.9.
    const double zeroCurrent = 1.0 + e;
    const double zeroPrevious = 1.0 - e;
    // Bilinear low-pass with the cutoff prewarped by tan(pi * f / rate), which needs a tone above
    // 0 Hz and below half the internal rate. At 400 Hz k is 0.01309 and l about 76.4. The gain at
    // DC is 1.
    const double k = std::tan(double(toneHz.load(std::memory_order_relaxed)) * toneScale);
    const double l = 1.0 / k;
    const double toneFeedback = 1.0 - l;
    const double toneScaleOut = 1.0 / (1.0 + l);

#if defined(__SSE2__)
    // Both channels side by side in the two lanes of a register: the same operations per channel.
    if (input[0] != nullptr && input[1] != nullptr && output[0] != nullptr && output[1] != nullptr)
    {
        // _mm_set_pd takes the high lane first, so channel 0 sits in the low lane. The store
        // lambda after the loop relies on the same order.
        auto lanes = [this](double ChannelState::*field) { return _mm_set_pd(state[1].*field, state[0].*field); };
        __m128d levelGain = lanes(&ChannelState::levelGain);
        __m128d xPrev = lanes(&ChannelState::xPrev);
        __m128d yPrev = lanes(&ChannelState::yPrev);
        __m128d vPrev = lanes(&ChannelState::vPrev);
        __m128d zPrev = lanes(&ChannelState::zPrev);
        const __m128d glide = _mm_set1_pd(0.999), step = _mm_set1_pd(levelStep);
        const __m128d zc = _mm_set1_pd(zeroCurrent), zp = _mm_set1_pd(zeroPrevious);
        const __m128d pf = _mm_set1_pd(poleFeedback), ps = _mm_set1_pd(poleScale);
        const __m128d tf = _mm_set1_pd(toneFeedback), ts = _mm_set1_pd(toneScaleOut);
        const __m128d three = _mm_set1_pd(3.0);
        // Only the sign bit is set in -0.0: andnot with it gives the absolute value, and with it
        // extracts the sign.
        const __m128d signBit = _mm_set1_pd(-0.0);

        for (int i = 0; i < numSamples; ++i)
        {
            levelGain = _mm_add_pd(_mm_mul_pd(glide, levelGain), step);
            // Both inputs are read before either output is written, which in-place processing
            // needs.
            const __m128d x = _mm_set_pd(double(input[1][i]), double(input[0][i]));
            const __m128d y = _mm_mul_pd(
                _mm_sub_pd(_mm_add_pd(_mm_mul_pd(zc, x), _mm_mul_pd(zp, xPrev)), _mm_mul_pd(pf, yPrev)), ps);
            const __m128d xMinusY = _mm_sub_pd(x, y);
            const __m128d difference = _mm_andnot_pd(signBit, _mm_sub_pd(y, x));
            const __m128d clipped = ClipCurve::lookupPair(_mm_div_pd(difference, _mm_add_pd(difference, three)));
            const __m128d v
                = _mm_sub_pd(x, _mm_or_pd(_mm_andnot_pd(signBit, clipped), _mm_and_pd(signBit, xMinusY))); // copysign
            const __m128d z = _mm_mul_pd(_mm_sub_pd(_mm_add_pd(v, vPrev), _mm_mul_pd(tf, zPrev)), ts);
            const __m128 out = _mm_cvtpd_ps(_mm_mul_pd(z, levelGain));
            output[0][i] = _mm_cvtss_f32(out);
            output[1][i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
            xPrev = x;
            yPrev = y;
            vPrev = v;
            zPrev = z;
        }

        auto store = [this](double ChannelState::*field, __m128d value) {
            state[0].*field = _mm_cvtsd_f64(value);
            state[1].*field = _mm_cvtsd_f64(_mm_unpackhi_pd(value, value));
        };
        store(&ChannelState::levelGain, levelGain);
        store(&ChannelState::xPrev, xPrev);
        store(&ChannelState::yPrev, yPrev);
        store(&ChannelState::vPrev, vPrev);
        store(&ChannelState::zPrev, zPrev);
        return;
    }
#endif

    // Without SSE2, or when a channel is missing, each channel runs alone. A skipped channel keeps
    // its state unchanged.
    for (int c = 0; c < 2; ++c)
    {
        if (input[c] == nullptr || output[c] == nullptr)
            continue;
        const float* in = input[c];
        float* out = output[c];
        ChannelState s = state[size_t(c)];

        for (int i = 0; i < numSamples; ++i)
        {
            s.levelGain = 0.999 * s.levelGain + levelStep;
            const double x = in[i];
            const double y = (zeroCurrent * x + zeroPrevious * s.xPrev - poleFeedback * s.yPrev) * poleScale;
            // What the drive filter added to the dry signal. An infinite difference makes the
            // quotient NaN, which lookup() turns into 0.
            const double difference = std::abs(y - x);
            const double clipped = ClipCurve::lookup(difference / (difference + 3.0));
            // The clipped size is added to x in the direction of y. With y = x + 1 the sign of x -
            // y is negative, so v = x + 0.3503.
            const double v = x - std::copysign(clipped, x - y);
            const double z = (v + s.vPrev - toneFeedback * s.zPrev) * toneScaleOut;
            out[i] = float(z * s.levelGain);
            s.xPrev = x;
            s.yPrev = y;
            s.vPrev = v;
            s.zPrev = z;
        }
        state[size_t(c)] = s;
    }
}
