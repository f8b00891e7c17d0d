// The chorus and the two reverb characters against plain per-sample models written from the
// design's own tables and formulas: every constant (filter corners and gains, allpass gains,
// tap lengths, feedback ranges) shows in the output, so a wrong one cannot hide behind the
// engines' fast paths, which only check each other.

#include "EffectTestSignals.h"

#include "effects/VelChorusStereo.h"
#include "effects/VelRoomAndHallReverb.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace effect_test;

namespace
{
constexpr float fs = 44100.0f;
constexpr double pi = 3.141592653589793;

float flush(float x)
{
    return x >= 0.0f ? (x + 0.01f) - 0.01f : (x - 0.01f) + 0.01f;
}

float clampUnit(float x)
{
    return std::min(1.0f, std::max(-1.0f, x));
}

float flushClamp(float x)
{
    return clampUnit(flush(x));
}

float input(float x)
{
    return std::abs(x) <= 4.656612873077393e-10f ? 0.0f : x;
}

//==============================================================================
// One reverb character as the design's constants table gives it.
struct Voicing
{
    float g, q, f;       // input filter
    float g1, g2;        // diffusion allpasses
    float g3, g4;        // tank allpasses
    int d1, d2;          // diffusion delays
    int d3, d4, d5, d6;  // left and right tank allpass delays
    int d7, d8;          // cross delays, left tank to right and right to left
    float feedbackBase;  // at time 0
    float feedbackRange; // added at full time
};

const Voicing roomVoicing { 0.707946f, 1.0f, 0.7225f, 0.0833435f, 0.113647f, 0.409088f, 0.439392f, 379, 277, 672, 1489,
    908, 2079, 2885, 2544, 0.125f, 0.375f };
const Voicing hallVoicing { 0.707946f, 1.0f, 0.5929f, 0.189392f, 0.174225f, 0.416657f, 0.393921f, 1675, 1985, 993, 1799,
    1954, 776, 3816, 4002, 0.25f, 0.5f };

struct ReverbSettings
{
    float time, lowDamp, highDamp, preDelayMs, wet, input;
};

// The reverb's per-sample algorithm, step for step, with every smoothed value at its target.
class ReferenceReverb
{
public:
    ReferenceReverb(const Voicing& voicing, const ReverbSettings& s) : v(voicing)
    {
        const auto n = s.time / 90.0f;
        feedback = v.feedbackBase + v.feedbackRange * (1.0f - (1.0f - n) * (1.0f - n));
        const auto nl = s.lowDamp / 100.0f;
        const auto p1 = std::exp(-2.0 * pi * 1000.0 / fs), p0 = std::exp(-2.0 * pi / fs);
        lowDampPole = static_cast<float>((p0 - p1) * (1.0 - nl * nl) + p1);
        const auto nh = s.highDamp / 100.0f;
        const auto a = static_cast<float>(std::exp(-2.0 * pi * 500.0 / fs));
        highDamp = (1.0f - a) + (1.0f - nh) * (1.0f - nh) * a;
        preDelay = static_cast<int>(fs * s.preDelayMs / 1000.0f);
        wet = (s.wet / 100.0f) * (s.wet / 100.0f);
        inputLevel = (s.input / 100.0f) * (s.input / 100.0f);
    }

    void process(const StereoSignal& in, StereoSignal& out)
    {
        constexpr int shortMask = 8191, crossMask = 32767;
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            const auto L = input(in.left[i]), R = input(in.right[i]);
            const auto k = static_cast<std::size_t>(n & shortMask);
            const auto kc = static_cast<std::size_t>(n & crossMask);
            pre[k] = P;
            diffusion[0][k] = W1;
            diffusion[1][k] = W2;
            tank[0][k] = W3;
            tank[1][k] = W4;
            tank[2][k] = W5;
            tank[3][k] = W6;
            cross[0][kc] = X1;
            cross[1][kc] = X2;

            P = flushClamp((L + R) * inputLevel * 0.5f);
            bp = flushClamp(bp + v.f * (v.g * T0 - v.q * bp - lp));
            lp = flushClamp(lp + v.f * bp);

            W1 = flushClamp(lp - v.g1 * T1);
            const auto y1 = flushClamp(v.g1 * W1 + T1);
            W2 = flushClamp(A1 - v.g2 * T2);
            const auto y2 = flushClamp(v.g2 * W2 + T2);
            A1 = y1;

            const auto inL = clampUnit(feedback * T8 + A2);
            const auto inR = clampUnit(feedback * T7 + A2);
            A2 = y2;

            const auto HLnew = flushClamp((1.0f - highDamp) * HL + highDamp * inL);
            const auto DLnew = flushClamp(lowDampPole * DL + (HLnew - HL));
            HL = HLnew;
            W3 = flushClamp(DL - v.g3 * T3);
            const auto m = flushClamp(v.g3 * W3 + T3);
            DL = DLnew;
            W4 = flushClamp(M - v.g4 * T4);
            const auto o = flushClamp(v.g4 * W4 + T4);
            M = m;
            X1 = o;

            const auto HRnew = flushClamp((1.0f - highDamp) * HR + highDamp * inR);
            const auto DRnew = flushClamp(lowDampPole * DR + (HRnew - HR));
            HR = HRnew;
            W5 = flushClamp(DR - v.g3 * T5);
            const auto e = flushClamp(v.g3 * W5 + T5);
            DR = DRnew;
            W6 = flushClamp(E - v.g4 * T6);
            const auto oRight = flushClamp(v.g4 * W6 + T6);
            E = e;
            X2 = oRight;

            out.left[i] = flush(clampUnit(L + wet * (m + o)));
            out.right[i] = flush(clampUnit(R + wet * (e + oRight)));

            const auto tap = [&](int delay, int mask) { return static_cast<std::size_t>((n - delay) & mask); };
            T0 = pre[tap(preDelay, shortMask)];
            T1 = diffusion[0][tap(v.d1, shortMask)];
            T2 = diffusion[1][tap(v.d2, shortMask)];
            T3 = tank[0][tap(v.d3, shortMask)];
            T4 = tank[1][tap(v.d4, shortMask)];
            T5 = tank[2][tap(v.d5, shortMask)];
            T6 = tank[3][tap(v.d6, shortMask)];
            T7 = cross[0][tap(v.d7, crossMask)];
            T8 = cross[1][tap(v.d8, crossMask)];
            ++n;
        }
    }

private:
    const Voicing& v;
    float feedback, lowDampPole, highDamp, wet, inputLevel;
    int preDelay;
    int n = 0;
    std::vector<float> pre = std::vector<float>(8192);
    std::array<std::vector<float>, 2> diffusion { std::vector<float>(8192), std::vector<float>(8192) };
    std::array<std::vector<float>, 4> tank { std::vector<float>(8192), std::vector<float>(8192),
        std::vector<float>(8192), std::vector<float>(8192) };
    std::array<std::vector<float>, 2> cross { std::vector<float>(32768), std::vector<float>(32768) };
    float P = 0, W1 = 0, W2 = 0, W3 = 0, W4 = 0, W5 = 0, W6 = 0, X1 = 0, X2 = 0;
    float T0 = 0, T1 = 0, T2 = 0, T3 = 0, T4 = 0, T5 = 0, T6 = 0, T7 = 0, T8 = 0;
    float bp = 0, lp = 0, A1 = 0, A2 = 0, HL = 0, DL = 0, M = 0, HR = 0, DR = 0, E = 0;
};

float largestDifference(const StereoSignal& a, const StereoSignal& b)
{
    float largest = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max({ largest, std::abs(a.left[i] - b.left[i]), std::abs(a.right[i] - b.right[i]) });
    return largest;
}

//==============================================================================
// The chorus's per-sample algorithm with the depth at 0, where the delay rests at the centre
// whatever the LFO's phase, and every smoothed value at its target. The delay in samples is the
// engine's own: its one-pole settles to within a rounding step of the centre, and a hundredth
// of a sample shows in the interpolation (where the delay rests is checked elsewhere).
class ReferenceChorus
{
public:
    ReferenceChorus(float delaySamples, float mix) : mixLevel(mix / 100.0f), K(delaySamples)
    {
        // Cookbook low-pass at 10 kHz, Q 0.7071, for 44.1 kHz.
        const auto w0 = 2.0 * pi * 10000.0 / fs;
        const auto alpha = std::sin(w0) / (2.0 * 0.7071);
        const auto a0 = 1.0 + alpha;
        b0 = static_cast<float>((1.0 - std::cos(w0)) / 2.0 / a0);
        b1 = static_cast<float>((1.0 - std::cos(w0)) / a0);
        b2 = b0;
        a1 = static_cast<float>(-2.0 * std::cos(w0) / a0);
        a2 = static_cast<float>((1.0 - alpha) / a0);
    }

    void process(const StereoSignal& in, StereoSignal& out)
    {
        constexpr int mask = 131071;
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            const auto L = input(in.left[i]), R = input(in.right[i]);
            line[static_cast<std::size_t>(w & mask)] = lineInput;

            const auto d = a + (b - a) * frac;
            const auto y = flush(0.994333f * d - 0.994333f * dPrevious + 0.988667f * yPrevious);
            dPrevious = d;
            yPrevious = y;
            const auto F = 2.0f * y;
            const auto P = 0.5f * clampUnit(2.0f * F - F * std::abs(F));

            const auto whole = static_cast<int>(std::floor(K));
            a = line[static_cast<std::size_t>((w - whole) & mask)];
            b = line[static_cast<std::size_t>((w - whole - 1) & mask)];
            frac = K - static_cast<float>(whole);

            out.left[i] = clampUnit(L + mixLevel * P);
            out.right[i] = clampUnit(R - mixLevel * P);

            const auto u = clampUnit(0.5f * L + 0.5f * R);
            const auto filtered = flush(b0 * u + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
            x2 = x1;
            x1 = u;
            y2 = y1;
            y1 = filtered;
            lineInput = 0.5f * filtered;
            ++w;
        }
    }

private:
    float mixLevel, K;
    float b0, b1, b2, a1, a2;
    std::vector<float> line = std::vector<float>(131072);
    int w = 0;
    float lineInput = 0, a = 0, b = 0, frac = 0;
    float dPrevious = 0, yPrevious = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};
} // namespace

TEST(EffectReference, ReverbCharactersFollowTheirVoicingTables)
{
    struct Case
    {
        const char* name;
        bool hall;
        ReverbSettings settings;
    };
    const Case cases[] = {
        { "room, defaults", false, { 35, 46, 25, 0, 59, 100 } },
        { "room, long and bright", false, { 90, 0, 0, 10, 100, 80 } },
        { "hall, defaults", true, { 59, 0, 17, 0, 44, 100 } },
        { "hall, dark with pre-delay", true, { 20, 100, 100, 37, 70, 100 } },
    };
    const auto signal = noise(std::size_t(fs), 41, 0.25f);
    for (const auto& c : cases)
    {
        std::unique_ptr<vel_effects::VelReverbBase> engine;
        if (c.hall)
            engine = std::make_unique<vel_effects::VelReverbHall>(fs);
        else
            engine = std::make_unique<vel_effects::VelReverbRoom>(fs);
        const float rows[] = { c.settings.time, c.settings.lowDamp, c.settings.highDamp, c.settings.preDelayMs,
            c.settings.wet, c.settings.input };
        for (int row = 0; row < 6; ++row)
            engine->setParameter(row, rows[row]);
        silence(*engine, std::size_t(fs)); // every smoothed value reaches its target

        ReferenceReverb reference(c.hall ? hallVoicing : roomVoicing, c.settings);
        StereoSignal expected(signal.size());
        reference.process(signal, expected);
        const auto got = run(*engine, signal, 333);

        EXPECT_LT(largestDifference(got, expected), 2e-4f) << c.name;
        EXPECT_GT(largestDifference(got, signal), 0.01f) << c.name << ": the reverb must be heard";
    }
}

TEST(EffectReference, ChorusWetPathFollowsItsConstants)
{
    const std::pair<float, float> settings[] = { { 34.0f, 40.0f }, { 0.0f, 100.0f }, { 90.0f, 70.0f } };
    // Loud enough to reach the wet path's saturation now and then.
    const auto signal = noise(std::size_t(fs), 42, 0.9f);
    for (const auto& [centre, mix] : settings)
    {
        vel_effects::VelChorusStereo engine(0, fs);
        engine.setParameter(vel_effects::VelChorusBase::depthRow, 0.0f);
        engine.setParameter(vel_effects::VelChorusBase::centreRow, centre);
        engine.setParameter(vel_effects::VelChorusBase::mixRow, mix);
        silence(engine, std::size_t(fs));

        // At rest 12 ms plus 12 ms times the squared complement of the centre.
        const auto rest = 1.0f - centre / 90.0f;
        ASSERT_NEAR(engine.getCurrentDelaySamples(), (0.012f + 0.012f * rest * rest) * fs, 0.05f);
        ReferenceChorus reference(engine.getCurrentDelaySamples(), mix);
        StereoSignal expected(signal.size());
        reference.process(signal, expected);
        const auto got = run(engine, signal, 333);

        // The depth's smoother, too, settles a rounding step short of its target, so a trace of
        // the LFO still moves the delay: about 0.1 % of the wet signal, where a blocker at 40 Hz
        // or a line filter at 9 kHz would leave 5 % and 14 %.
        double error = 0.0, wetPower = 0.0;
        for (std::size_t i = 0; i < signal.size(); ++i)
        {
            error += std::pow(double(got.left[i]) - expected.left[i], 2)
                     + std::pow(double(got.right[i]) - expected.right[i], 2);
            wetPower += std::pow(double(got.left[i]) - signal.left[i], 2)
                        + std::pow(double(got.right[i]) - signal.right[i], 2);
        }
        EXPECT_LT(std::sqrt(error / wetPower), 0.01) << "centre " << centre << ", mix " << mix;
        EXPECT_GT(largestDifference(got, signal), 0.01f) << "centre " << centre << ": the chorus must be heard";
    }
}
