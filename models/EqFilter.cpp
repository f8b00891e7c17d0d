/*
 * Designs equaliser responses as cascades of filter sections and runs them over samples.
 * installSections() has designSections() limit the settings and pick a builder by type and order
 * code, then writes the result into preallocated slots under the write lock. process() gathers the
 * slots' coefficients into one flat array and calls a cascade function instantiated for that exact
 * number of sections. Several builders place the poles first and then solve for a numerator that
 * meets the analogue magnitude at chosen frequencies. process() does nothing until prepare() has
 * filled channelStates.
 */
#include "models/EqFilter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace nmdl
{
namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double sqrt2 = juce::MathConstants<double>::sqrt2;

// Lowest band edge at which a band still gets its lower shelf cascade (pi / 2400).
constexpr double lowestBandEdge = pi / 2400.0;
// Highest band edge at which a band still gets its upper shelf cascade (11 pi / 12).
constexpr double highestBandEdge = 11.0 * pi / 12.0;

// Lower limits applied by designSections(): a frequency or Q of 0 would make the section formulas
// divide by zero.
constexpr double minimumDesignFrequency = 1.0;
constexpr double minimumDesignQ = 0.025;

using Section = EqFilter::Section;

constexpr Section passSection { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };

// The numerator is gain times the denominator, so the two cancel to a flat gain.
Section gainSection(double gain)
{
    return { gain, gain, gain, 1.0, 1.0, 1.0 };
}

double square(double x)
{
    return x * x;
}

// Values of the squared-magnitude basis at one frequency: |P(e^jw)|^2 = P0 f0 + P1 f1 + P2 f2.
struct Phi
{
    double f0, f1, f2;
};

// At w = 0 this gives {1, 0, 0} and at pi {0, 1, 0}, so a basis holds the squared magnitude at DC
// in p0 and at Nyquist in p1. At pi / 2 it gives {0.5, 0.5, 1}.
Phi phiAt(double w)
{
    const auto s = std::sin(w * 0.5);
    const auto f1 = s * s;
    const auto f0 = 1.0 - f1;
    return { f0, f1, 4.0 * f0 * f1 };
}

// Squared-magnitude basis of a polynomial p0 + p1 z^-1 + p2 z^-2.
struct Basis
{
    double p0, p1, p2;
};

// The first two terms are the polynomial squared at z = 1 and z = -1. For 1 + z^-2 the basis is
// {4, 4, -4}, which evaluates to 2 + 2 - 4 = 0 at pi / 2, where that polynomial has its zero.
Basis basisOf(double p0, double p1, double p2)
{
    return { square(p0 + p1 + p2), square(p0 - p1 + p2), -4.0 * p0 * p2 };
}

// Linear in the basis, which is what lets threePointMatch() find a numerator by solving linear
// equations.
double evaluate(const Basis& b, const Phi& phi)
{
    return b.p0 * phi.f0 + b.p1 * phi.f1 + b.p2 * phi.f2;
}

struct Poles
{
    double a1, a2;
};

// Impulse-invariant poles of s^2 + 2 beta w0 s + gamma^2 w0^2.
Poles matchedPoles(double w0, double beta, double gamma)
{
    const auto decay = std::exp(-beta * w0);
    // With gamma >= beta the poles are a complex pair, otherwise two real ones, hence cos or cosh.
    // For q = 0.5 both beta and gamma are 1, the root is 0 and both poles sit at exp(-w0).
    const auto a1 = gamma >= beta ? -2.0 * decay * std::cos(w0 * std::sqrt(gamma * gamma - beta * beta))
                                  : -2.0 * decay * std::cosh(w0 * std::sqrt(beta * beta - gamma * gamma));
    return { a1, std::exp(-2.0 * beta * w0) };
}

// Solves the 3x3 system rows . x = rhs by Gaussian elimination with partial pivoting. An unknown
// whose pivot vanishes is left at zero.
Basis solve3(std::array<std::array<double, 3>, 3> m, std::array<double, 3> rhs)
{
    for (int col = 0; col < 3; ++col)
    {
        int pivot = col;
        for (int row = col + 1; row < 3; ++row)
            if (std::abs(m[(size_t)row][(size_t)col]) > std::abs(m[(size_t)pivot][(size_t)col]))
                pivot = row;

        // The right-hand side is swapped along with the row to keep each equation whole. Taking
        // the largest pivot keeps the elimination factors at magnitude 1 or below.
        std::swap(m[(size_t)col], m[(size_t)pivot]);
        std::swap(rhs[(size_t)col], rhs[(size_t)pivot]);

        const auto p = m[(size_t)col][(size_t)col];
        if (p == 0.0)
            continue;

        for (int row = col + 1; row < 3; ++row)
        {
            const auto factor = m[(size_t)row][(size_t)col] / p;
            for (int k = col; k < 3; ++k)
                m[(size_t)row][(size_t)k] -= factor * m[(size_t)col][(size_t)k];
            rhs[(size_t)row] -= factor * rhs[(size_t)col];
        }
    }

    std::array<double, 3> x {};
    // Goes from the last row up, because each row needs the unknowns to its right already solved.
    for (int row = 2; row >= 0; --row)
    {
        auto sum = rhs[(size_t)row];
        for (int k = row + 1; k < 3; ++k)
            sum -= m[(size_t)row][(size_t)k] * x[(size_t)k];
        const auto p = m[(size_t)row][(size_t)row];
        x[(size_t)row] = p != 0.0 ? sum / p : 0.0;
    }
    return { x[0], x[1], x[2] };
}

// Finds the numerator basis B for which |B / A|^2 equals magnitudeSquared at w1, w2 and w3.
template <typename MagnitudeSquared>
Basis threePointMatch(const Basis& a, MagnitudeSquared&& magnitudeSquared, double w1, double w2, double w3)
{
    std::array<std::array<double, 3>, 3> rows {};
    std::array<double, 3> rhs {};
    const std::array<double, 3> freqs { w1, w2, w3 };

    // Each row states |B|^2 = magnitudeSquared * |A|^2 at one frequency. The three frequencies
    // must differ, or two rows coincide and the system no longer has a single solution.
    for (size_t k = 0; k < 3; ++k)
    {
        const auto phi = phiAt(freqs[k]);
        rows[k] = { phi.f0, phi.f1, phi.f2 };
        rhs[k] = magnitudeSquared(freqs[k]) * evaluate(a, phi);
    }
    return solve3(rows, rhs);
}

struct Polynomial
{
    double p0, p1, p2;
};

// Minimum-phase second-order polynomial whose squared-magnitude basis is b.
Polynomial factorise(Basis b)
{
    // Inverts basisOf(): the roots give p0 + p1 + p2 and p0 - p1 + p2, and b.p2 gives the product
    // of p0 and p2. {2.25, 2.25, -2} leads to w = 1.5 and the polynomial 1, 0, 0.5. Negative
    // values are clamped to 0, in which case the result only approximates the basis.
    const auto rootB0 = std::sqrt(std::max(0.0, b.p0));
    const auto rootB1 = std::sqrt(std::max(0.0, b.p1));
    const auto w = (rootB0 + rootB1) * 0.5;
    // Adding the root picks the larger of the two solutions for p0, which keeps the zeros inside
    // or on the unit circle.
    const auto p0 = (w + std::sqrt(std::max(0.0, w * w + b.p2))) * 0.5;
    const auto p1 = (rootB0 - rootB1) * 0.5;
    const auto p2 = p0 != 0.0 ? -b.p2 / (4.0 * p0) : 0.0;
    return { p0, p1, p2 };
}

//--------------------------------------------------------------------------------------------------
// Second-order sections.

Section lowPassSection(double w0, double q)
{
    const auto poles = matchedPoles(w0, 1.0 / (2.0 * q), 1.0);
    const auto a = basisOf(1.0, poles.a1, poles.a2);
    const auto magnitude = [w0, q](double w) {
        const auto w02 = w0 * w0;
        return w02 * w02 / (square(w02 - w * w) + square(w * w0 / q));
    };

    // At low w0, f2 is close to 4 f1 for points between 0 and w0, so their rows would be nearly
    // dependent; points up to Nyquist keep them apart. The switch lies at 750 Hz for a 48 kHz
    // rate.
    const auto b = w0 > pi / 32.0 ? threePointMatch(a, magnitude, 0.0, w0 * 0.5, w0)
                                  : threePointMatch(a, magnitude, pi, w0, (w0 + pi) * 0.5);
    const auto n = factorise(b);
    return { n.p0, n.p1, n.p2, 1.0, poles.a1, poles.a2 };
}

Section highPassSection(double w0, double q)
{
    const auto poles = matchedPoles(w0, 1.0 / (2.0 * q), 1.0);
    const auto a = basisOf(1.0, poles.a1, poles.a2);
    const auto phi = phiAt(w0);
    // The numerator b0 (1 - z^-1)^2 has magnitude 4 b0 f1, so this b0 makes the gain at w0 exactly
    // q, with a double zero at DC.
    const auto b0 = q * std::sqrt(evaluate(a, phi)) / (4.0 * phi.f1);
    return { b0, -2.0 * b0, b0, 1.0, poles.a1, poles.a2 };
}

Section bandPassSection(double w0, double q, double m)
{
    const auto poles = matchedPoles(w0, 1.0 / (2.0 * q), 1.0);
    const auto a = basisOf(1.0, poles.a1, poles.a2);
    Basis b {};

    if (w0 > pi / 32.0)
    {
        // Unit gain and a maximum at w0, a zero at DC.
        const auto phi = phiAt(w0);
        const auto r1 = evaluate(a, phi);
        // Derivative of |A|^2 with respect to f1 at w0. Giving |B|^2 the same value and the same
        // derivative there makes their ratio 1 and stationary at w0.
        const auto r2 = -a.p0 + a.p1 + 4.0 * (phi.f0 - phi.f1) * a.p2;
        // Solves p1 f1 + 4 f0 f1 p2 = r1 together with p1 + 4 (f0 - f1) p2 = r2, the value and
        // slope conditions with p0 = 0.
        b.p2 = (r1 - r2 * phi.f1) / (4.0 * phi.f1 * phi.f1);
        b.p1 = r2 + 4.0 * (phi.f1 - phi.f0) * b.p2;
        b.p0 = 0.0;
    }
    else
    {
        const auto magnitude = [w0, q](double w) {
            const auto damping = square(w * w0 / q);
            return damping / (square(w0 * w0 - w * w) + damping);
        };
        // The magnitude is 0 at DC and 1 at w0, so this branch sets the same zero and unit gain as
        // the other; the third point is the upper band edge.
        b = threePointMatch(a, magnitude, 0.0, w0, w0 * m);
    }

    const auto n = factorise(b);
    return { n.p0, n.p1, n.p2, 1.0, poles.a1, poles.a2 };
}

Section notchSection(double w0, double q, double m)
{
    // Puts both zeros on the unit circle at angle w0, so the response is exactly 0 there.
    const auto numerator = basisOf(1.0, -2.0 * std::cos(w0), 1.0);
    const auto magnitude = [w0, q](double w) {
        const auto distance = square(w0 * w0 - w * w);
        return distance / (distance + square(w * w0 / q));
    };

    // The denominator is matched instead: |A'|^2 = |N|^2 / |H|^2.
    const auto inverse = [&](double w) { return 1.0 / magnitude(w); };
    // Uses the upper band edge unless it reaches pi, then the midpoint of the lower edge and w0:
    // w0 = 2 and m = 2 give 1.5. w0 itself can't be a match point, since the inverse magnitude is
    // infinite there.
    const auto w3 = w0 * m >= pi ? (w0 / m + w0) * 0.5 : w0 * m;
    const auto denominator = factorise(threePointMatch(numerator, inverse, 0.0, w0 / m, w3));
    return { 1.0, -2.0 * std::cos(w0), 1.0, denominator.p0, denominator.p1, denominator.p2 };
}

Section peakSection(double w0, double gain, double q)
{
    const auto poles = matchedPoles(w0, 1.0 / (2.0 * std::sqrt(gain) * q), 1.0);
    const auto a = basisOf(1.0, poles.a1, poles.a2);
    const auto phi = phiAt(w0);
    const auto g2 = gain * gain;

    // Unit gain at DC, gain G and a maximum (or minimum) at w0.
    Basis b {};
    // The same value and slope conditions as in bandPassSection(), scaled by G^2 and with unit
    // gain at DC. With gain 1 they return b = a, so the section is flat.
    b.p0 = a.p0;
    const auto r1 = g2 * evaluate(a, phi);
    const auto r2 = g2 * (-a.p0 + a.p1 + 4.0 * (phi.f0 - phi.f1) * a.p2);
    b.p2 = (r1 - r2 * phi.f1 - b.p0) / (4.0 * phi.f1 * phi.f1);
    b.p1 = r2 + b.p0 + 4.0 * (phi.f1 - phi.f0) * b.p2;

    const auto n = factorise(b);
    return { n.p0, n.p1, n.p2, 1.0, poles.a1, poles.a2 };
}

// Gain 1/sqrt(g) at DC, sqrt(g) towards Nyquist, 1 at w0.
Section shelfSection(double w0, double g, double q)
{
    // The design is made for a gain ratio of at most 1 and inverted at the end for g > 1. For g =
    // 4, u is 0.25 and the fitted section has gain 2 at DC and 0.5 at the top; swapping numerator
    // and denominator turns that into 0.5 and 2.
    const auto u = g <= 1.0 ? g : 1.0 / g;
    const auto d = std::sqrt(u);
    const auto wd = std::sqrt(d);

    const auto poles = matchedPoles(w0, wd / (2.0 * q), wd);
    const auto a = basisOf(1.0, poles.a1, poles.a2);
    const auto magnitude = [w0, d, wd, q](double w) {
        const auto damping = square(wd * w0 * w / q);
        return (square(w0 * w0 - d * w * w) + damping) / (square(d * w0 * w0 - w * w) + damping);
    };

    // Match where the prototype's slope is steepest when those points are usable.
    double w1 = 0.0, w2 = w0 * 0.5, w3 = w0;
    // Coefficients of bq x^2 + cq x + bq w0^4 = 0 with x = w^2. The roots multiply to w0^4, so the
    // two frequencies lie at equal ratios below and above w0.
    const auto bq = (2.0 * q * q - 1.0) * d;
    const auto cq = -2.0 * (u + 1.0) * square(q * w0);
    const auto dq = cq * cq - 4.0 * bq * bq * std::pow(w0, 4.0);

    if (dq > 0.0)
    {
        const auto x1 = (std::sqrt(dq) - cq) * 0.5 / bq;
        const auto x2 = (-cq - std::sqrt(dq)) * 0.5 / bq;

        // cq is negative, so both roots pass only if bq is positive, that is for q above 1/sqrt2.
        // If bq is 0, x2 is NaN and the comparison fails too; the points 0, w0 / 2 and w0 then
        // stay.
        if (x1 >= 0.0 && x2 >= 0.0)
        {
            const auto e = std::sqrt(x1);
            const auto h = std::sqrt(x2);

            if (e < pi || h < pi)
            {
                w2 = std::min(e, h);
                w3 = std::min(std::max(e, h), pi);
            }
            else
            {
                w2 = pi * 0.5;
                w3 = pi;
            }
        }
    }

    // True when the arguments of all three square roots in factorise() are positive, so that none
    // of its clamps changes the match.
    const auto acceptable = [](const Basis& b) {
        return b.p0 > 0.0 && b.p1 > 0.0 && square((std::sqrt(b.p0) + std::sqrt(b.p1)) * 0.5) + b.p2 > 0.0;
    };

    const auto first = threePointMatch(a, magnitude, w1, w2, w3);
    auto chosen = first;
    bool accepted = acceptable(first);

    // Each retry moves w3 halfway to pi, for example 1, 2.07, 2.61. If no retry is accepted, the
    // first match is used and factorise() clamps it.
    for (int attempt = 1; attempt < 20 && ! accepted; ++attempt)
    {
        w3 = (w3 + pi) * 0.5;
        chosen = threePointMatch(a, magnitude, w1, w2, w3);
        accepted = acceptable(chosen);
    }

    if (! accepted)
        chosen = first;

    const auto n = factorise(chosen);

    // The leading denominator value is n.p0 here, not 1, so users of this section must not take a0
    // for granted.
    if (g > 1.0)
        return { 1.0, poles.a1, poles.a2, n.p0, n.p1, n.p2 };

    return { n.p0, n.p1, n.p2, 1.0, poles.a1, poles.a2 };
}

//--------------------------------------------------------------------------------------------------
// First-order sections.

Section firstOrderLowPass(double w0)
{
    const auto h = std::exp(-w0);
    const auto l = square(w0 / pi);
    const auto d = std::sqrt(l + 1.0) * 0.5;
    const auto lPrime = l / (d * d + l);
    const auto o = (lPrime - 1.0) / (1.0 - std::cos(pi * d)) + 2.0 * h * lPrime / square(1.0 - h);
    const auto c = -o / (std::sqrt(2.0 * o + 1.0) + o + 1.0);
    // Sets the DC gain b0 (1 + c) / (1 - h) to exactly 1.
    const auto b0 = (1.0 - h) / (c + 1.0);
    return { b0, b0 * c, 0.0, 1.0, -h, 0.0 };
}

Section firstOrderHighPass(double w0)
{
    const auto wm = w0 * 0.5;
    const auto s = square(std::sin(w0 * 0.25));
    const auto p = std::exp(-w0);
    // Matches the analogue squared magnitude at w0 / 2, which is 0.25 / 1.25 = 0.2. The bracket is
    // |A|^2 at that frequency, and the numerator's |1 - z^-1|^2 is 4 s, which explains the
    // division by s and the final factor 0.5.
    const auto v = (square(1.0 - p) * (1.0 - s) + square(1.0 + p) * s) * (wm * wm / (w0 * w0 + wm * wm)) / s;
    const auto b0 = std::sqrt(v) * 0.5;
    return { b0, -b0, 0.0, 1.0, -p, 0.0 };
}

// Gain 1/sqrt(g) at DC, about sqrt(g) towards Nyquist.
Section firstOrderShelf(double w0, double g)
{
    constexpr double twoOverPiSquared = 0.20264236728467555;
    const auto x = w0 / pi;
    const auto xm = 0.75 * x;
    const auto phiM = 1.0 - std::cos(0.75 * w0);
    const auto alpha = twoOverPiSquared * (1.0 / (g * x * x) + 1.0 / (xm * xm)) - 1.0 / phiM;
    const auto beta = twoOverPiSquared * (g / (x * x) + 1.0 / (xm * xm)) - 1.0 / phiM;
    const auto a1 = -alpha / (1.0 + alpha + std::sqrt(1.0 + 2.0 * alpha));
    const auto c = -beta / (1.0 + beta + std::sqrt(1.0 + 2.0 * beta));
    // Fixes the DC gain k (1 + c) / (1 + a1) at 1/sqrt(g). For g = 1, alpha equals beta, so c
    // equals a1 and the section passes everything unchanged.
    const auto k = (1.0 + a1) / (1.0 + c) / std::sqrt(g);
    return { k, k * c, 0.0, 1.0, a1, 0.0 };
}

Section scaledNumerator(Section s, double factor)
{
    s.b0 *= factor;
    s.b1 *= factor;
    s.b2 *= factor;
    return s;
}

//--------------------------------------------------------------------------------------------------

// Q values of the cascade for order code n; Butterworth values of order 2K for q = 1/sqrt2.
std::vector<double> cascadeQs(int64_t n, double q)
{
    // n must be at least 2: with k = 0 the list is empty, and callers divide by its size.
    const auto k = (int)(n / 2);
    std::vector<double> qs;
    qs.reserve((size_t)k);

    const auto base = sqrt2 * q;
    const auto spread = 12.0 * std::log10(base) / std::pow((double)n, 1.5);

    for (int i = 0; i < k; ++i)
    {
        // For k = 2 these are 0.541 and 1.307.
        const auto butterworth = 1.0 / (2.0 * std::cos((2.0 * i + 1.0) * pi / (4.0 * k)));
        // The exponents of 2 add up to 0 over the cascade, so spread moves the Qs apart without
        // changing their product, which is q. A low-pass or high-pass cascade therefore has gain q
        // at w0.
        qs.push_back(std::pow(base, 1.0 / k) * butterworth * std::pow(2.0, (i - k * 0.5 + 0.5) * spread));
    }
    return qs;
}

// Low shelf of linear gain g below w0, 1 above, of order code n >= 2.
void appendLowShelfCascade(std::vector<Section>& out, double w0, double g, int64_t n, double q)
{
    const auto qs = cascadeQs(n, q);
    // Splits the gain evenly. With g = 4 and two sections f is 2; each shelf runs from sqrt(2) at
    // DC to 1/sqrt(2) at the top, and the factor sqrt(2) makes that 2 and 1.
    const auto f = std::pow(g, 1.0 / (double)qs.size());
    for (auto qi : qs)
        out.push_back(scaledNumerator(shelfSection(w0, 1.0 / f, qi), std::sqrt(f)));
}

void appendBand(std::vector<Section>& out, double w0, double g, int64_t n, double m)
{
    // Below lowEdge the two cascades give 1/g * g = 1, between the edges 1 * g, and above highEdge
    // 1.
    const auto lowEdge = w0 / m;
    const auto highEdge = w0 * m;

    // The lower cascade cancels the upper one below the band.
    if (lowEdge > lowestBandEdge)
        appendLowShelfCascade(out, lowEdge, 1.0 / g, n, sqrt2 * 0.5);
    else
        out.push_back(passSection);

    // With no room for the upper shelf below Nyquist, a flat gain takes its place and the band
    // runs on to the top.
    if (highEdge < highestBandEdge)
        appendLowShelfCascade(out, highEdge, g, n, sqrt2 * 0.5);
    else
        out.push_back(gainSection(g));
}

//--------------------------------------------------------------------------------------------------

// One transposed direct form II step per section, in cascade, for a fixed number of sections so
// that the compiler can keep the whole cascade in registers.
template <size_t numSections, size_t... index>
void runCascade(const float* k, float* state, float* samples, int numSamples, std::index_sequence<index...>) noexcept
{
    // Local copies matter because state and samples are both float pointers that might overlap,
    // which would force reloads within the loop. They are written back once after the last sample.
    std::array<float, numSections> z0 { state[2 * index]... };
    std::array<float, numSections> z1 { state[2 * index + 1]... };
    std::array<float, 5 * numSections> c;
    std::copy_n(k, 5 * numSections, c.begin());

    for (int i = 0; i < numSamples; ++i)
    {
        auto x = samples[i];
        const auto step = [&](size_t s) {
            // Coefficients are packed as b0, b1, b2, a1, a2 with a0 taken as 1. z0 has to be
            // updated before z1, because it needs z1 from the previous sample.
            const auto y = (x * c[5 * s]) + z0[s];
            z0[s] = (x * c[5 * s + 1]) - (y * c[5 * s + 3]) + z1[s];
            z1[s] = (x * c[5 * s + 2]) - (y * c[5 * s + 4]);
            // Makes this section's output the next one's input; the fold below runs the steps from
            // left to right.
            x = y;
        };
        (step(index), ...);
        samples[i] = x;
    }

    ((state[2 * index] = z0[index], state[2 * index + 1] = z1[index]), ...);
}

template <size_t numSections>
void runCascade(const float* k, float* state, float* samples, int numSamples) noexcept
{
    runCascade<numSections>(k, state, samples, numSamples, std::make_index_sequence<numSections>());
}

using CascadeFunction = void (*)(const float*, float*, float*, int) noexcept;

// Entry i runs i + 1 sections, so a caller indexes it with the count minus 1 and must not pass a
// count of 0.
template <size_t... counts>
constexpr std::array<CascadeFunction, sizeof...(counts)> makeCascadeTable(std::index_sequence<counts...>)
{
    return { &runCascade<counts + 1>... };
}

constexpr auto cascadeFunctions = makeCascadeTable(std::make_index_sequence<EqFilter::maxSections>());
} // namespace

//==================================================================================================

int64_t EqFilter::orderCodeForSlope(int slopeDbPerOctave) noexcept
{
    switch (slopeDbPerOctave)
    {
        case 12: return 2;
        case 24: return 4;
        case 36: return 6;
        case 48: return 7;
        case 72: return 12;
        case 96: return 16;
        default: return 1;
    }
}

// Inverse of orderCodeForSlope(), which the copy constructor relies on to carry the slope over.
// Both fall back to the 6 dB pair, code 1.
int EqFilter::slopeForOrderCode(int64_t code) noexcept
{
    switch (code)
    {
        case 2: return 12;
        case 4: return 24;
        case 6: return 36;
        case 7: return 48;
        case 12: return 72;
        case 16: return 96;
        default: return 6;
    }
}

std::vector<EqFilter::Section> EqFilter::designSections(
    int type, double frequencyHz, double sampleRate, double gainDecibels, double q, int64_t n)
{
    // The prototypes are defined for 0 < f < fs / 2 and Q > 0 only; designs outside that range
    // are taken to its edge so that every section stays finite and stable.
    const auto nyquistGuard = 0.499 * sampleRate;
    // Angular frequency in radians per sample: 1000 Hz at 48 kHz gives about 0.131. std::clamp
    // needs ordered bounds, so 0.499 * sampleRate must not be below the minimum frequency.
    const auto w0 = 2.0 * pi * std::clamp(frequencyHz, minimumDesignFrequency, nyquistGuard) / sampleRate;
    q = std::max(q, minimumDesignQ);
    const auto g = std::pow(10.0, gainDecibels * 0.05);
    // Halves the distance of q from 1/sqrt2 on a log scale: 1/sqrt2 stays as it is, while 2.83
    // becomes 1.41.
    const auto shelfQ = std::sqrt(sqrt2 * q) / sqrt2;
    // Ratio from w0 to each band edge, equal to exp(asinh(0.5 / q)), so the edges lie w0 / q
    // apart. For q = 1, m is 1.618 and m - 1 / m is 1.
    const auto m = std::pow(2.0, std::asinh(0.5 / q) * 2.0 / std::log(2.0) * 0.5);

    std::vector<Section> out;
    out.reserve(maxSections);

    if (type == peak && n <= 2)
    {
        out.push_back(n == 2 ? peakSection(w0, g, q) : passSection);
        return out;
    }

    switch (type)
    {
        case peak:
        case band:
            // For order codes up to 2 a band adds no section; the empty list gives a count of 0,
            // and process() then leaves the samples as they are.
            if (n > 2)
                appendBand(out, w0, g, n, m);
            break;

        case lowShelf:
            // Passing 1 / g gives sqrt(g) at DC and about 1/sqrt(g) at the top, and the factor
            // sqrt(g) lifts that to g and about 1.
            if (n < 2)
                out.push_back(scaledNumerator(firstOrderShelf(w0, 1.0 / g), std::sqrt(g)));
            else
                appendLowShelfCascade(out, w0, g, n, shelfQ);
            break;

        case highShelf:
            if (n < 2)
            {
                // The factor sqrt(g) brings the DC gain to 1 and leaves about g at the top.
                out.push_back(scaledNumerator(firstOrderShelf(w0, g), std::sqrt(g)));
            }
            else
            {
                const auto qs = cascadeQs(n, shelfQ);
                const auto f = std::pow(g, 1.0 / (double)qs.size());
                for (auto qi : qs)
                    out.push_back(scaledNumerator(shelfSection(w0, f, qi), std::sqrt(f)));
            }
            break;

        case tilt:
            if (n < 2)
            {
                // Left unscaled so that the gain pivots around w0: 20 dB gives -10 dB at DC and
                // about +10 dB at the top.
                out.push_back(firstOrderShelf(w0, g));
            }
            else
            {
                const auto qs = cascadeQs(n, shelfQ);
                const auto f = std::pow(g, 1.0 / (double)qs.size());
                for (auto qi : qs)
                    out.push_back(shelfSection(w0, f, qi));
            }
            break;

        case lowPass:
            if (n < 2)
                out.push_back(firstOrderLowPass(w0));
            else
                for (auto qi : cascadeQs(n, q))
                    out.push_back(lowPassSection(w0, qi));
            break;

        case highPass:
            if (n < 2)
                out.push_back(firstOrderHighPass(w0));
            else
                for (auto qi : cascadeQs(n, q))
                    out.push_back(highPassSection(w0, qi));
            break;

        case bandStop:
        case bandPass:
            if (n >= 2)
            {
                // Each section's prototype has the magnitude l at both band edges, so the
                // cascade reaches -6 dB / order there.
                const auto l = std::pow(10.0, -6.0 / (double)n * 0.05);
                // For n = 4, l is -1.5 dB, so the two equal sections reach -3 dB together at an
                // edge. sectionQ comes from setting the prototype magnitude at lowEdge to l; m is
                // above 1, so spread is positive.
                const auto lowEdge = w0 / m;
                const auto spread = w0 * w0 - lowEdge * lowEdge;
                const auto sectionQ = type == bandStop
                                          ? l * lowEdge * w0 / (std::sqrt(1.0 - l * l) * spread)
                                          : std::max(0.025, std::sqrt(1.0 - l * l) * lowEdge * w0 / (l * spread));

                for (int64_t i = 0; i < n / 2; ++i)
                    out.push_back(type == bandStop ? notchSection(w0, sectionQ, m) : bandPassSection(w0, sectionQ, m));
            }
            break;

        default: out.push_back(passSection); break;
    }

    return out;
}

//==================================================================================================

EqFilter::EqFilter(int type, int slopeDbPerOctave, float frequencyHz, float q, float gainDecibels)
{
    // installSections() writes through these pointers, so each slot needs its object before the
    // call at the end.
    for (auto& slot : slots)
        slot = new Coefficients();

    typeCode = type;
    orderCode = orderCodeForSlope(slopeDbPerOctave);
    frequency = (double)frequencyHz;
    quality = (double)q;
    gainDb = (double)gainDecibels;

    // The lock's reader list shrinks to its working size on its first release; do that here so
    // the audio thread's first block does not reallocate it.
    slotLock.enterRead();
    slotLock.exitRead();

    installSections(processSpec.sampleRate);
}

// Copies the settings only. The new filter has no channel states, so it needs its own prepare()
// before it processes anything.
EqFilter::EqFilter(const EqFilter& other)
    : EqFilter(other.getTypeCode(), slopeForOrderCode(other.getOrderCode()), (float)other.getFrequency(),
        (float)other.getQ(), (float)other.getGainDb())
{}

EqFilter::~EqFilter() = default;

bool EqFilter::isPrepared() const noexcept
{
    const juce::ScopedReadLock sl(slotLock);
    return ! channelStates.empty();
}

void EqFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    processSpec = spec;

    {
        const juce::ScopedWriteLock sl(slotLock);

        // Starts every channel from fresh state. With zero channels the list stays empty and the
        // filter counts as unprepared.
        channelStates.assign(spec.numChannels, ChannelState {});
    }

    installSections(spec.sampleRate);
}

void EqFilter::installSections(double sampleRate)
{
    // Designing happens before the lock is taken, so process() is shut out only while the finished
    // values are stored.
    const auto sections = designSections(
        typeCode.load(), frequency.load(), sampleRate, gainDb.load(), quality.load(), orderCode.load());
    jassert(sections.size() <= (size_t)maxSections);
    const auto count = std::min(sections.size(), (size_t)maxSections);

    const juce::ScopedWriteLock sl(slotLock);
    // Slots from count upwards keep old values, which process() doesn't read.
    activeSectionCount = count;

    for (size_t i = 0; i < count; ++i)
    {
        // Some designs have an a0 other than 1, so all six values are handed over; JUCE's
        // coefficient object divides by a0 and keeps five.
        const auto& s = sections[i];
        *slots[i]
            = std::array<float, 6> { (float)s.b0, (float)s.b1, (float)s.b2, (float)s.a0, (float)s.a1, (float)s.a2 };
    }
}

void EqFilter::process(float* samples, int numSamples) noexcept
{
    // A try-lock keeps the audio thread from waiting: while new sections are being stored, the
    // block passes through unfiltered.
    const juce::ScopedTryReadLock sl(slotLock);
    if (! sl.isLocked() || numSamples <= 0 || channelStates.empty())
        return;

    // Relaxed order is enough because the count is written under the write lock and read here
    // under the read lock.
    const auto count = (size_t)activeSectionCount.load(std::memory_order_relaxed);
    if (count == 0)
        return;

    std::array<float, 5 * maxSections> k;
    for (size_t s = 0; s < count; ++s)
        std::copy_n(slots[s]->getRawCoefficients(), 5, k.data() + 5 * s);

    // Only the first channel's state is used, so samples must be one continuous channel from call
    // to call.
    auto& state = channelStates.front();
    cascadeFunctions[count - 1](k.data(), state.data(), samples, numSamples);

    // As JUCE's filter does after each block: keep denormals out of the recursion.
    for (auto& z : state)
        juce::dsp::util::snapToZero(z);
}
} // namespace nmdl
