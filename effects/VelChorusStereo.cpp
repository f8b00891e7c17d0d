/*
 * Adds a delayed, shaped mono copy of both inputs back to them with opposite signs. Construction
 * allocates the line, computes the filters and then applies the default table, which sets targets
 * and rates. Both process forms run the same sample loop, processWith, and differ only in the
 * smoother type they hand to it. The running state is copied to locals for a block and written
 * back at its end, so a parameter change must not overlap a block.
 */
#include "effects/VelChorusStereo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vel_effects
{
namespace
{
constexpr double pi = 3.141592653589793;

const ParamDescriptor chorusParameters[VelChorusBase::rowCount] = {
    { 8, "", "Hz", 101.0f, 1.0f, 0.0f, 100.0f, 18.0f, 0x10101 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 31.0f, 1 },
    { 0, "", "", 91.0f, 1.0f, 0.0f, 90.0f, 34.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 40.0f, 1 },
    { 1, "", "", 12.0f, 1.0f, 0.0f, 11.0f, 6.0f, 0 },
    { 8, "", "", 2001.0f, 1.0f, 0.0f, 2000.0f, 1493.0f, 0 },
};

// The speed knob's top value; anything above selects the fastest rate too.
constexpr float maximumSpeed = 99.0f;

constexpr float twoToThe23 = 8388608.0f;
constexpr float twoToTheMinus31 = 4.656612873077393e-10f;

// Delay sweep: 12 ms plus up to 12 ms more.
constexpr float minimumDelaySeconds = 0.012f;
constexpr float sweepSeconds = 0.012f;

// One-pole, one-zero high-pass at 80 Hz (at 44.1 kHz) that keeps the wet signal free of offset.
constexpr float blockerGainAt44k = 0.994333f;
constexpr float blockerPoleAt44k = 0.988667f;

constexpr double lineFilterHz = 10000.0;
constexpr double lineFilterQ = 0.7071;
// Halves the level going into the line. The shaper has a slope of 2 for small signals, so together
// they bring a quiet wet signal back to unity before the mix.
constexpr double lineFilterGain = 0.5;
} // namespace

const std::array<float, VelChorusBase::speedSteps>& VelChorusBase::speedTable() noexcept
{
    static const std::array<float, speedSteps> table = [] {
        std::array<float, speedSteps> rates {};
        std::size_t i = 0;
        // Each run starts where the one before would have gone next: 1.45 then 1.5, 2.9 then 3.0,
        // 5.8 then 6.0. That makes 10 + 15 + 15 + 10 = 50 entries per decade. Index 18 is k = 8 of
        // the second run: 0.1 * 2.3 = 0.23 Hz.
        for (double decade : { 0.1, 1.0 })
        {
            for (int k = 0; k < 10; ++k)
                rates[i++] = float(decade * (1.0 + 0.05 * k));
            for (int k = 0; k < 15; ++k)
                rates[i++] = float(decade * (1.5 + 0.1 * k));
            for (int k = 0; k < 15; ++k)
                rates[i++] = float(decade * (3.0 + 0.2 * k));
            for (int k = 0; k < 10; ++k)
                rates[i++] = float(decade * (6.0 + 0.4 * k));
        }
        rates[i] = 10.0f;
        return rates;
    }();
    return table;
}

VelChorusBase::VelChorusBase(float rate) : VelEffectDsp(rate), delayLine(std::make_unique<float[]>(delayLineLength))
{
    initialiseFilters();
}

void VelChorusBase::initialiseFilters()
{
    blockerGain = blockerGainAt44k;
    blockerPole = blockerPoleAt44k;

    // Second-order Butterworth low-pass in the audio-EQ cookbook form, with its gain folded in.
    const double w0 = 2.0 * pi * lineFilterHz / double(processingRate);
    const double cosW0 = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * lineFilterQ);
    const double a0 = 1.0 + alpha;
    lineFilter.b0 = float(lineFilterGain * (1.0 - cosW0) * 0.5 / a0);
    lineFilter.b1 = float(lineFilterGain * (1.0 - cosW0) / a0);
    lineFilter.b2 = lineFilter.b0;
    lineFilter.a1 = float(-2.0 * cosW0 / a0);
    lineFilter.a2 = float((1.0 - alpha) / a0);
}

void VelChorusBase::setParameter(int index, float value)
{
    const float fs = processingRate;
    switch (index)
    {
        case speedRow:
        {
            // Knob values 0..99 spread over indices 0..100: 18 becomes 18.18 and picks index 18,
            // 50 becomes 50.51 and picks 51, 99 picks the last entry. A NaN is replaced first
            // because clamp would let it through to the index.
            const float speed = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, maximumSpeed);
            const auto step = std::size_t(std::lround(speed / maximumSpeed * 100.0f));
            lfoRateHz = speedTable()[step];
            // The loop multiplies this by 2^23, and 512 * 2^23 is 2^32, one full turn of the
            // phase. At 0.23 Hz the phase step is about 22400, which wraps after some 4.35 s.
            lfoIncrement.target = lfoRateHz * 512.0f / fs;
            storeParameterValue(index, speed);
            break;
        }
        case depthRow:
        {
            const float n = normaliseParameter(index, value);
            // Stored inverted because the loop uses it as the pull towards the centre: 0 leaves
            // the full triangle, 1 holds the delay still. The default of 31 gives 0.69.
            depthComplement.target = 1.0f - n;
            storeParameterValue(index, n);
            break;
        }
        case centreRow:
        {
            const float n = normaliseParameter(index, value);
            // Higher settings shorten the delay: the lowest puts the centre at 1 (24 ms), the
            // highest at 0 (12 ms). The default 34 of 90 gives about 0.387, or 16.6 ms.
            centre.target = (1.0f - n) * (1.0f - n);
            storeParameterValue(index, n);
            break;
        }
        case mixRow:
        {
            const float n = normaliseParameter(index, value);
            mix.target = n;
            storeParameterValue(index, n);
            break;
        }
        case modeRow: storeParameterValue(index, value); break;
        case lfoSmoothingRow:
            // The value counts hundredths of a hertz: 1493 is a 14.93 Hz corner and a pole of
            // about 0.9979. Zero gives a pole of 1, which freezes the LFO value. The rate used is
            // the one stored at the time of the call.
            lfoSmoothingPole = float(std::exp(-2.0 * pi * (double(value) * 0.01) / double(getSampleRate())));
            storeParameterValue(index, value);
            break;
        default: break;
    }
}

float VelChorusBase::getCurrentDelaySamples() const noexcept
{
    return (minimumDelaySeconds + sweepSeconds * lfoValue) * processingRate;
}

namespace
{
// The four smoothers one at a time: the plain form.
struct ScalarSmoothers
{
    OnePoleSmoother& increment;
    OnePoleSmoother& depthComplement;
    OnePoleSmoother& centre;
    OnePoleSmoother& mix;
    float c;
    OnePoleSmoother localIncrement = increment, localDepth = depthComplement, localCentre = centre, localMix = mix;

    void advance(float& incrementNow, float& depthNow, float& centreNow, float& mixNow) noexcept
    {
        incrementNow = localIncrement.next(c);
        depthNow = localDepth.next(c);
        centreNow = localCentre.next(c);
        mixNow = localMix.next(c);
    }

    void store() const noexcept
    {
        // Writes whole smoothers back, targets included, so a target set while the block ran would
        // be lost.
        increment = localIncrement;
        depthComplement = localDepth;
        centre = localCentre;
        mix = localMix;
    }
};

#if defined(__SSE2__)
// The four smoothers in the lanes of one register, each lane the same operations as the plain form.
struct VectorSmoothers
{
    OnePoleSmoother& increment;
    OnePoleSmoother& depthComplement;
    OnePoleSmoother& centre;
    OnePoleSmoother& mix;
    float c;
    __m128 coefficient = _mm_set1_ps(c);
    // Targets are read once per block, so their (1 - c) share is a constant. The lane order here
    // must match the state, advance() and store().
    __m128 scaledTargets = _mm_mul_ps(
        _mm_set1_ps(1.0f - c), _mm_setr_ps(increment.target, depthComplement.target, centre.target, mix.target));
    __m128 state = _mm_setr_ps(increment.state, depthComplement.state, centre.state, mix.state);
    __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(std::int32_t(0x80000000u)));
    __m128 offset = _mm_set1_ps(0.01f);

    void advance(float& incrementNow, float& depthNow, float& centreNow, float& mixNow) noexcept
    {
        const __m128 x = _mm_add_ps(scaledTargets, _mm_mul_ps(coefficient, state));
        const __m128 k = _mm_or_ps(_mm_and_ps(x, signMask), offset);
        state = _mm_sub_ps(_mm_add_ps(x, k), k);
        incrementNow = _mm_cvtss_f32(state);
        depthNow = _mm_cvtss_f32(_mm_shuffle_ps(state, state, _MM_SHUFFLE(1, 1, 1, 1)));
        centreNow = _mm_cvtss_f32(_mm_shuffle_ps(state, state, _MM_SHUFFLE(2, 2, 2, 2)));
        mixNow = _mm_cvtss_f32(_mm_shuffle_ps(state, state, _MM_SHUFFLE(3, 3, 3, 3)));
    }

    void store() const noexcept
    {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, state);
        increment.state = lanes[0];
        depthComplement.state = lanes[1];
        centre.state = lanes[2];
        mix.state = lanes[3];
    }
};
#endif
} // namespace

void VelChorusBase::process(juce::MidiBuffer*, const float* const* input, float* const* output, int numSamples)
{
#if defined(__SSE2__)
    VectorSmoothers smoothers { lfoIncrement, depthComplement, centre, mix, getSmoothingCoefficient() };
    processWith(smoothers, input, output, numSamples);
#else
    processPortable(input, output, numSamples);
#endif
}

void VelChorusBase::processPortable(const float* const* input, float* const* output, int numSamples) noexcept
{
    ScalarSmoothers smoothers { lfoIncrement, depthComplement, centre, mix, getSmoothingCoefficient() };
    processWith(smoothers, input, output, numSamples);
}

template <typename Smoothers>
void VelChorusBase::processWith(
    Smoothers& smoothers, const float* const* input, float* const* output, int numSamples) noexcept
{
    const float fs = processingRate;
    const float pole = lfoSmoothingPole;
    const float gain = blockerGain;
    const float blockerFeedback = blockerPole;
    const LowPass coefficients = lineFilter;
    float* const line = delayLine.get();

    // Work on local copies: the output pointers could otherwise alias every member.
    std::uint32_t w = writeCounter;
    float pending = pendingLineInput;
    float a = readA, b = readB, frac = readFraction;
    float d1 = blockerInput1, y1 = blockerOutput1;
    float lx1 = lineFilter.x1, lx2 = lineFilter.x2, ly1 = lineFilter.y1, ly2 = lineFilter.y2;
    std::uint32_t phase = lfoPhase;
    float v = lfoValue;

    for (int i = 0; i < numSamples; ++i)
    {
        const float left = gateTiny(input[0][i]);
        const float right = gateTiny(input[1][i]);

        float increment, depthComp, centreNow, mixNow;
        smoothers.advance(increment, depthComp, centreNow, mixNow);
        // The previous step's filtered sample is written only now, and the reads taken below are
        // used one step later. An input is therefore heard after the read offset plus two samples.
        line[w & delayLineMask] = pending;

        // Delayed sample from the reads of the previous step, then the DC blocker.
        const float delayed = a + (b - a) * frac;
        // A constant input cancels in the first two terms and the rest decays through the pole.
        // The gain is (1 + 0.988667) / 2, which keeps the highest frequencies at unity.
        const float blocked = flushSmall(gain * delayed - gain * d1 + blockerFeedback * y1);
        d1 = flushSmall(delayed);
        y1 = blocked;

        // Soft shaper: x (2 - |x|) on twice the signal, at most half scale.
        const float f = 2.0f * blocked;
        // A blocked value of 0.25 gives f = 0.5 and wet 0.375; 0.5 gives f = 1 and the peak of
        // 0.5. Above that the curve bends back, reaching 0 at 1.0, and the clamp bounds what lies
        // beyond.
        const float wet = 0.5f * clampUnit(2.0f * f - f * std::abs(f));

        // Reads for the next step.
        const float delaySamples = (minimumDelaySeconds + sweepSeconds * v) * fs;
        // The delay is always positive (12 to 24 ms), so truncation is its floor.
        const auto offset = std::uint32_t(std::int32_t(delaySamples));
        const float whole = float(std::int32_t(offset));
        // With v = 0 the delay is 529.2 samples: offset 529 and fraction 0.2, so the next step
        // takes 0.8 of a and 0.2 of the one sample older b. The unsigned index may wrap; the mask
        // still finds the right slot because the line length is a power of two.
        a = line[(w - offset) & delayLineMask];
        b = line[(w - offset - 1u) & delayLineMask];
        frac = delaySamples - whole;

        // The wet signal enters the right channel inverted.
        output[0][i] = clampUnit(left + mixNow * wet);
        output[1][i] = clampUnit(right - mixNow * wet);

        // Mono line input through the low-pass; the chorus has no feedback path.
        const float mono = clampUnit(0.5f * left + 0.5f * right);
        const float filtered = flushSmall(coefficients.b0 * mono + coefficients.b1 * lx1 + coefficients.b2 * lx2
                                          - coefficients.a1 * ly1 - coefficients.a2 * ly2);
        lx2 = lx1;
        lx1 = flushSmall(mono);
        ly2 = ly1;
        ly1 = filtered;
        pending = filtered;

        // Triangle LFO from a wrapping 32-bit phase, drawn towards the centre by the depth.
        phase += std::uint32_t(std::int32_t(increment * twoToThe23));
        // Read as signed, the phase has a magnitude that forms a triangle in 0..1: 0x40000000
        // gives 0.5, 0x80000000 gives 1 and 0xC0000000 gives 0.5 again.
        const float triangle = std::abs(float(std::int32_t(phase)) * twoToTheMinus31);
        const float target = triangle + (centreNow - triangle) * depthComp;
        v = flushSmall(target * (1.0f - pole) + pole * v);

        ++w;
    }

    smoothers.store();
    writeCounter = w;
    pendingLineInput = pending;
    readA = a;
    readB = b;
    readFraction = frac;
    blockerInput1 = d1;
    blockerOutput1 = y1;
    lineFilter.x1 = lx1;
    lineFilter.x2 = lx2;
    lineFilter.y1 = ly1;
    lineFilter.y2 = ly2;
    lfoPhase = phase;
    lfoValue = v;
}

VelChorusStereo::VelChorusStereo(int id, double sampleRate) : VelChorusBase(float(sampleRate)), engineId(id)
{
    setParameterTable(chorusParameters, rowCount);
}
} // namespace vel_effects
