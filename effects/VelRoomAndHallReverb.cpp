/*
 * Reverberates a stereo signal in one of two engines that share their processing and differ in
 * their tables of gains, delays and defaults. The mono sum passes a pre-delay, an input filter and
 * two diffusion allpasses, then feeds two damped tanks, each driving the other through a long
 * cross line. processPortable works sample by sample; processChunk does the same arithmetic in
 * stages over short chunks, so the two must be changed together. The pair class sends engine
 * parameters to both engines but each block only to the active one, with a spin lock keeping
 * changes and blocks apart.
 */
#include "effects/VelRoomAndHallReverb.h"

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

// Computes e^(-2 pi f / 44100): 1 Hz gives about 0.99986, 500 Hz about 0.9312 and 1000 Hz about
// 0.8672.
float onePolePole(double hertz)
{
    return float(std::exp(-2.0 * pi * hertz / double(VelEffectDsp::processingRate)));
}

// The engine choice comes before the six engine rows, so row n here is row n - 1 of room and hall.
// The bounds equal those in both engines' tables; the defaults are the room's and replace the
// hall's own when the pair is built.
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

// A line is read at k - 1 - delay and written at k + 1, so each delay lasts two samples longer
// than its number: 379 means 381 samples. processChunk needs the tank and cross delays to be no
// shorter than the chunk length less two; the shortest of them here is 672.
const ReverbVoicing VelReverbRoom::voicing = {
    0.707946f, 1.0f, 0.7225f, // input filter: gain, damping, frequency coefficient
    0.0833435f, 0.113647f,    // diffusion allpass gains
    0.409088f, 0.439392f,     // tank allpass gains
    379, 277,                 // diffusion delays
    672, 1489,                // left tank allpass delays
    908, 2079,                // right tank allpass delays
    2885, 2544,               // cross delays: left to right, right to left
    0.125f, 0.375f,           // feedback 0.125 .. 0.5
};

const ReverbVoicing VelReverbHall::voicing = {
    0.707946f, 1.0f, 0.5929f, 0.189392f, 0.174225f, 0.416657f, 0.393921f, 1675, 1985, 993, 1799, 1954, 776, 3816, 4002,
    0.25f, 0.5f, // feedback 0.25 .. 0.75
};

const ParamDescriptor VelReverbRoom::parameters[rowCount] = {
    { 0, "", "", 91.0f, 1.0f, 0.0f, 90.0f, 35.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 46.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 25.0f, 1 },
    { 4, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 0.0f, 0 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 59.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 100.0f, 1 },
};

const ParamDescriptor VelReverbHall::parameters[rowCount] = {
    { 0, "", "", 91.0f, 1.0f, 0.0f, 90.0f, 59.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 0.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 17.0f, 1 },
    { 4, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 0.0f, 0 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 44.0f, 1 },
    { 0, "", "", 101.0f, 1.0f, 0.0f, 100.0f, 100.0f, 1 },
};

namespace
{
// Lanes of one register per step of one stage (or per tank); each lane performs exactly the
// scalar form's operations, so both paths agree bit for bit.
#if defined(__SSE2__)
struct Lanes
{
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(std::int32_t(0x80000000u)));
    const __m128 offset = _mm_set1_ps(0.01f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    const __m128 tiny = _mm_set1_ps(4.656612873077393e-10f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));

    __m128 flush(__m128 x) const noexcept
    {
        // Puts the sign of x on 0.01, as copysign does in the scalar form. An x of 1e-10 is
        // rounded away in the addition, and the subtraction then leaves 0.
        const __m128 k = _mm_or_ps(_mm_and_ps(x, signMask), offset);
        return _mm_sub_ps(_mm_add_ps(x, k), k);
    }
    // max(x, -1) yields -1 for a NaN, like the scalar clamp.
    __m128 clamp(__m128 x) const noexcept { return _mm_min_ps(_mm_max_ps(x, minusOne), one); }
    __m128 flushClamp(__m128 x) const noexcept { return clamp(flush(x)); }
    __m128 gate(__m128 x) const noexcept { return _mm_and_ps(x, _mm_cmpgt_ps(_mm_and_ps(x, absMask), tiny)); }
};

// Ring copies in and out of a linear chunk array, split where the ring wraps.
void readRing(const float* ring, std::uint32_t mask, std::uint32_t first, float* destination, int count) noexcept
{
    // The first index may have wrapped below zero; masking still works because the ring length,
    // mask + 1, is a power of two. With mask 7, first 6 and count 5, two values come from
    // ring[6..7] and three from ring[0..2]. The count must not exceed the ring length.
    const std::uint32_t start = first & mask;
    const int before = int(std::min<std::uint32_t>(std::uint32_t(count), mask + 1 - start));
    std::copy(ring + start, ring + start + before, destination);
    std::copy(ring, ring + (count - before), destination + before);
}

void writeRing(float* ring, std::uint32_t mask, std::uint32_t first, const float* source, int count) noexcept
{
    const std::uint32_t start = first & mask;
    const int before = int(std::min<std::uint32_t>(std::uint32_t(count), mask + 1 - start));
    std::copy(source, source + before, ring + start);
    std::copy(source + before, source + count, ring);
}

// The previous value followed by all but the last of the chunk: x[i] = values[i - 1].
void delayByOne(float& carry, const float* values, float* delayed, int count) noexcept
{
    // The last value of this chunk becomes the first of the next: carry 9 and values 1, 2, 3 give
    // 9, 1, 2 and leave a carry of 3. The count must be at least 1.
    delayed[0] = carry;
    std::copy(values, values + count - 1, delayed + 1);
    carry = values[count - 1];
}
#endif

} // namespace

// Per-chunk arrays of the staged path, one value per step.
struct VelReverbBase::ChunkBuffers
{
    static constexpr int n = chunkLength;
    alignas(16) float dryLeft[n];
    alignas(16) float dryRight[n];
    alignas(16) float wetLevel[n];
    alignas(16) float taps[n];
    alignas(16) float written[n];
    alignas(16) float delayed[n];
    alignas(16) float lowDamped[2 * n]; // left, right per step, before the step's update
    alignas(16) float tankLeft[n];      // low-damped left, then (in place) its first allpass's output
    alignas(16) float tankRight[n];
    alignas(16) float outLeft[n]; // second allpass's output
    alignas(16) float outRight[n];
};

// make_unique zeroes the rings, so the taps read silence until the first written values reach
// them.
VelReverbBase::VelReverbBase(float rate, const ReverbVoicing& engineVoicing)
    : VelEffectDsp(rate)
    , voicing(engineVoicing)
    , preDelayRing(std::make_unique<float[]>(shortLineLength))
    , diffusionRings { std::make_unique<float[]>(shortLineLength), std::make_unique<float[]>(shortLineLength) }
    , tankRings { std::make_unique<float[]>(shortLineLength), std::make_unique<float[]>(shortLineLength),
        std::make_unique<float[]>(shortLineLength), std::make_unique<float[]>(shortLineLength) }
    , crossRings { std::make_unique<float[]>(crossLineLength), std::make_unique<float[]>(crossLineLength) }
    , chunk(std::make_unique<ChunkBuffers>())
{}

VelReverbBase::~VelReverbBase() = default;

float VelReverbBase::lowDampPoleFor(float normalisedLowDamp) noexcept
{
    const float p1 = onePolePole(lowDampMaximumHz);
    const float p0 = onePolePole(lowDampMinimumHz);
    // Squaring makes the lower part of the range gentle. At 0.46 the factor is 1 - 0.2116 = 0.7884
    // and the pole about 0.972, a corner near 200 Hz; 0 gives the 1 Hz pole and 1 the 1000 Hz
    // pole.
    return (p0 - p1) * (1.0f - normalisedLowDamp * normalisedLowDamp) + p1;
}

void VelReverbBase::updateFeedback()
{
    // Rises fast at first and flattens towards the top. For the room at 35 of 90 the complement is
    // 0.611, its square 0.373, and the feedback 0.125 + 0.375 * 0.627 = 0.36. Both voicings stay
    // below 1 at the top, which keeps the loop through the two tanks from sustaining itself.
    const float complement = 1.0f - getNormalisedTime();
    setFeedbackTarget(voicing.feedbackBase + voicing.feedbackRange * (1.0f - complement * complement));
}

void VelReverbBase::updateLowDamp()
{
    setLowDampPoleTarget(lowDampPoleFor(getNormalisedLowDamp()));
}

void VelReverbBase::setParameter(int index, float value)
{
    switch (index)
    {
        case timeRow:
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
            // At n = 0 the coefficient is 1 and the tank's low-pass just follows its input; at n =
            // 1 it is 1 - a, about 0.069, the 500 Hz corner. A setting of 0.25 gives 0.069 +
            // 0.5625 * 0.931, about 0.593.
            highDampCoefficient.target = (1.0f - a) + (1.0f - n) * (1.0f - n) * a;
            storeParameterValue(index, n);
            break;
        }
        case preDelayRow:
        {
            // Milliseconds as given; only kept inside the line (and away from undefined
            // conversions), which the parameter's own range never reaches.
            float samples = processingRate * value / 1000.0f;
            // The negated comparison catches a NaN too and sends it to 0. A value of 100 ms gives
            // 4410 samples. The result is not smoothed, so a change moves the tap at once in the
            // next block.
            if (! (samples >= 0.0f))
                samples = 0.0f;
            preDelaySamples = int(std::min(samples, float(maximumPreDelaySamples)));
            storeParameterValue(index, value);
            break;
        }
        case wetRow:
        {
            const float n = normaliseParameter(index, value);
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
        default: break;
    }
}

void VelReverbBase::process(juce::MidiBuffer*, const float* const* input, float* const* output, int numSamples)
{
#if defined(__SSE2__)
    for (int done = 0; done < numSamples; done += chunkLength)
    {
        // The running state is carried in members from chunk to chunk, so the boundaries do not
        // alter the result. The last chunk may be shorter but never empty, which delayByOne relies
        // on.
        const int n = std::min(chunkLength, numSamples - done);
        processChunk(input[0] + done, input[1] + done, output[0] + done, output[1] + done, n);
    }
#else
    processPortable(input, output, numSamples);
#endif
}

void VelReverbBase::processPortable(const float* const* input, float* const* output, int numSamples) noexcept
{
    const float c = getSmoothingCoefficient();
    const ReverbVoicing v = voicing;
    const std::uint32_t preDelay = std::uint32_t(preDelaySamples);
    constexpr std::uint32_t mask = shortLineMask;
    constexpr std::uint32_t crossMask = crossLineMask;

    float* const pre = preDelayRing.get();
    float* const diffusion1 = diffusionRings[0].get();
    float* const diffusion2 = diffusionRings[1].get();
    float* const tank3 = tankRings[0].get();
    float* const tank4 = tankRings[1].get();
    float* const tank5 = tankRings[2].get();
    float* const tank6 = tankRings[3].get();
    float* const crossLeftToRight = crossRings[0].get();
    float* const crossRightToLeft = crossRings[1].get();

    // Work on local copies: the output pointers could otherwise alias every member.
    auto smoothInput = inputLevel;
    auto smoothFeedback = feedback;
    auto smoothLowDamp = lowDampPole;
    auto smoothHighDamp = highDampCoefficient;
    auto smoothWet = wet;
    std::uint32_t k = step;
    float bp = bandPass, lp = lowPass, A1 = diffusionHold, A2 = tankInputHold;
    float HL = leftHighDamp, DL = leftLowDamp, M = leftBetween;
    float HR = rightHighDamp, DR = rightLowDamp, E = rightBetween;

    for (int i = 0; i < numSamples; ++i, ++k)
    {
        const float left = gateTiny(input[0][i]);
        const float right = gateTiny(input[1][i]);

        const float inLevel = smoothInput.next(c);
        const float fb = smoothFeedback.next(c);
        const float h = smoothLowDamp.next(c);
        const float hd = smoothHighDamp.next(c);
        const float wetNow = smoothWet.next(c);

        const std::uint32_t next = (k + 1) & mask;
        // A value stored at k + 1 is found again when k - 1 - delay reaches that index, delay + 2
        // steps later, so even a pre-delay of 0 lasts two samples. The mask absorbs any unsigned
        // wrap-around.
        const auto tap = [k](const float* ring, std::uint32_t ringMask, int delay) {
            return ring[(k - 1 - std::uint32_t(delay)) & ringMask];
        };
        const float T0 = tap(pre, mask, int(preDelay));
        const float T1 = tap(diffusion1, mask, v.diffusionDelay1);
        const float T2 = tap(diffusion2, mask, v.diffusionDelay2);
        const float T3 = tap(tank3, mask, v.leftTankDelay1);
        const float T4 = tap(tank4, mask, v.leftTankDelay2);
        const float T5 = tap(tank5, mask, v.rightTankDelay1);
        const float T6 = tap(tank6, mask, v.rightTankDelay2);
        const float T7 = tap(crossLeftToRight, crossMask, v.crossDelayLeftToRight);
        const float T8 = tap(crossRightToLeft, crossMask, v.crossDelayRightToLeft);

        pre[next] = flushClamp((left + right) * inLevel * 0.5f);

        // State-variable input filter on the pre-delayed signal.
        bp = flushClamp(bp + v.inputFrequency * (v.inputGain * T0 - v.inputDamping * bp - lp));
        lp = flushClamp(lp + v.inputFrequency * bp);

        // Two diffusion allpasses, the second one step behind the first.
        const float W1 = flushClamp(lp - v.diffusionGain1 * T1);
        const float y1 = flushClamp(v.diffusionGain1 * W1 + T1);
        const float W2 = flushClamp(A1 - v.diffusionGain2 * T2);
        const float y2 = flushClamp(v.diffusionGain2 * W2 + T2);
        diffusion1[next] = W1;
        diffusion2[next] = W2;
        A1 = y1;

        // Each tank takes the other tank's output back through the feedback.
        const float inL = clampUnit(fb * T8 + A2);
        // The taps are crossed: T7 is the left tank's output and feeds the right, T8 is the right
        // tank's and feeds the left. Both sums use the diffusion output of the previous step, so
        // A2 is replaced only afterwards.
        const float inR = clampUnit(fb * T7 + A2);
        A2 = y2;

        // Left tank: high damp (one-pole low-pass), low damp (DC blocker), two allpasses.
        const float newHL = flushClamp((1.0f - hd) * HL + hd * inL);
        // Only the change of the high-damped value enters, so a steady level fades out at the rate
        // set by h. HL must still hold the old value here.
        const float newDL = flushClamp(h * DL + (newHL - HL));
        HL = newHL;
        // Uses DL from before this step's update, which puts the first allpass one step behind the
        // damping. M does the same between the two allpasses.
        const float W3 = flushClamp(DL - v.tankGain1 * T3);
        const float m = flushClamp(v.tankGain1 * W3 + T3);
        DL = newDL;
        const float W4 = flushClamp(M - v.tankGain2 * T4);
        const float o = flushClamp(v.tankGain2 * W4 + T4);
        M = m;

        // Right tank, the same.
        const float newHR = flushClamp((1.0f - hd) * HR + hd * inR);
        const float newDR = flushClamp(h * DR + (newHR - HR));
        HR = newHR;
        const float W5 = flushClamp(DR - v.tankGain1 * T5);
        const float e = flushClamp(v.tankGain1 * W5 + T5);
        DR = newDR;
        const float W6 = flushClamp(E - v.tankGain2 * T6);
        const float o2 = flushClamp(v.tankGain2 * W6 + T6);
        E = e;

        tank3[next] = W3;
        tank4[next] = W4;
        tank5[next] = W5;
        tank6[next] = W6;
        crossLeftToRight[(k + 1) & crossMask] = o;
        crossRightToLeft[(k + 1) & crossMask] = o2;

        // The wet part sums both allpass outputs of the channel's own tank. Clamp comes before
        // flush here, unlike in flushClamp, and the chunked path must keep that order to stay
        // bit-identical.
        output[0][i] = flushSmall(clampUnit(left + wetNow * (m + o)));
        output[1][i] = flushSmall(clampUnit(right + wetNow * (e + o2)));
    }

    // Whole smoothers are written back with the targets read at the start, so a parameter change
    // during the block would be undone. The pair's lock keeps the two apart.
    inputLevel = smoothInput;
    feedback = smoothFeedback;
    lowDampPole = smoothLowDamp;
    highDampCoefficient = smoothHighDamp;
    wet = smoothWet;
    step = k;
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
// One allpass over a chunk, four steps at a time: w = fc(x - g t), y = fc(g w + t). y may be x.
void allpassChunk(const Lanes& lanes, const float* x, const float* taps, float gain, float* w, float* y, int n) noexcept
{
    const __m128 g = _mm_set1_ps(gain);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        // Each group of x is loaded before the same group of y is stored, which is why y may be x.
        // The aligned loads and stores need all four arrays on 16-byte boundaries.
        const __m128 t = _mm_load_ps(taps + i);
        const __m128 wi = lanes.flushClamp(_mm_sub_ps(_mm_load_ps(x + i), _mm_mul_ps(g, t)));
        _mm_store_ps(w + i, wi);
        _mm_store_ps(y + i, lanes.flushClamp(_mm_add_ps(_mm_mul_ps(g, wi), t)));
    }
    for (; i < n; ++i)
    {
        w[i] = flushClamp(x[i] - gain * taps[i]);
        y[i] = flushClamp(gain * w[i] + taps[i]);
    }
}
} // namespace

// Runs the recursive parts step by step, then the tank allpasses stage by stage, then the outputs.
// The tank taps of a whole chunk are read before any are written, and the cross lines are read in
// the first pass but written in the last. A chunk may therefore be no longer than the shortest of
// those delays plus two, 674 steps for the room. The pre-delay and diffusion lines are read and
// written per step and set no such limit.
void VelReverbBase::processChunk(
    const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    const Lanes lanes;
    const ReverbVoicing v = voicing;
    ChunkBuffers& b = *chunk;
    constexpr std::uint32_t mask = shortLineMask;
    constexpr std::uint32_t crossMask = crossLineMask;
    const std::uint32_t first = step; // the chunk's first step
    // Index of the tap of delay d for the chunk's first step.
    const auto tapStart = [first](int delay) { return first - 1 - std::uint32_t(delay); };

    // Dry input.
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        // The dry signal is copied out first and the outputs are written last, so input and output
        // may share memory. The caller's pointers can have any float alignment, hence the
        // unaligned loads.
        _mm_store_ps(b.dryLeft + i, lanes.gate(_mm_loadu_ps(inLeft + i)));
        _mm_store_ps(b.dryRight + i, lanes.gate(_mm_loadu_ps(inRight + i)));
    }
    for (; i < n; ++i)
    {
        b.dryLeft[i] = gateTiny(inLeft[i]);
        b.dryRight[i] = gateTiny(inRight[i]);
    }

    // Everything with a recursion from step to step, in one pass so that their dependency chains
    // overlap: the smoothers (four in lanes, the wet level alone), the pre-delay's input, the
    // input filter, the diffusion allpasses, the tank inputs and both tanks' damping (in two
    // lanes). The low-damped values each step starts with are kept for the tanks' allpasses.
    const float c = getSmoothingCoefficient();
    const __m128 coefficient = _mm_set1_ps(c);
    const __m128 scaledTargets = _mm_mul_ps(_mm_set1_ps(1.0f - c),
        _mm_setr_ps(inputLevel.target, feedback.target, lowDampPole.target, highDampCoefficient.target));
    // Lane order is input level, feedback, low damp, high damp. The targets above, the shuffles in
    // the loop and the store after it all rely on it.
    __m128 smoothed = _mm_setr_ps(inputLevel.state, feedback.state, lowDampPole.state, highDampCoefficient.state);
    auto smoothWet = wet;

    float* const pre = preDelayRing.get();
    float* const diffusion1 = diffusionRings[0].get();
    float* const diffusion2 = diffusionRings[1].get();
    const float* const crossLeftToRight = crossRings[0].get();
    const float* const crossRightToLeft = crossRings[1].get();
    const std::uint32_t preDelay = std::uint32_t(preDelaySamples);

    float bp = bandPass, lp = lowPass, A1 = diffusionHold, A2 = tankInputHold;
    // Left goes in lane 0 and right in lane 1. The upper two lanes are computed along with them,
    // but their results are not used.
    __m128 H = _mm_unpacklo_ps(_mm_set_ss(leftHighDamp), _mm_set_ss(rightHighDamp));
    __m128 D = _mm_unpacklo_ps(_mm_set_ss(leftLowDamp), _mm_set_ss(rightLowDamp));

    for (i = 0; i < n; ++i)
    {
        const std::uint32_t k = first + std::uint32_t(i);
        const std::uint32_t next = (k + 1) & mask;

        smoothed = lanes.flush(_mm_add_ps(scaledTargets, _mm_mul_ps(coefficient, smoothed)));
        b.wetLevel[i] = smoothWet.next(c);
        const float inLevel = _mm_cvtss_f32(smoothed);
        const __m128 fb = _mm_shuffle_ps(smoothed, smoothed, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 h = _mm_shuffle_ps(smoothed, smoothed, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 hd = _mm_shuffle_ps(smoothed, smoothed, _MM_SHUFFLE(3, 3, 3, 3));

        const float T0 = pre[(k - 1 - preDelay) & mask];
        const float T1 = diffusion1[(k - 1 - std::uint32_t(v.diffusionDelay1)) & mask];
        const float T2 = diffusion2[(k - 1 - std::uint32_t(v.diffusionDelay2)) & mask];
        const float T7 = crossLeftToRight[(k - 1 - std::uint32_t(v.crossDelayLeftToRight)) & crossMask];
        const float T8 = crossRightToLeft[(k - 1 - std::uint32_t(v.crossDelayRightToLeft)) & crossMask];

        pre[next] = flushClamp((b.dryLeft[i] + b.dryRight[i]) * inLevel * 0.5f);

        bp = flushClamp(bp + v.inputFrequency * (v.inputGain * T0 - v.inputDamping * bp - lp));
        lp = flushClamp(lp + v.inputFrequency * bp);

        const float W1 = flushClamp(lp - v.diffusionGain1 * T1);
        const float y1 = flushClamp(v.diffusionGain1 * W1 + T1);
        const float W2 = flushClamp(A1 - v.diffusionGain2 * T2);
        const float y2 = flushClamp(v.diffusionGain2 * W2 + T2);
        diffusion1[next] = W1;
        diffusion2[next] = W2;
        A1 = y1;

        const __m128 in
            = lanes.clamp(_mm_add_ps(_mm_mul_ps(fb, _mm_unpacklo_ps(_mm_set_ss(T8), _mm_set_ss(T7))), _mm_set1_ps(A2)));
        A2 = y2;

        const __m128 newH = lanes.flushClamp(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(lanes.one, hd), H), _mm_mul_ps(hd, in)));
        const __m128 newD = lanes.flushClamp(_mm_add_ps(_mm_mul_ps(h, D), _mm_sub_ps(newH, H)));
        // Writes the lower two lanes, left and right, as one 64-bit value. It is D before the
        // update because the first allpass takes the previous step's value.
        _mm_store_sd(reinterpret_cast<double*>(b.lowDamped + 2 * i), _mm_castps_pd(D));
        H = newH;
        D = newD;
    }

    {
        alignas(16) float lanesOut[4];
        _mm_store_ps(lanesOut, smoothed);
        inputLevel.state = lanesOut[0];
        feedback.state = lanesOut[1];
        lowDampPole.state = lanesOut[2];
        highDampCoefficient.state = lanesOut[3];
        wet = smoothWet;
        _mm_store_ps(lanesOut, H);
        leftHighDamp = lanesOut[0];
        rightHighDamp = lanesOut[1];
        _mm_store_ps(lanesOut, D);
        leftLowDamp = lanesOut[0];
        rightLowDamp = lanesOut[1];
    }
    bandPass = bp;
    lowPass = lp;
    diffusionHold = A1;
    tankInputHold = A2;

    for (i = 0; i + 4 <= n; i += 4)
    {
        // p0 holds L0 R0 L1 R1 and p1 holds L2 R2 L3 R3. Lanes 0 and 2 of each give the four left
        // values, lanes 1 and 3 the four right ones.
        const __m128 p0 = _mm_load_ps(b.lowDamped + 2 * i), p1 = _mm_load_ps(b.lowDamped + 2 * i + 4);
        _mm_store_ps(b.tankLeft + i, _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_store_ps(b.tankRight + i, _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; i < n; ++i)
    {
        b.tankLeft[i] = b.lowDamped[2 * i];
        b.tankRight[i] = b.lowDamped[2 * i + 1];
    }

    // The tanks' allpasses over the chunk; each second allpass one step behind its first.
    const struct
    {
        float* lowDamped;
        float* output;
        float& between;
        int delay1, delay2;
        float *ring1, *ring2, *cross;
    } tanks[2] = {
        { b.tankLeft, b.outLeft, leftBetween, v.leftTankDelay1, v.leftTankDelay2, tankRings[0].get(),
            tankRings[1].get(), crossRings[0].get() },
        { b.tankRight, b.outRight, rightBetween, v.rightTankDelay1, v.rightTankDelay2, tankRings[2].get(),
            tankRings[3].get(), crossRings[1].get() },
    };
    // The tanks can run one after the other because this chunk's cross taps were already read in
    // the first pass; what is written to the cross lines here serves later chunks.
    for (const auto& tank : tanks)
    {
        readRing(tank.ring1, mask, tapStart(tank.delay1), b.taps, n);
        allpassChunk(lanes, tank.lowDamped, b.taps, v.tankGain1, b.written, tank.lowDamped, n); // in place
        writeRing(tank.ring1, mask, first + 1, b.written, n);

        // After the in-place pass, tank.lowDamped holds the first allpass's output. Its last value
        // is kept in the member behind tank.between to start the next chunk.
        delayByOne(tank.between, tank.lowDamped, b.delayed, n);
        readRing(tank.ring2, mask, tapStart(tank.delay2), b.taps, n);
        allpassChunk(lanes, b.delayed, b.taps, v.tankGain2, b.written, tank.output, n);
        writeRing(tank.ring2, mask, first + 1, b.written, n);
        writeRing(tank.cross, crossMask, first + 1, tank.output, n);
    }

    // Outputs: the dry signal at unity plus the wet level of both allpass outputs.
    for (i = 0; i + 4 <= n; i += 4)
    {
        const __m128 w = _mm_load_ps(b.wetLevel + i);
        const __m128 left = _mm_add_ps(_mm_load_ps(b.dryLeft + i),
            _mm_mul_ps(w, _mm_add_ps(_mm_load_ps(b.tankLeft + i), _mm_load_ps(b.outLeft + i))));
        const __m128 right = _mm_add_ps(_mm_load_ps(b.dryRight + i),
            _mm_mul_ps(w, _mm_add_ps(_mm_load_ps(b.tankRight + i), _mm_load_ps(b.outRight + i))));
        _mm_storeu_ps(outLeft + i, lanes.flush(lanes.clamp(left)));
        _mm_storeu_ps(outRight + i, lanes.flush(lanes.clamp(right)));
    }
    for (; i < n; ++i)
    {
        outLeft[i] = flushSmall(clampUnit(b.dryLeft[i] + b.wetLevel[i] * (b.tankLeft[i] + b.outLeft[i])));
        outRight[i] = flushSmall(clampUnit(b.dryRight[i] + b.wetLevel[i] * (b.tankRight[i] + b.outRight[i])));
    }

    // The counter wraps at 2^32, which a power-of-two ring length divides, so the masked positions
    // stay continuous.
    step = first + std::uint32_t(n);
}
#endif

// Here voicing names the room's own static table, which hides the base member of that name.
// Defaults are applied in this constructor because the parameter table belongs to the engine, not
// the base.
VelReverbRoom::VelReverbRoom(double sampleRate) : VelReverbBase(float(sampleRate), voicing)
{
    setParameterTable(parameters, rowCount);
}

VelReverbHall::VelReverbHall(double sampleRate) : VelReverbBase(float(sampleRate), voicing)
{
    setParameterTable(parameters, rowCount);
}

VelRoomAndHallReverb::VelRoomAndHallReverb(double sampleRate)
    : VelEffectDsp(float(sampleRate))
    , room(std::make_unique<VelReverbRoom>(sampleRate))
    , hall(std::make_unique<VelReverbHall>(sampleRate))
{
    // Both engines must exist before the table is applied, since setParameter does nothing while
    // either is missing. Storing the room first gives the pointer a valid engine until row 0 is
    // applied.
    activeEngine.store(room.get());
    // Row 0's default makes the hall active; both engines get the room's defaults.
    setParameterTable(pairParameters, rowCount);
}

VelRoomAndHallReverb::~VelRoomAndHallReverb()
{
    hall.reset();
    room.reset();
}

void VelRoomAndHallReverb::setParameter(int index, float value)
{
    if (room == nullptr || hall == nullptr)
        return;

    // Waits while a block is being processed and holds off the next one until both engines have
    // the value. A juce::SpinLock is not re-entrant, so nothing called under it may take it again.
    const juce::SpinLock::ScopedLockType guard(lock);
    if (index == typeRow)
    {
        // Only the pointer moves. The engine left behind keeps its rings and smoother states and
        // goes on from there when it is chosen again.
        activeEngine.store(
            value > 0.0f ? static_cast<VelReverbBase*>(room.get()) : hall.get(), std::memory_order_release);
        storeParameterValue(index, value);
    }
    else if (index > typeRow && index < rowCount)
    {
        // Shifted by one for the type row: index 5 is the engines' row 4, the wet level. Each
        // engine normalises with its own table, and equal bounds give equal settings.
        room->setParameter(index - 1, value);
        hall->setParameter(index - 1, value);
        storeParameterValue(index, value);
    }
}

void VelRoomAndHallReverb::process(
    juce::MidiBuffer* midi, const float* const* input, float* const* output, int numSamples)
{
    if (getActiveEngine() == nullptr)
    {
        for (int channel = 0; channel < 2; ++channel)
            if (output[channel] != input[channel])
                std::copy(input[channel], input[channel] + numSamples, output[channel]);
        return;
    }

    const juce::SpinLock::ScopedLockType guard(lock);
    // Read again under the lock, since a type change may have come in after the first check.
    if (auto* engine = getActiveEngine())
        engine->process(midi, input, output, numSamples);
}

void VelRoomAndHallReverb::setSampleRate(float newSampleRate)
{
    VelEffectDsp::setSampleRate(newSampleRate);
    if (room != nullptr)
        room->setSampleRate(newSampleRate);
    if (hall != nullptr)
        hall->setSampleRate(newSampleRate);
}
} // namespace vel_effects
