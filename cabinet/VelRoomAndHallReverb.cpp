/*
 * Runs one of two reverbs of the same structure, a room and a hall, which differ in voicing and
 * parameter defaults. Both inputs are summed to mono, pre-delayed, filtered and diffused, then fed
 * to a left and a right tank that feed each other; the tank outputs are added to the dry signal.
 * Parameter calls set targets that the sample loop approaches smoothly, except for the pre-delay,
 * which jumps. The loop exists in scalar and in SSE2 form on the same stored state, so a change to
 * one belongs in the other too. The outer effect's lock keeps parameter changes out of a running
 * block.
 */
#include "cabinet/VelRoomAndHallReverb.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vel_effects
{
namespace
{
constexpr double pi = 3.141592653589793;

// Poles of the tanks' DC blocker at no and at full low damping, and the high-damp corner.
constexpr double lowDampMinimumHz = 1.0;
constexpr double lowDampMaximumHz = 1000.0;
constexpr double highDampHz = 500.0;

// Maps a corner frequency to the pole of a one-pole filter: 0 Hz gives 1, a tenth of
// processingRate gives exp(-0.628), about 0.53. The pole holds for processingRate, not for the
// rate handed to the constructors.
float onePolePole(double hertz)
{
    return float(std::exp(-2.0 * pi * hertz / double(VelEffectDsp::processingRate)));
}

// Row 0 chooses the engine. The rows after it repeat the room's table in the same order, because
// setParameter passes them on with the index lowered by one; a row added here needs its twin in
// both engine tables.
const ParamDescriptor pairParameters[VelRoomAndHallReverb::rowCount] = {
    { 0, "", "", 2.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0 },
    { 0, "", "", 91.0f, 1.0f, 0.0f, 90.0f, 35.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 46.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 25.0f, 1 },
    { 4, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 0.0f, 0 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 59.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 100.0f, 1 },
};
} // namespace

// Filled by position, so the values must stay in the order of the struct's fields. Each delay has
// to fit its line: the read index is masked, and a longer delay would wrap round to a shorter one.
const ReverbVoicing VelReverbRoom::voicing = {
    0.707946f, 1.0f, 0.7225f,     // input filter: gain, damping, frequency coefficient
    0.0833435f, 0.113647f,        // diffusion allpass gains
    0.409088f, 0.439392f,         // tank allpass gains
    379, 277,                     // diffusion delays
    672, 1489,                    // left tank allpass delays
    908, 2079,                    // right tank allpass delays
    2885, 2544,                   // cross delays: left to right, right to left
    0.125f, 0.375f,               // feedback 0.125 .. 0.5
};

// Diffusion and cross delays are longer than the room's and the base feedback is twice as high.
// The tank delays are not longer throughout: the right tank's second allpass has 776 against the
// room's 2079.
const ReverbVoicing VelReverbHall::voicing = {
    0.707946f, 1.0f, 0.5929f,
    0.189392f, 0.174225f,
    0.416657f, 0.393921f,
    1675, 1985,
    993, 1799,
    1954, 776,
    3816, 4002,
    0.25f, 0.5f,                  // feedback 0.25 .. 0.75
};

// The row order has to match the row constants that VelReverbBase::setParameter switches on.
const ParamDescriptor VelReverbRoom::parameters[rowCount] = {
    { 0, "", "", 91.0f, 1.0f, 0.0f, 90.0f, 35.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 46.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 25.0f, 1 },
    { 4, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 0.0f, 0 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 59.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 100.0f, 1 },
};

// Same rows and ranges as the room's table; only defaults differ.
const ParamDescriptor VelReverbHall::parameters[rowCount] = {
    { 0, "", "", 91.0f, 1.0f, 0.0f, 90.0f, 59.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 0.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 17.0f, 1 },
    { 4, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 0.0f, 0 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 44.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 100.0f, 1 },
};

// make_unique zeroes the arrays, so the reverb starts from silence. The lines are interleaved,
// with two diffusion, four tank and two cross values per time step, which lets the SSE2 loop store
// a step's four tank values at once.
VelReverbBase::VelReverbBase(float rate, const ReverbVoicing& engineVoicing)
    : VelEffectDsp(rate),
      voicing(engineVoicing),
      preDelayLine(std::make_unique<float[]>(shortLineLength)),
      diffusionLine(std::make_unique<float[]>(2 * shortLineLength)),
      tankLine(std::make_unique<float[]>(4 * shortLineLength)),
      crossLine(std::make_unique<float[]>(2 * crossLineLength))
{
}

// Moves from the 1 Hz pole at 0 to the 1000 Hz pole at 1 along a square curve: at 0.5 the factor
// is 1 - 0.25 = 0.75, so the pole has gone a quarter of the way. The smaller the pole, the more of
// the lows the DC blocker takes out.
float VelReverbBase::lowDampPoleFor(float normalisedLowDamp) noexcept
{
    const float p1 = onePolePole(lowDampMaximumHz);
    const float p0 = onePolePole(lowDampMinimumHz);
    return (p0 - p1) * (1.0f - normalisedLowDamp * normalisedLowDamp) + p1;
}

// Sets the target of a smoother, or the pre-delay length, and stores the value. For time and low
// damping the mapping is left to the subclass, through updateFeedback and updateLowDamp. An
// unknown index is ignored.
void VelReverbBase::setParameter(int index, float value)
{
    switch (index)
    {
        case timeRow:
            // Has to be set before updateFeedback runs, since the subclass reads it back through
            // getNormalisedTime.
            normalisedTime = normaliseParameter(index, value);
            storeParameterValue(index, normalisedTime);
            updateFeedback();
            break;
        case lowDampRow:
            normalisedLowDamp = normaliseParameter(index, value);
            storeParameterValue(index, normalisedLowDamp);
            updateLowDamp();
            break;
        case highDampRow:
        {
            const float n = normaliseParameter(index, value);
            const float a = onePolePole(highDampHz);
            // This is the share of new input in the tanks' low-pass. At n = 0 it is 1 and the
            // filter passes everything, at n = 1 it is 1 - a, the 500 Hz corner, and at n = 0.5 it
            // is 1 - 0.75a.
            highDampCoefficient.target = (1.0f - a) + (1.0f - n) * (1.0f - n) * a;
            storeParameterValue(index, n);
            break;
        }
        case preDelayRow:
        {
            // Milliseconds as given; only kept inside the line (and away from undefined
            // conversions), which the parameter's own range never reaches.
            float samples = processingRate * value / 1000.0f;
            // The negated comparison also catches a NaN, which fails every ordered comparison, and
            // turns it into 0.
            if (! (samples >= 0.0f))
                samples = 0.0f;
            // Not smoothed: the loops read it once per call, so a new pre-delay takes effect as a
            // jump at the start of a block.
            preDelaySamples = int(std::min(samples, float(shortLineMask)));
            storeParameterValue(index, value);
            break;
        }
        case wetRow:
        {
            const float n = normaliseParameter(index, value);
            // Square taper: the middle of the range gives a level of 0.25, about -12 dB.
            wet.target = n * n;
            storeParameterValue(index, n);
            break;
        }
        case inputRow:
        {
            const float n = normaliseParameter(index, value);
            inputLevel.target = n * n;
            storeParameterValue(index, n);
            break;
        }
        default:
            break;
    }
}

void VelReverbBase::process(juce::MidiBuffer*, const float* const* input, float* const* output, int numSamples)
{
#if defined(__SSE2__)
    processVectorised(input, output, numSamples);
#else
    processPortable(input, output, numSamples);
#endif
}

// Each step first writes the values computed in the step before, then computes new ones from the
// taps, then reads the taps for the next step. A value therefore comes back two steps later than
// its delay number says: a delay of 379 makes a loop of 381 samples, and a pre-delay of 0 still
// takes two.
void VelReverbBase::processPortable(const float* const* input, float* const* output, int numSamples) noexcept
{
    const float c = getSmoothingCoefficient();
    const ReverbVoicing v = voicing;
    const std::uint32_t preDelay = std::uint32_t(preDelaySamples);

    float* const pre = preDelayLine.get();
    float* const diffusion = diffusionLine.get();
    float* const tank = tankLine.get();
    float* const cross = crossLine.get();

    // Work on local copies: the output pointers could otherwise alias every member.
    auto smoothInput = inputLevel;
    auto smoothFeedback = feedback;
    auto smoothLowDamp = lowDampPole;
    auto smoothHighDamp = highDampCoefficient;
    auto smoothWet = wet;
    std::uint32_t n = writeCounter;
    float P = pendingPreDelay;
    float W1 = pendingDiffusion[0], W2 = pendingDiffusion[1];
    float W3 = pendingTank[0], W4 = pendingTank[1], W5 = pendingTank[2], W6 = pendingTank[3];
    float X1 = pendingCross[0], X2 = pendingCross[1];
    float T0 = taps[0], T1 = taps[1], T2 = taps[2], T3 = taps[3], T4 = taps[4];
    float T5 = taps[5], T6 = taps[6], T7 = taps[7], T8 = taps[8];
    float bp = bandPass, lp = lowPass, A1 = diffusionHold, A2 = tankInputHold;
    float HL = leftHighDamp, DL = leftLowDamp, M = leftBetween;
    float HR = rightHighDamp, DR = rightLowDamp, E = rightBetween;

    for (int i = 0; i < numSamples; ++i)
    {
        // Both inputs are read before either output is written, so processing in place works.
        const float left = gateTiny(input[0][i]);
        const float right = gateTiny(input[1][i]);

        const float inLevel = smoothInput.next(c);
        const float fb = smoothFeedback.next(c);
        const float h = smoothLowDamp.next(c);
        const float hd = smoothHighDamp.next(c);
        const float wetNow = smoothWet.next(c);

        const std::uint32_t shortIndex = n & shortLineMask;
        const std::uint32_t crossIndex = n & crossLineMask;
        pre[shortIndex] = P;
        diffusion[2 * shortIndex] = W1;
        diffusion[2 * shortIndex + 1] = W2;
        tank[4 * shortIndex] = W3;
        tank[4 * shortIndex + 1] = W4;
        tank[4 * shortIndex + 2] = W5;
        tank[4 * shortIndex + 3] = W6;
        cross[2 * crossIndex] = X1;
        cross[2 * crossIndex + 1] = X2;

        // The factor 0.5 keeps two equal full-scale channels at full scale: (1 + 1) * 1 * 0.5 = 1.
        P = flushClamp((left + right) * inLevel * 0.5f);

        // State-variable input filter on the pre-delayed signal.
        bp = flushClamp(bp + v.inputFrequency * (v.inputGain * T0 - v.inputDamping * bp - lp));
        lp = flushClamp(lp + v.inputFrequency * bp);

        // Two diffusion allpasses, the second one step behind the first.
        W1 = flushClamp(lp - v.diffusionGain1 * T1);
        const float y1 = flushClamp(v.diffusionGain1 * W1 + T1);
        W2 = flushClamp(A1 - v.diffusionGain2 * T2);
        const float y2 = flushClamp(v.diffusionGain2 * W2 + T2);
        A1 = y1;

        // Each tank takes the other tank's output back through the feedback.
        const float inL = clampUnit(fb * T8 + A2);
        const float inR = clampUnit(fb * T7 + A2);
        A2 = y2;

        // Left tank: high damp (one-pole low-pass), low damp (DC blocker), two allpasses.
        const float newHL = flushClamp((1.0f - hd) * HL + hd * inL);
        // The difference needs the old HL, so HL is replaced only on the next line.
        const float newDL = flushClamp(h * DL + (newHL - HL));
        HL = newHL;
        // Takes DL from before this step, which puts one sample between the damping and the first
        // allpass. DL must therefore be replaced after this read. M does the same between the two
        // allpasses.
        W3 = flushClamp(DL - v.tankGain1 * T3);
        const float m = flushClamp(v.tankGain1 * W3 + T3);
        DL = newDL;
        W4 = flushClamp(M - v.tankGain2 * T4);
        const float o = flushClamp(v.tankGain2 * W4 + T4);
        M = m;
        X1 = o;

        // Right tank, the same.
        const float newHR = flushClamp((1.0f - hd) * HR + hd * inR);
        const float newDR = flushClamp(h * DR + (newHR - HR));
        HR = newHR;
        W5 = flushClamp(DR - v.tankGain1 * T5);
        const float e = flushClamp(v.tankGain1 * W5 + T5);
        DR = newDR;
        W6 = flushClamp(E - v.tankGain2 * T6);
        const float o2 = flushClamp(v.tankGain2 * W6 + T6);
        E = e;
        X2 = o2;

        // The wet signal is taken after each of the tank's two allpasses. It comes on top of the
        // full dry signal, so raising the wet level does not turn the dry part down.
        output[0][i] = flushSmall(clampUnit(left + wetNow * (m + o)));
        output[1][i] = flushSmall(clampUnit(right + wetNow * (e + o2)));

        // Taps for the next step.
        T0 = pre[(n - preDelay) & shortLineMask];
        T1 = diffusion[2 * ((n - std::uint32_t(v.diffusionDelay1)) & shortLineMask)];
        T2 = diffusion[2 * ((n - std::uint32_t(v.diffusionDelay2)) & shortLineMask) + 1];
        T3 = tank[4 * ((n - std::uint32_t(v.leftTankDelay1)) & shortLineMask)];
        T4 = tank[4 * ((n - std::uint32_t(v.leftTankDelay2)) & shortLineMask) + 1];
        T5 = tank[4 * ((n - std::uint32_t(v.rightTankDelay1)) & shortLineMask) + 2];
        T6 = tank[4 * ((n - std::uint32_t(v.rightTankDelay2)) & shortLineMask) + 3];
        T7 = cross[2 * ((n - std::uint32_t(v.crossDelayLeftToRight)) & crossLineMask)];
        T8 = cross[2 * ((n - std::uint32_t(v.crossDelayRightToLeft)) & crossLineMask) + 1];
        ++n;
    }

    // The smoothers go back whole, target included, so a target set during the loop would be
    // overwritten. VelRoomAndHallReverb's lock keeps setParameter out of that time.
    inputLevel = smoothInput;
    feedback = smoothFeedback;
    lowDampPole = smoothLowDamp;
    highDampCoefficient = smoothHighDamp;
    wet = smoothWet;
    writeCounter = n;
    pendingPreDelay = P;
    pendingDiffusion[0] = W1;
    pendingDiffusion[1] = W2;
    pendingTank[0] = W3;
    pendingTank[1] = W4;
    pendingTank[2] = W5;
    pendingTank[3] = W6;
    pendingCross[0] = X1;
    pendingCross[1] = X2;
    taps[0] = T0, taps[1] = T1, taps[2] = T2, taps[3] = T3, taps[4] = T4;
    taps[5] = T5, taps[6] = T6, taps[7] = T7, taps[8] = T8;
    bandPass = bp;
    lowPass = lp;
    diffusionHold = A1;
    tankInputHold = A2;
    leftHighDamp = HL;
    leftLowDamp = DL;
    leftBetween = M;
    rightHighDamp = HR;
    rightLowDamp = DR;
    rightBetween = E;
}

#if defined(__SSE2__)
namespace
{
// Lane-wise twins of flushSmall, clampUnit and flushClamp: the same IEEE operations in the
// same order, so every lane matches the scalar form bit for bit.
struct Lanes
{
    __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(std::int32_t(0x80000000u)));
    __m128 offset = _mm_set1_ps(0.01f);
    __m128 one = _mm_set1_ps(1.0f);
    __m128 minusOne = _mm_set1_ps(-1.0f);
    __m128 tiny = _mm_set1_ps(4.656612873077393e-10f);
    __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));

    // Adds and removes an offset with the sign of x. Floats near 0.01 lie 2^-30 apart, so an x far
    // below that, such as 1e-12, is rounded away and comes back as 0; this keeps decaying tails
    // out of slow denormal numbers. The two operations must not be reordered or merged, or the
    // offset would simply cancel.
    __m128 flush(__m128 x) const noexcept
    {
        const __m128 k = _mm_or_ps(_mm_and_ps(x, signMask), offset);
        return _mm_sub_ps(_mm_add_ps(x, k), k);
    }
    // max(x, -1) yields -1 for a NaN, like the scalar clamp.
    __m128 clamp(__m128 x) const noexcept { return _mm_min_ps(_mm_max_ps(x, minusOne), one); }
    __m128 flushClamp(__m128 x) const noexcept { return clamp(flush(x)); }
    // Passes x unchanged above the threshold and gives 0 at or below it. A NaN fails the
    // comparison and also becomes 0.
    __m128 gate(__m128 x) const noexcept { return _mm_and_ps(x, _mm_cmpgt_ps(_mm_and_ps(x, absMask), tiny)); }
};

// Puts left in lane 0 and right in lane 1; lanes 2 and 3 are zero.
inline __m128 pair(float left, float right) noexcept
{
    return _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right));
}

inline float lane1(__m128 x) noexcept
{
    return _mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1)));
}
} // namespace

// Same steps as processPortable, with the two tanks computed side by side in lanes 0 and 1. The
// input filter and the diffusion stay scalar, as they form one mono chain in which each value
// depends on the one before. Lanes 2 and 3 of the tank vectors pick up values as well, but these
// never reach a line, an output or a member.
void VelReverbBase::processVectorised(const float* const* input, float* const* output, int numSamples) noexcept
{
    const Lanes k;
    const ReverbVoicing v = voicing;
    const std::uint32_t preDelay = std::uint32_t(preDelaySamples);
    float* const pre = preDelayLine.get();
    float* const diffusion = diffusionLine.get();
    float* const tank = tankLine.get();
    float* const cross = crossLine.get();

    // Smoothed values in lanes: input level, feedback, low-damp pole, high-damp coefficient;
    // the wet level alone.
    const float c = getSmoothingCoefficient();
    const __m128 coefficient = _mm_set1_ps(c);
    const __m128 oneMinusCoefficient = _mm_set1_ps(1.0f - c);
    const __m128 targets
        = _mm_setr_ps(inputLevel.target, feedback.target, lowDampPole.target, highDampCoefficient.target);
    // The targets stand still during a call, so their share of the one-pole step is worked out
    // once. With c = 0.9, a state of 0 and a target of 1, the steps give 0.1 and then 0.19.
    const __m128 scaledTargets = _mm_mul_ps(oneMinusCoefficient, targets);
    __m128 smoothed = _mm_setr_ps(inputLevel.state, feedback.state, lowDampPole.state, highDampCoefficient.state);
    auto smoothWet = wet;

    const __m128 g3 = _mm_set1_ps(v.tankGain1);
    const __m128 g4 = _mm_set1_ps(v.tankGain2);

    std::uint32_t n = writeCounter;
    float P = pendingPreDelay;
    float W1 = pendingDiffusion[0], W2 = pendingDiffusion[1];
    float T0 = taps[0], T1 = taps[1], T2 = taps[2];
    float bp = bandPass, lp = lowPass, A1 = diffusionHold;
    __m128 A2 = _mm_set1_ps(tankInputHold);
    // Lane 0 the left tank, lane 1 the right tank.
    __m128 W35 = pair(pendingTank[0], pendingTank[2]);
    __m128 W46 = pair(pendingTank[1], pendingTank[3]);
    __m128 X = pair(pendingCross[0], pendingCross[1]);
    __m128 T35 = pair(taps[3], taps[5]);
    __m128 T46 = pair(taps[4], taps[6]);
    // Crossed order: lane 0, the left tank, needs T8 from the right tank, and lane 1 needs T7 from
    // the left.
    __m128 T87 = pair(taps[8], taps[7]);
    __m128 H = pair(leftHighDamp, rightHighDamp);
    __m128 D = pair(leftLowDamp, rightLowDamp);
    __m128 M = pair(leftBetween, rightBetween);

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128 dry = k.gate(pair(input[0][i], input[1][i]));

        smoothed = k.flush(_mm_add_ps(scaledTargets, _mm_mul_ps(coefficient, smoothed)));
        const float inLevel = _mm_cvtss_f32(smoothed);
        const __m128 fb = _mm_shuffle_ps(smoothed, smoothed, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 h = _mm_shuffle_ps(smoothed, smoothed, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 hd = _mm_shuffle_ps(smoothed, smoothed, _MM_SHUFFLE(3, 3, 3, 3));
        const float wetNow = smoothWet.next(c);

        const std::uint32_t shortIndex = n & shortLineMask;
        pre[shortIndex] = P;
        diffusion[2 * shortIndex] = W1;
        diffusion[2 * shortIndex + 1] = W2;
        // Interleaves to W3, W4, W5, W6, the layout that processPortable writes and that the tap
        // reads below expect.
        _mm_storeu_ps(tank + 4 * shortIndex, _mm_unpacklo_ps(W35, W46));
        // Stores lanes 0 and 1 only, which are the left and right tank outputs.
        _mm_storel_pi(reinterpret_cast<__m64*>(cross + 2 * (n & crossLineMask)), X);

        const float left = _mm_cvtss_f32(dry);
        const float right = lane1(dry);
        P = flushClamp((left + right) * inLevel * 0.5f);

        bp = flushClamp(bp + v.inputFrequency * (v.inputGain * T0 - v.inputDamping * bp - lp));
        lp = flushClamp(lp + v.inputFrequency * bp);

        W1 = flushClamp(lp - v.diffusionGain1 * T1);
        const float y1 = flushClamp(v.diffusionGain1 * W1 + T1);
        W2 = flushClamp(A1 - v.diffusionGain2 * T2);
        const float y2 = flushClamp(v.diffusionGain2 * W2 + T2);
        A1 = y1;

        const __m128 in = k.clamp(_mm_add_ps(_mm_mul_ps(fb, T87), A2));
        A2 = _mm_set1_ps(y2);

        const __m128 newH = k.flushClamp(
            _mm_add_ps(_mm_mul_ps(_mm_sub_ps(k.one, hd), H), _mm_mul_ps(hd, in)));
        // Needs the old H, so H is replaced after this line. D likewise serves the first allpass
        // with its old value before newD goes in.
        const __m128 newD = k.flushClamp(_mm_add_ps(_mm_mul_ps(h, D), _mm_sub_ps(newH, H)));
        H = newH;
        W35 = k.flushClamp(_mm_sub_ps(D, _mm_mul_ps(g3, T35)));
        const __m128 m = k.flushClamp(_mm_add_ps(_mm_mul_ps(g3, W35), T35));
        D = newD;
        W46 = k.flushClamp(_mm_sub_ps(M, _mm_mul_ps(g4, T46)));
        const __m128 o = k.flushClamp(_mm_add_ps(_mm_mul_ps(g4, W46), T46));
        M = m;
        X = o;

        const __m128 out
            = k.flush(k.clamp(_mm_add_ps(dry, _mm_mul_ps(_mm_set1_ps(wetNow), _mm_add_ps(m, o)))));
        output[0][i] = _mm_cvtss_f32(out);
        output[1][i] = lane1(out);

        T0 = pre[(n - preDelay) & shortLineMask];
        T1 = diffusion[2 * ((n - std::uint32_t(v.diffusionDelay1)) & shortLineMask)];
        T2 = diffusion[2 * ((n - std::uint32_t(v.diffusionDelay2)) & shortLineMask) + 1];
        T35 = pair(tank[4 * ((n - std::uint32_t(v.leftTankDelay1)) & shortLineMask)],
                   tank[4 * ((n - std::uint32_t(v.rightTankDelay1)) & shortLineMask) + 2]);
        T46 = pair(tank[4 * ((n - std::uint32_t(v.leftTankDelay2)) & shortLineMask) + 1],
                   tank[4 * ((n - std::uint32_t(v.rightTankDelay2)) & shortLineMask) + 3]);
        T87 = pair(cross[2 * ((n - std::uint32_t(v.crossDelayRightToLeft)) & crossLineMask) + 1],
                   cross[2 * ((n - std::uint32_t(v.crossDelayLeftToRight)) & crossLineMask)]);
        ++n;
    }

    // Only the states of these four go back, since their targets were read but not changed.
    alignas(16) float s[4];
    _mm_store_ps(s, smoothed);
    inputLevel.state = s[0];
    feedback.state = s[1];
    lowDampPole.state = s[2];
    highDampCoefficient.state = s[3];
    wet = smoothWet;
    writeCounter = n;
    pendingPreDelay = P;
    pendingDiffusion[0] = W1;
    pendingDiffusion[1] = W2;
    pendingTank[0] = _mm_cvtss_f32(W35);
    pendingTank[1] = _mm_cvtss_f32(W46);
    pendingTank[2] = lane1(W35);
    pendingTank[3] = lane1(W46);
    pendingCross[0] = _mm_cvtss_f32(X);
    pendingCross[1] = lane1(X);
    taps[0] = T0, taps[1] = T1, taps[2] = T2;
    taps[3] = _mm_cvtss_f32(T35), taps[5] = lane1(T35);
    taps[4] = _mm_cvtss_f32(T46), taps[6] = lane1(T46);
    taps[8] = _mm_cvtss_f32(T87), taps[7] = lane1(T87);
    bandPass = bp;
    lowPass = lp;
    diffusionHold = A1;
    tankInputHold = _mm_cvtss_f32(A2);
    leftHighDamp = _mm_cvtss_f32(H), rightHighDamp = lane1(H);
    leftLowDamp = _mm_cvtss_f32(D), rightLowDamp = lane1(D);
    leftBetween = _mm_cvtss_f32(M), rightBetween = lane1(M);
}
#endif

// The voicing named here is this class's static member, which hides the base's and can be used
// before the base is built. The table is set in the body because virtual calls reach this class's
// updateFeedback and updateLowDamp only once the base is complete.
VelReverbRoom::VelReverbRoom(double sampleRate) : VelReverbBase(float(sampleRate), voicing)
{
    setParameterTable(parameters, rowCount);
}

// Feedback rises fast at first and flattens towards the top: a time of 0.5 gives 0.125 + 0.375 *
// 0.75, about 0.406, and a time of 1 gives 0.5.
void VelReverbRoom::updateFeedback()
{
    const float complement = 1.0f - getNormalisedTime();
    setFeedbackTarget(voicing.feedbackBase + voicing.feedbackRange * (1.0f - complement * complement));
}

void VelReverbRoom::updateLowDamp()
{
    setLowDampPoleTarget(lowDampPoleFor(getNormalisedLowDamp()));
}

VelReverbHall::VelReverbHall(double sampleRate) : VelReverbBase(float(sampleRate), voicing)
{
    setParameterTable(parameters, rowCount);
}

// The room's curve on the hall's range: a time of 0.5 gives 0.25 + 0.5 * 0.75 = 0.625.
void VelReverbHall::updateFeedback()
{
    const float complement = 1.0f - getNormalisedTime();
    setFeedbackTarget(voicing.feedbackBase + voicing.feedbackRange * (1.0f - complement * complement));
}

void VelReverbHall::updateLowDamp()
{
    setLowDampPoleTarget(lowDampPoleFor(getNormalisedLowDamp()));
}

VelRoomAndHallReverb::VelRoomAndHallReverb(double sampleRate)
    : VelEffectDsp(float(sampleRate)),
      room(std::make_unique<VelReverbRoom>(sampleRate)),
      hall(std::make_unique<VelReverbHall>(sampleRate))
{
    // Gives the pointer an engine before the parameter table is applied.
    activeEngine.store(room.get());
    // Row 0's default makes the hall active; both engines get the room's defaults.
    setParameterTable(pairParameters, rowCount);
}

VelRoomAndHallReverb::~VelRoomAndHallReverb()
{
    hall.reset();
    room.reset();
}

// Engine rows go to both engines, so the idle one is up to date when row 0 selects it. The lock
// keeps the targets and the choice of engine from changing in the middle of a block.
void VelRoomAndHallReverb::setParameter(int index, float value)
{
    if (room == nullptr || hall == nullptr)
        return;

    const juce::SpinLock::ScopedLockType guard(lock);
    if (index == typeRow)
    {
        // Values above 0 select the room; 0, a negative value or a NaN selects the hall. The cast
        // gives the two branches a common type.
        activeEngine.store(value > 0.0f ? static_cast<VelReverbBase*>(room.get()) : hall.get(),
                           std::memory_order_release);
        storeParameterValue(index, value);
    }
    else if (index > typeRow && index < rowCount)
    {
        // Row 1 here is row 0 of the engines. The value is passed on raw, as each engine
        // normalises it itself.
        room->setParameter(index - 1, value);
        hall->setParameter(index - 1, value);
        storeParameterValue(index, value);
    }
}

// Without an engine the input is copied through, or left alone where both buffers are the same.
// Otherwise the engine is read again under the lock, because setParameter may have switched it in
// between. The idle engine is not run, so its tail stands still until it is selected again.
void VelRoomAndHallReverb::process(juce::MidiBuffer* midi, const float* const* input, float* const* output,
                                   int numSamples)
{
    if (getActiveEngine() == nullptr)
    {
        for (int channel = 0; channel < 2; ++channel)
            if (output[channel] != input[channel])
                std::copy(input[channel], input[channel] + numSamples, output[channel]);
        return;
    }

    const juce::SpinLock::ScopedLockType guard(lock);
    if (auto* engine = getActiveEngine())
        engine->process(midi, input, output, numSamples);
}

// Each engine is an effect with a rate of its own, which the base call does not reach.
void VelRoomAndHallReverb::setSampleRate(float newSampleRate)
{
    VelEffectDsp::setSampleRate(newSampleRate);
    if (room != nullptr)
        room->setSampleRate(newSampleRate);
    if (hall != nullptr)
        hall->setSampleRate(newSampleRate);
}
} // namespace vel_effects
